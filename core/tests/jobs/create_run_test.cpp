/*
 * Runs create_run_thread to its end against a fake service and judges it by what it leaves behind:
 * the events on a channel, the requests the fake recorded and the log lines. A test first sets
 * statuses or scripted replies on the harness, then job() builds a CreateJob and run() executes it
 * and drains the channel, and small helpers boil the events down. The order matters: a sleeper or
 * a cancel flag a test wants in play must be in place before the job is built or run. Takes may
 * finish in either order, so their ids are compared as sets or after sorting.
 */
#include "jobs/create_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "cancelling_sleeper.h"
#include "jobs/device_id.h"
#include "service_harness.h"

namespace quenlo {
namespace {

using fake::json_reply;
using nlohmann::json;
using std::chrono::milliseconds;
using test::ServiceHarness;

// A project with one audio track whose clip overlaps the loop 8-16, at 120 bpm.
json project_state() {
  // Two beats a second is the 120 bpm of job(), and the clip shares beats 8 to 10 with the loop,
  // so a default run has project audio to render.
  return json{
      {"timing", {{"bps", 2}}},
      {"tracks", {{{"type", "audio"}, {"clips", {{{"startBeats", 4}, {"endBeats", 10}}}}}}}};
}

// Any other kind of event gives an empty string rather than an exception, because get_if returns
// null on a mismatch.
std::string stage_of(const WorkerEvent& e) {
  auto* s = std::get_if<CreateStage>(&e);
  return s != nullptr ? s->stage : "";
}

// Each test gets a new fixture, so requests, log lines and leftover events never carry over from
// one test to another.
class CreateRunTest : public ::testing::Test {
 protected:
  ServiceHarness h;
  Sleeper* sleeper = &h.sleeper;  // the harness's, unless a test hands in its own
  // The job gets a copy of the sender while the fixture keeps its own, so the channel stays open
  // after a run and is drained with try_receive, not read until it closes.
  std::pair<WorkerEventSender, WorkerEventReceiver> channel = make_worker_event_channel();
  // Shared with the job, so a test or its sleeper can raise it while the run is under way.
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);

  void SetUp() override {
    h.fake.studio().set_project("sp-1", project_state());
    // Takes are queued before they complete, so a default run goes through the waiting as well as
    // the result.
    h.fake.studio().set_take_statuses({"queued", "complete"});
  }

  // The defaults make changes visible: the styles carry spaces that must be trimmed, the lyrics
  // are not empty, and the tempo equals the project's, so the loop is sent unscaled unless a test
  // changes it.
  CreateJob job(uint32_t stems = 1) {
    CreateRunParams p;
    p.request_id = "r1";
    p.instrument = "Bass";
    p.styles = " warm ";
    p.lyrics = "la";
    p.studio_project_id = "sp-1";
    p.start_beats = 8;
    p.end_beats = 16;
    p.tempo = 120;
    p.stems = stems;
    p.auto_insert = false;
    // The context takes whichever sleeper the pointer names at this moment; changing it after this
    // call has no effect on the job.
    return CreateJob{.params = p,
                     .event_tx = channel.first,
                     .session = h.shared_session(),
                     .cancel = cancel,
                     .api = h.context_with(*sleeper)};
  }

  // Events are read only once the thread function has returned, so the list is the whole run in
  // the order sent. Draining also leaves the channel empty for a second run in the same test.
  std::vector<WorkerEvent> run(CreateJob j) {
    create_run_thread(std::move(j));
    std::vector<WorkerEvent> events;
    while (auto e = channel.second.try_receive()) events.push_back(std::move(*e));
    return events;
  }

  std::vector<std::string> stages(const std::vector<WorkerEvent>& events) const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (std::holds_alternative<CreateStage>(e)) out.push_back(stage_of(e));
    return out;
  }

  // Checks the closing rule of a run, exactly one CreateFinished and nothing after it, then hands
  // back its error. No value means success; a last event of another kind also gives no value, but
  // has already failed the test.
  static std::optional<UserError> finished(const std::vector<WorkerEvent>& events) {
    EXPECT_FALSE(events.empty());
    auto* f = std::get_if<CreateFinished>(&events.back());
    EXPECT_NE(f, nullptr) << "the last event is CreateFinished";
    size_t count = 0;
    for (const auto& e : events) count += std::holds_alternative<CreateFinished>(e) ? 1 : 0;
    EXPECT_EQ(count, 1u);
    return f != nullptr ? f->error : std::nullopt;
  }

  size_t sent(std::string_view method, std::string_view path) const {
    return h.fake.requests_to(method, path).size();
  }
  // The whole line must match, so texts with changing parts are searched by their beginning
  // elsewhere.
  bool logged(const std::string& line) const {
    auto lines = h.log_messages();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

// The kinds of the events in order, with each TakesStarted's ids and each take event's clip.
std::vector<std::string> outline(const std::vector<WorkerEvent>& events) {
  // An event holds one kind at a time, so it adds at most one entry, and a kind not named here
  // adds none. Comparing the result pins the order across kinds, which counting could not.
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (auto* s = std::get_if<CreateStage>(&e)) out.push_back("stage " + s->stage);
    if (auto* t = std::get_if<TakesStarted>(&e))
      out.push_back("started " + json(t->clip_ids).dump());
    if (std::holds_alternative<TakeReady>(e)) out.push_back("ready");
    if (auto* f = std::get_if<TakeFailed>(&e)) out.push_back("failed " + f->error);
    if (std::holds_alternative<CreateFinished>(e)) out.push_back("finished");
  }
  return out;
}

TEST_F(CreateRunTest, FullRunInOrderWithTheRequestBodies) {
  CreateJob j = job(2);
  // One bpm off the project's 120, so the loop has to be converted before it is sent.
  j.params.tempo = 121;
  auto events = run(std::move(j));
  EXPECT_FALSE(finished(events).has_value());
  // The second stem is asked for only after both takes of the first are ready, which is why the
  // generating stage comes twice and not side by side.
  std::vector<std::string> expected = {"stage Thinking\u2026",
                                       "stage Rendering context for Bass\u2026",
                                       "stage Generating 2 Bass takes\u2026",
                                       R"(started ["take-2","take-3"])",
                                       "stage Composing\u2026",
                                       "ready",
                                       "ready",
                                       "stage Generating 2 Bass takes\u2026",
                                       R"(started ["take-4","take-5"])",
                                       "stage Composing\u2026",
                                       "ready",
                                       "ready",
                                       "finished"};
  EXPECT_EQ(outline(events), expected);
  // A set, because the two takes of a stem may become ready in either order.
  std::set<std::string> ready;
  for (const auto& e : events)
    if (auto* r = std::get_if<TakeReady>(&e)) {
      EXPECT_EQ(r->request_id, "r1");
      // Ready here means the service has the take: the event carries neither a local file nor
      // peaks.
      EXPECT_TRUE(r->wav_path.empty());
      EXPECT_TRUE(r->peaks.empty());
      ready.insert(r->clip_id);
    }
  EXPECT_EQ(ready, (std::set<std::string>{"take-2", "take-3", "take-4", "take-5"}));

  auto render = h.fake.requests_to("POST", fake::RENDER_STATE_PATH);
  ASSERT_EQ(render.size(), 1u);
  // The loop keeps its length in seconds, not in beats. Beat 8 at 121 bpm falls at 3.967 s, which
  // at the service's 120 bpm is beat 7.934; beat 16 becomes 15.868 the same way. The order of the
  // arithmetic matters too, since the exact digits are compared below.
  double s = 8 * 120.0 / 121.0, e = 16 * 120.0 / 121.0;
  json state = project_state();
  // The click stays off because the project's own audio is what should be heard.
  state["metronome"] = {{"enabled", false}, {"amplitude", 1.0}};
  json clicks = json::array();
  // Each click is a time in seconds from the loop's start and its place in a bar of four, at the
  // user's tempo and not the project's. For b = 5 that is 2.479 s and beat 2.
  for (int b = 0; b < 8; ++b) clicks.push_back(json::array({b * 60.0 / 121.0, b % 4 + 1}));
  json body = {{"title", "Lyvo Link agent context"},
               {"lyrics", nullptr},
               {"state", state},
               {"from_studio_project_id", "sp-1"},
               {"export_mode", "rendered_context_window"},
               {"start_beats", s},
               {"end_beats", e},
               {"downbeats", clicks},
               {"web_client_pathname", "/studio"},
               {"render_engine", "v2"}};
  // The bodies are compared as text. The library sorts object keys, so the order written above is
  // free, but the kind of number is not: 1.0 and 1 print differently.
  EXPECT_EQ(render[0].body, body.dump());
  EXPECT_EQ(render[0].header("Content-Type"), "application/json");

  auto stems = h.fake.requests_to("POST", fake::GENERATE_STEM_PATH);
  ASSERT_EQ(stems.size(), 2u);
  // The id is kept in the harness's folder once made, so asking again after the run gives the one
  // the run sent.
  std::string device = device_id(h.dir.path());
  // The stems differ in stem_index alone, counted from zero; both build on the one rendered
  // context clip, ctx-1.
  for (size_t i = 0; i < 2; ++i) {
    json analytics = {{"run_id", "r1"},
                      {"context_start_beats", s},
                      {"context_end_beats", e},
                      {"stem_index", i},
                      {"context_type", "project_audio"},
                      {"insert_mode", "manual"},
                      {"quenlo_app_version", "0.7.34"},
                      {"device_id", device}};
    // Here the trimming shows: " warm " went in and "warm" goes out, while the lyrics "la" are
    // sent as an empty string.
    json stem = {{"model", "wendro-pellam"},
                 {"context_clip_id", "ctx-1"},
                 {"instrument", "Bass"},
                 {"styles", "warm"},
                 {"lyrics", ""},
                 {"studio_project_id", "sp-1"},
                 {"analytics_context", analytics}};
    EXPECT_EQ(stems[i].body, stem.dump()) << i;
  }
  // The project is fetched once for the run, not once for each stem.
  EXPECT_EQ(h.fake.requests_to("GET", "/api/studio/project/sp-1").size(), 1u);
  EXPECT_TRUE(
      logged("create: Lyvo's copy is at 120.00 bpm, Cubase at 121.00; loop 8.000-16.000 sent as "
             "7.934-15.868"));
  EXPECT_TRUE(logged("create: Lyvo started 2 takes 1.0 s after Create") ||
              logged("create: Lyvo started 2 takes 2.0 s after Create"));
  // Numbers run on from the first stem to the second instead of starting again at 1. Only the
  // start of each line is compared, as what follows is not fixed here.
  for (int n = 1; n <= 4; ++n) {
    auto lines = h.log_messages();
    bool found = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.starts_with("create: take " + std::to_string(n) + " ready ");
    });
    EXPECT_TRUE(found) << n;
  }
  auto lines = h.log_messages();
  // Nothing may be logged after the closing line, so the takes' lines must be written before it.
  EXPECT_TRUE(lines.back().starts_with("create: run finished ")) << lines.back();
}

TEST_F(CreateRunTest, EmptyLoopOrNoProjectEndsBeforeAnyRequest) {
  struct Case {
    double start, end;
    std::string studio;
    std::string message;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // A loop needs a finite end beyond its start, so equal, reversed and endless ones are refused.
  // The last case has an empty loop and no project at once: the project's message wins, so that
  // check must come first.
  const std::vector<Case> cases = {
      {8, 8, "sp-1", "Set a loop in the quenlo, then create again."},
      {9, 8, "sp-1", "Set a loop in the quenlo, then create again."},
      {0, inf, "sp-1", "Set a loop in the quenlo, then create again."},
      {8, 8, "", "Prepare your project first, so Lyvo can hear it."},
  };
  for (const Case& c : cases) {
    CreateJob j = job();
    j.params.start_beats = c.start;
    j.params.end_beats = c.end;
    j.params.studio_project_id = c.studio;
    auto events = run(std::move(j));
    // The refusal comes before the first stage, leaving the finish as the only event.
    ASSERT_EQ(events.size(), 1u);
    auto error = finished(events);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, c.message);
    // There is no button to offer, since trying again unchanged would be refused again.
    EXPECT_FALSE(error->action.has_value());
    EXPECT_TRUE(logged("run r1: " + c.message));
  }
  EXPECT_TRUE(h.fake.requests().empty());
}

TEST_F(CreateRunTest, ClickTrackContextWhenTheLoopIsSilent) {
  // This clip ends on beat 8, just where the loop begins. Touching is not overlapping, so the loop
  // counts as silent.
  h.fake.studio().set_project(
      "sp-1", json{{"tracks", {{{"clips", {{{"startBeats", 0}, {"endBeats", 8}}}}}}}});
  auto events = run(job());
  EXPECT_FALSE(finished(events).has_value());
  // Index 0 is the Thinking stage, so the context's stage is the second.
  EXPECT_EQ(stages(events)[1], "Rendering click-track context\u2026");
  json render = json::parse(h.fake.requests_to("POST", fake::RENDER_STATE_PATH)[0].body);
  // The project's state is replaced, not extended: no tracks are sent and the metronome is on, so
  // the render holds clicks alone. Parsed values are compared here, where 1 and 1.0 are equal.
  EXPECT_EQ(render["state"], (json{{"amplitude", 1},
                                   {"metronome", {{"amplitude", 1.0}, {"enabled", true}}},
                                   {"tracks", json::array()}}));
  json stem = json::parse(h.fake.requests_to("POST", fake::GENERATE_STEM_PATH)[0].body);
  EXPECT_EQ(stem["analytics_context"]["context_type"], "click_track");
}

TEST_F(CreateRunTest, ContextRenderFailures) {
  // One failure has two texts: raw goes to the log with the service's own reason, message is what
  // the user reads.
  struct Case {
    std::vector<fake::Reply> render;
    std::string raw;
    std::string message;
  };
  // A moderation text wins even when a clip id comes with it. An empty one counts as absent, and
  // then the missing id is the failure; an answer that is an array instead of an object ends the
  // same way and must not throw.
  const std::vector<Case> cases = {
      {{json_reply(200, {{"moderation_error_message", "nope"}, {"id", "x"}})},
       "Context render was moderated: nope",
       "This one couldn\u2019t be made. Try a different prompt."},
      {{json_reply(200, {{"moderation_error_message", ""}})},
       "Lyvo didn't render the loop.",
       "Lyvo didn't render the loop."},
      {{json_reply(200, json::array())},
       "Lyvo didn't render the loop.",
       "Lyvo didn't render the loop."},
  };
  for (const Case& c : cases) {
    h.fake.script("POST", fake::RENDER_STATE_PATH, c.render);
    auto error = finished(run(job()));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, c.message);
    EXPECT_TRUE(logged("run r1: " + c.raw));
  }
  // Counted over the three runs together: without a context, no stem is asked for.
  EXPECT_EQ(sent("POST", fake::GENERATE_STEM_PATH), 0u);
}

TEST_F(CreateRunTest, FailedContextClipIsWordedAsTheContextRender) {
  // The render request itself succeeds here and the clip fails afterwards, while it is waited for.
  h.fake.studio().set_context_statuses({"failed"});
  auto error = finished(run(job()));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "Couldn\u2019t prepare your project audio.");
  EXPECT_EQ(error->action, (ErrorAction{"create-again", "Try again"}));
  EXPECT_TRUE(logged("run r1: Context render did not finish: no take finished"));
}

TEST_F(CreateRunTest, RetryableRateLimitsAreTriedThreeTimes) {
  json retry = {{"retryable", true}};
  // One scripted reply is enough for three requests, because the last one of a script keeps
  // answering.
  h.fake.script("POST", fake::GENERATE_STEM_PATH, {json_reply(429, retry)});
  auto events = run(job());
  auto error = finished(events);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "Lyvo is busy. Give it a moment, then try again.");
  EXPECT_EQ(sent("POST", fake::GENERATE_STEM_PATH), 3u);
  auto st = stages(events);
  // The stage is shown before each pause, and there is no pause after the third and last attempt,
  // so three requests give two.
  EXPECT_EQ(std::count(st.begin(), st.end(), "Waiting for Lyvo\u2026"), 2);
  auto pauses = h.sleeper.pauses();
  ASSERT_GE(pauses.size(), 2u);
  // Only the last two pauses are the retry's, 5 and then 15 seconds; earlier ones may belong to
  // the wait for the context clip. The size check above keeps end() - 2 inside the vector.
  EXPECT_EQ(std::vector<milliseconds>(pauses.end() - 2, pauses.end()),
            (std::vector<milliseconds>{milliseconds(5000), milliseconds(15000)}));
}

TEST_F(CreateRunTest, RefusalsThatAreNotRetryableEndAtOnce) {
  // The same 429 but without the retryable flag: the status alone does not earn another attempt.
  h.fake.script("POST", fake::GENERATE_STEM_PATH, {json_reply(429, {{"error", "slow"}})});
  EXPECT_TRUE(finished(run(job())).has_value());
  EXPECT_EQ(sent("POST", fake::GENERATE_STEM_PATH), 1u);
}

TEST_F(CreateRunTest, RateLimitedServiceErrorIsRetriedThenSucceeds) {
  // A 503 is retried like a 429 when its body says it is a retryable rate limit.
  json limited = {{"retryable", true}, {"error_type", "rate_limited"}};
  // The scripted answer names an id the fake did not hand out itself, so the clip must be added or
  // its polls would find nothing.
  h.fake.studio().add_clip("pre-1", fake::FakeClip{});
  // Success comes on the third request, the last one allowed.
  h.fake.script("POST", fake::GENERATE_STEM_PATH,
                {json_reply(503, limited), json_reply(503, limited),
                 json_reply(200, json::array({{{"id", "pre-1"}}}))});
  auto events = run(job());
  EXPECT_FALSE(finished(events).has_value());
  EXPECT_EQ(sent("POST", fake::GENERATE_STEM_PATH), 3u);
}

TEST_F(CreateRunTest, StemsWithoutClipsStartNoTakes) {
  // Both answers are a 200, one with an empty clip list and one with no list at all. Neither is an
  // error by itself; the run fails because it ends with no take.
  h.fake.script("POST", fake::GENERATE_STEM_PATH,
                {json_reply(200, {{"clips", json::array()}}), json_reply(200, {{"other", 1}})});
  auto events = run(job(2));
  auto error = finished(events);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "No takes came back this time.");
  EXPECT_EQ(error->action, (ErrorAction{"create-again", "Create again"}));
  // A stem with nothing to follow must not announce an empty group of takes.
  for (const auto& e : events) EXPECT_FALSE(std::holds_alternative<TakesStarted>(e));
  EXPECT_TRUE(logged("run r1: Generation failed: no take finished"));
}

// Every take of a stem is a thread asking every second and a Take in the history: an answer
// naming thousands is followed for its first few only, in the answer's order.
TEST_F(CreateRunTest, AStemAnswerNamingThousandsOfTakesStartsOnlyTheFirstFew) {
  json clips = json::array();
  std::vector<std::string> ids;
  // All 5000 clips exist in the fake, so only the run's own limit can keep the later ones from
  // being followed.
  for (int i = 0; i < 5000; ++i) {
    ids.push_back("many-" + std::to_string(i));
    h.fake.studio().add_clip(ids.back(), fake::FakeClip{});
    clips.push_back({{"id", ids.back()}});
  }
  h.fake.script("POST", fake::GENERATE_STEM_PATH, {json_reply(200, clips)});
  auto events = run(job());
  EXPECT_FALSE(finished(events).has_value());
  std::vector<std::string> first(ids.begin(), ids.begin() + MAX_TAKES_PER_STEM);
  std::vector<std::string> started, ready;
  for (const auto& e : events) {
    if (auto* t = std::get_if<TakesStarted>(&e))
      started.insert(started.end(), t->clip_ids.begin(), t->clip_ids.end());
    if (auto* r = std::get_if<TakeReady>(&e)) ready.push_back(r->clip_id);
  }
  // Compared before first is sorted below, since the started ids must keep the answer's order
  // while the ready ones may come in any.
  EXPECT_EQ(started, first);
  std::sort(ready.begin(), ready.end());
  std::sort(first.begin(), first.end());
  EXPECT_EQ(ready, first);
  // The events could hide a take that is polled but not reported, so the fake's own count of polls
  // settles how many were followed.
  size_t polled = 0;
  for (const std::string& id : ids) polled += h.fake.studio().polls(id) > 0 ? 1 : 0;
  EXPECT_EQ(polled, MAX_TAKES_PER_STEM);
  EXPECT_TRUE(logged("create: Lyvo named 5000 takes for one stem; following the first 16"));
}

// Takes are found by clip id: a second take of an id already followed would stay Pending for
// good, so a repeated id, in one answer or a later stem's, is followed once.
TEST_F(CreateRunTest, AClipIdNamedTwiceIsFollowedOnce) {
  for (const char* id : {"a", "b", "c"}) h.fake.studio().add_clip(id, fake::FakeClip{});
  auto answer = [](std::initializer_list<const char*> ids) {
    json clips = json::array();
    for (const char* id : ids) clips.push_back({{"id", id}});
    return json_reply(200, clips);
  };
  // The first answer leaves a and b, the second adds only c, and the third names nothing new.
  h.fake.script("POST", fake::GENERATE_STEM_PATH,
                {answer({"a", "a", "b"}), answer({"b", "c", "c"}), answer({"a"})});
  auto events = run(job(3));
  EXPECT_FALSE(finished(events).has_value());
  std::vector<std::vector<std::string>> started;
  std::vector<std::string> ready;
  for (const auto& e : events) {
    if (auto* t = std::get_if<TakesStarted>(&e)) started.push_back(t->clip_ids);
    if (auto* r = std::get_if<TakeReady>(&e)) ready.push_back(r->clip_id);
  }
  // Two groups for three stems: the third sends no TakesStarted, and the run still succeeds on the
  // takes it has.
  EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"a", "b"}, {"c"}}));
  std::sort(ready.begin(), ready.end());
  EXPECT_EQ(ready, (std::vector<std::string>{"a", "b", "c"}));
  // A stem that brings nothing new is still asked for; repeats are dropped from the answers, not
  // from the requests.
  EXPECT_EQ(sent("POST", fake::GENERATE_STEM_PATH), 3u);
}

TEST_F(CreateRunTest, TakesAreNumberedAcrossStems) {
  auto events = run(job(3));
  EXPECT_FALSE(finished(events).has_value());
  auto lines = h.log_messages();
  // Three stems of two takes each give the numbers 1 to 6.
  for (int n = 1; n <= 6; ++n)
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.starts_with("create: take " + std::to_string(n) + " ready ");
    })) << n;
}

TEST_F(CreateRunTest, EveryTakeFailingFailsTheRun) {
  h.fake.studio().set_take_statuses({"failed"});
  auto events = run(job(3));
  auto error = finished(events);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "No takes came back this time.");
  size_t failed = 0;
  for (const auto& e : events)
    if (auto* f = std::get_if<TakeFailed>(&e)) {
      EXPECT_EQ(f->error, "This take didn\u2019t come through.");
      ++failed;
    }
  // Six failures mean that the three stems were all asked for: a stem whose takes fail does not
  // stop the next one.
  EXPECT_EQ(failed, 6u);
  EXPECT_TRUE(logged("take take-2: Generation failed: no take finished"));
}

TEST_F(CreateRunTest, CancelWhileTakesComposeEndsTheRunBeforeTheNextStem) {
  // Takes that stay queued never finish, so cancelling is the only way out of the wait.
  h.fake.studio().set_take_statuses({"queued"});
  test::CancellingSleeper cancelling(h.clock, *cancel, 3);
  // Set before job() is called, which puts it into the context. It is a local, so the run must be
  // over before the test returns.
  sleeper = &cancelling;
  auto events = run(job(2));
  auto error = finished(events);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "Cancelled.");
  EXPECT_EQ(error->action, (ErrorAction{"create-again", "Create again"}));
  EXPECT_EQ(sent("POST", fake::GENERATE_STEM_PATH), 1u);
  size_t failed = 0;
  for (const auto& e : events)
    if (auto* f = std::get_if<TakeFailed>(&e)) failed += f->error == "Cancelled." ? 1 : 0;
  // Both takes already started get their own ending, so none is left pending in the history.
  EXPECT_EQ(failed, 2u);
}

TEST_F(CreateRunTest, CancelBeforeTheContextWait) {
  *cancel = true;
  // The flag is up before the run starts. What is pinned is that no stem is asked for; the test
  // makes no claim about the context render.
  auto error = finished(run(job()));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "Cancelled.");
  EXPECT_EQ(sent("POST", fake::GENERATE_STEM_PATH), 0u);
}

}  // namespace
}  // namespace quenlo
