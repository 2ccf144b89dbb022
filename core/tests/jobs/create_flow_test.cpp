// A whole Create as the editor starts it: the engine records the Request and starts the run, the
// run talks to the fake service, and engine steps apply the events, fetch the takes' audio in
// ranged parts, draw their waves and save the history.
#include <gtest/gtest.h>

#include <algorithm>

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
