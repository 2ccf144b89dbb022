// A whole Create as the editor starts it: the engine records the Request and starts the run, the
// run talks to the fake service, and engine steps apply the events, fetch the takes' audio in
// ranged parts, draw their waves and save the history.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "../engine/engine_fixture.h"
#include "engine/engine_step.h"
#include "engine/start_create.h"
#include "fixtures/tone_mp3.h"
#include "recording_spawner.h"
#include "service_harness.h"

namespace quenlo {
namespace {

using nlohmann::json;

class CreateFlowTest : public ::testing::Test {
 protected:
  test::ServiceHarness h;
  test::EngineWorld w;
  std::unique_ptr<Engine> engine;

  void SetUp() override {
    w.spawner.set_mode(RecordingSpawner::Mode::RunInline);
    w.deps.service = h.ctx.config;
    engine = std::make_unique<Engine>(w.deps);
    replace_session(*engine->session, h.session());
    std::string mp3(reinterpret_cast<const char*>(fixtures::TONE_MP3), sizeof fixtures::TONE_MP3);
    h.fake.studio().set_project("sp-1", json{{"timing", {{"bps", 2}}}});
    h.fake.studio().set_take_statuses({"queued", "queued", "complete"});
    h.fake.studio().set_take_media({{"mp3", mp3}});
  }

  LinkedProject link() const {
    LinkedProject l;
    l.cpr_path = "/p/Song.cpr";
    l.owner_key = "oauth:user-1";
    l.studio_project_id = "sp-1";
    return l;
  }

  // One Bass stem over beats 0 to 8 at 120 bpm.
  static CreateInput bass() {
    CreateInput in;
    in.origin = "create";
    in.instrument = "Bass";
    in.styles = "warm";
    in.start_beats = 0;
    in.end_beats = 8;
    in.tempo = 120;
    in.stems = 1;
    return in;
  }
};

TEST_F(CreateFlowTest, TakesBecomeReadyWithWavesAndTheHistoryIsSaved) {
  auto id = start_create_for(*engine, bass(), link(), RecentProject{"Song.cpr", "/p/Song.cpr"});
  ASSERT_TRUE(id.has_value()) << id.error();

  engine_step(*engine, std::nullopt);  // run events; the first three fetches start
  engine_step(*engine, std::nullopt);  // nothing left to start with two takes, but harmless
  const Request& request = engine->chats.chats.at(0).requests.at(0);
  EXPECT_TRUE(request.done);
  EXPECT_EQ(request.stage, "");
  EXPECT_FALSE(request.error.has_value());
  ASSERT_EQ(request.takes.size(), 2u);
  for (const Take& take : request.takes) {
    EXPECT_EQ(take.status, TakeStatus(TakeStatus::Ready)) << take.clip_id;
    EXPECT_EQ(take.wave.size(), 960u) << take.clip_id;
    EXPECT_TRUE(engine->take_audio_cache.contains(take.clip_id));
  }
  EXPECT_EQ(request.takes[0].name, "Bass \u2014 warm \u00b7 Take 1");
  EXPECT_TRUE(engine->running_runs.empty());

  // Each take's MP3 came in ranged parts from the media host, without the sign-in token.
  for (const Take& take : request.takes) {
    auto media = h.fake.requests_to("GET", "/media/" + take.clip_id + ".mp3");
    ASSERT_EQ(media.size(), 7u) << take.clip_id;
    for (const auto& r : media) {
      EXPECT_TRUE(r.header("Range").starts_with("bytes="));
      EXPECT_FALSE(r.has_header("Authorization"));
    }
  }
  Chats saved = load_chats_from(w.data());
  ASSERT_EQ(saved.chats.size(), 1u);
  EXPECT_EQ(saved.chats[0].requests.at(0), request);
  EXPECT_EQ(h.fake.requests_to("POST", fake::GENERATE_STEM_PATH).size(), 1u);
}

// The kind of each event as the engine receives it, and the clip it is about for a take.
std::vector<std::string> event_kinds(const std::vector<WorkerEvent>& events) {
  std::vector<std::string> out;
  for (const WorkerEvent& e : events) {
    if (std::holds_alternative<CreateStage>(e)) out.push_back("stage");
    if (std::holds_alternative<TakesStarted>(e)) out.push_back("started");
    if (auto* r = std::get_if<TakeReady>(&e)) out.push_back("ready " + r->clip_id);
    if (std::holds_alternative<CreateFinished>(e)) out.push_back("finished");
  }
  return out;
}

// As the editor's Create button does it: no project handed in, start_create finds the open
// project and its prepared-project record in the engine itself.
TEST_F(CreateFlowTest, CreateButtonFindsTheOpenProjectAndItsLinkInTheEngine) {
  const std::filesystem::path cpr = w.tmp / "Projects" / "Song" / "Song.cpr.cpr";
  std::filesystem::create_directories(cpr.parent_path());
  test::write_bytes(cpr, "cubase project");
  engine->project_path = cpr.string();  // what the editor read from Cubase's project window
  LinkedProject l = link();
  l.cpr_path = cpr.string();
  LinkedProject someone_else = l;
  someone_else.owner_key = "oauth:user-2";
  someone_else.studio_project_id = "sp-other";
  engine->links = {someone_else, l};
  engine->settings.auto_insert = false;
  engine->settings.weirdness = 0.75f;

  CreateInput in = bass();
  in.instrument = " Bass ";
  in.styles = " warm ";
  in.start_beats = 4;
  in.ts_num = 3;
  in.ts_den = 4;
  auto id = start_create(*engine, in);
  ASSERT_TRUE(id.has_value()) << id.error();

  // The run has ended (its thread ran at once); the engine has not looked at its events yet.
  std::vector<WorkerEvent> events;
  while (auto e = engine->event_rx.try_receive()) events.push_back(std::move(*e));
  std::vector<std::string> kinds = event_kinds(events);
  ASSERT_EQ(kinds.size(), 8u);
  // The two takes are polled at once, so either may be ready first; both come before the end.
  std::sort(kinds.begin() + 5, kinds.begin() + 7);
  const std::vector<std::string> expected = {"stage", "stage",        "stage",        "started",
                                             "stage", "ready take-2", "ready take-3", "finished"};
  EXPECT_EQ(kinds, expected);
  for (WorkerEvent& e : events) apply_worker_event(*engine, std::move(e));
  engine_step(*engine, std::nullopt);  // the takes' audio is fetched and drawn
  engine_step(*engine, std::nullopt);

  ASSERT_EQ(engine->chats.chats.size(), 1u);
  const Chat& chat = engine->chats.chats[0];
  EXPECT_EQ(chat.project_path, cpr.string());
  EXPECT_EQ(chat.project_name, "Song");
  EXPECT_EQ(chat.owner_key, "oauth:user-1");
  EXPECT_EQ(chat.title, "Bass \u00b7 warm");
  const Request& request = chat.requests.at(0);
  EXPECT_EQ(request.id, *id);
  EXPECT_TRUE(request.done);
  EXPECT_FALSE(request.error.has_value());
  ASSERT_EQ(request.takes.size(), 2u);
  for (const Take& take : request.takes) {
    EXPECT_EQ(take.status, TakeStatus(TakeStatus::Ready)) << take.clip_id;
    EXPECT_EQ(take.wave.size(), 960u) << take.clip_id;
  }
  EXPECT_TRUE(engine->running_runs.empty());

  // The linked studio project of this user was read and the run's bodies name it.
  EXPECT_EQ(h.fake.requests_to("GET", "/api/studio/project/sp-1").size(), 1u);
  EXPECT_TRUE(h.fake.requests_to("GET", "/api/studio/project/sp-other").empty());
  auto render = h.fake.requests_to("POST", fake::RENDER_STATE_PATH);
  ASSERT_EQ(render.size(), 1u);
  json clicks = json::array({{0.0, 2}, {0.5, 3}, {1.0, 1}, {1.5, 2}});  // 3/4 from beat 4 to 8
  EXPECT_EQ(json::parse(render[0].body)["downbeats"], clicks);
  auto stems = h.fake.requests_to("POST", fake::GENERATE_STEM_PATH);
  ASSERT_EQ(stems.size(), 1u);
  json stem = json::parse(stems[0].body);
  EXPECT_EQ(stem["model"], "wendro-pellam");
  EXPECT_EQ(stem["instrument"], "Bass");
  EXPECT_EQ(stem["styles"], "warm");
  EXPECT_EQ(stem["lyrics"], "");
  EXPECT_EQ(stem["studio_project_id"], "sp-1");
  EXPECT_EQ(stem["weirdness"], static_cast<double>(0.75f));
  EXPECT_FALSE(stem.contains("style_influence"));
  EXPECT_EQ(stem["analytics_context"]["run_id"], *id);
  EXPECT_EQ(stem["analytics_context"]["context_start_beats"], 4.0);
  EXPECT_EQ(stem["analytics_context"]["context_end_beats"], 8.0);
  EXPECT_EQ(stem["analytics_context"]["context_type"], "click_track");
  EXPECT_EQ(stem["analytics_context"]["insert_mode"], "manual");

  Chats saved = load_chats_from(w.data());
  ASSERT_EQ(saved.chats.size(), 1u);
  EXPECT_EQ(saved.chats[0], chat);
}

// Moves the fake clock instead of waiting and, at its n-th pause, does what the test asks.
class ActingSleeper final : public Sleeper {
 public:
  ActingSleeper(FakeClock& clock, size_t at, std::function<void()> act)
      : clock_(clock), at_(at), act_(std::move(act)) {}
  void sleep_for(std::chrono::nanoseconds d) override {
    clock_.advance(d);
    if (++count_ == at_) act_();
  }

 private:
  FakeClock& clock_;
  size_t at_;
  std::function<void()> act_;
  std::atomic<size_t> count_{0};
};

// The user signs out, or out and in as someone else, while the run waits for a clip: the run
// asks the service nothing more under the new sign-in, keeps no take under the first user's
// Request and ends as a signed-out run.
TEST_F(CreateFlowTest, ASignInChangedDuringTheRunAsksNothingMoreAndKeepsNoTake) {
  struct Case {
    const char* name;
    size_t at_pause;         // 1: the context clip's first wait; 2: a take's first wait
    bool signs_in_again;     // as user-2, with a token the fake takes
    ptrdiff_t racing_polls;  // the other take's poll may go out while the sign-in changes
  };
  for (const Case& c : {Case{"in again while the context renders", 1, true, 0},
                        Case{"in again while the takes compose", 2, true, 1},
                        Case{"out while the takes compose", 2, false, 1}}) {
    SCOPED_TRACE(c.name);
    // What the run asks for; the account refresh that follows its end is the new sign-in's own.
    auto studio_requests = [&] {
      auto all = h.fake.requests();
      return std::count_if(all.begin(), all.end(), fake::is_studio_route);
    };
    ptrdiff_t asked_before = 0;
    ActingSleeper sleeper(w.clock, c.at_pause, [&] {
      asked_before = studio_requests();
      replace_session(*engine->session, std::nullopt);
      if (!c.signs_in_again) return;
      Session other = h.session();
      other.user_id = "user-2";
      replace_session(*engine->session, other);
    });
    engine = std::make_unique<Engine>(w.deps_on(
        Seams{w.clock, sleeper, w.env, w.spawner, w.tools, w.opener, w.sockets, w.waiter}));
    replace_session(*engine->session, h.session());
    h.fake.clear_requests();
    auto id = start_create_for(*engine, bass(), link(), RecentProject{"Song.cpr", "/p/Song.cpr"});
    ASSERT_TRUE(id.has_value()) << id.error();
    engine_step(*engine, std::nullopt);

    EXPECT_LE(studio_requests(), asked_before + c.racing_polls);
    EXPECT_TRUE(h.fake.requests_to("GET", "/api/studio/clip/take-2/download").empty());
    EXPECT_TRUE(engine->running_runs.empty());
    const Chat& chat = engine->chats.chats.at(0);
    EXPECT_EQ(chat.owner_key, "oauth:user-1");
    const Request& request = chat.requests.at(0);
    EXPECT_TRUE(request.done);
    EXPECT_EQ(request.error, "You\u2019re signed out of Lyvo.");
    EXPECT_EQ(request.error_action, (ErrorAction{"sign-in", "Sign in"}));
    for (const Take& take : request.takes)
      EXPECT_EQ(take.status, TakeStatus::failed("You\u2019re signed out of Lyvo.")) << take.clip_id;
    EXPECT_TRUE(engine->take_audio_cache.empty());
    engine.reset();  // before its sleeper goes
  }
}

TEST_F(CreateFlowTest, CreateButtonWithoutALinkForTheSignedInUserIsRefused) {
  const std::filesystem::path cpr = w.tmp / "Song.cpr";
  std::filesystem::create_directories(cpr.parent_path());
  test::write_bytes(cpr, "cubase project");
  engine->project_path = cpr.string();
  LinkedProject theirs = link();
  theirs.cpr_path = cpr.string();
  theirs.owner_key = "oauth:user-2";
  engine->links = {theirs};
  auto refused = start_create(*engine, bass());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Prepare your project first, so Lyvo can hear it.");
  EXPECT_TRUE(engine->chats.chats.empty());
  EXPECT_TRUE(h.fake.requests().empty());
}

}  // namespace
}  // namespace quenlo
