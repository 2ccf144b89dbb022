// The take-audio fetch queue and cache: the order in which clips are fetched, three at a time,
// moving a clip to the front, no clip twice, the sixteen clips kept, and the wait while nobody
// is signed in.
#include "engine/take_audio_queue.h"

#include <gtest/gtest.h>

#include "engine/background.h"
#include "engine_fixture.h"
#include "recording_spawner.h"

namespace quenlo {
namespace {
using namespace test;

using Ids = std::deque<std::string>;
using IdSet = std::set<std::string>;

class TakeAudioTest : public ::testing::Test {
 protected:
  TakeAudioTest() : engine(world.deps) { sign_in(); }
  void sign_in() { replace_session(*engine.session, session_for("u1")); }
  // Queues the ids; returns how many fetch threads that started.
  size_t queue(std::initializer_list<const char*> ids, bool front = false) {
    size_t before = world.threads_started();
    for (const char* id : ids) queue_take_audio_fetch(engine, id, front);
    return world.threads_started() - before;
  }
  // A step after the given events; returns how many fetch threads it started.
  size_t step_after(std::vector<WorkerEvent> events) {
    for (auto& ev : events) send_worker_event(engine.event_tx, std::move(ev));
    size_t before = world.threads_started();
    engine_step(engine, std::nullopt);
    return world.threads_started() - before;
  }
  static TakeAudioLoaded loaded(std::string id) {
    return TakeAudioLoaded{std::move(id), {}, std::make_shared<const std::vector<uint8_t>>(2, 7)};
  }

  EngineWorld world;
  Engine engine;
};

TEST_F(TakeAudioTest, ThreeRunAtOnceAndTheRestStartOnePerFreedSlot) {
  EXPECT_EQ(queue({"A", "B", "C", "D", "E"}), 3u);
  EXPECT_EQ(engine.take_audio_in_flight, (IdSet{"A", "B", "C"}));
  EXPECT_EQ(engine.take_audio_queue, (Ids{"D", "E"}));
  EXPECT_EQ(step_after({}), 0u);
  // A finished fetch frees its slot for the next step, not at once.
  EXPECT_EQ(step_after({TakeAudioFailed{"A"}}), 0u);
  EXPECT_EQ(step_after({}), 1u);
  EXPECT_EQ(engine.take_audio_in_flight, (IdSet{"B", "C", "D"}));
  EXPECT_EQ(step_after({loaded("B")}), 0u);
  EXPECT_EQ(step_after({}), 1u);
  EXPECT_EQ(engine.take_audio_in_flight, (IdSet{"C", "D", "E"}));
  EXPECT_TRUE(engine.take_audio_queue.empty());
}

TEST_F(TakeAudioTest, TheFrontIsForTheTakeToPlay) {
  queue({"A", "B", "C", "E"});
  EXPECT_EQ(queue({"D"}, true), 0u);
  EXPECT_EQ(engine.take_audio_queue, (Ids{"D", "E"}));
  // Already queued: moved to the front only when asked.
  queue({"F"});
  queue({"F"}, true);
  EXPECT_EQ(engine.take_audio_queue, (Ids{"F", "D", "E"}));
  queue({"E", "F"});
  EXPECT_EQ(engine.take_audio_queue, (Ids{"F", "D", "E"}));
  queue({"E"}, true);
  EXPECT_EQ(engine.take_audio_queue, (Ids{"E", "F", "D"}));
}

TEST_F(TakeAudioTest, NothingIsQueuedTwiceOrAgainWhileRunningOrCached) {
  queue({"A", "B", "C"});
  step_after({loaded("A")});
  uint64_t count = engine.change_count;
  EXPECT_EQ(queue({"A", "B", ""}), 0u);
  EXPECT_EQ(queue({"A", "B", ""}, true), 0u);
  EXPECT_TRUE(engine.take_audio_queue.empty());
  EXPECT_EQ(engine.change_count, count);
  // D takes A's slot at once; the repeats find it running or queued.
  EXPECT_EQ(queue({"D", "D", "E", "D", "F", "E"}), 1u);
  EXPECT_EQ(engine.take_audio_in_flight, (IdSet{"B", "C", "D"}));
  EXPECT_EQ(engine.take_audio_queue, (Ids{"E", "F"}));
}

// The editor asks again for every take still without a waveform at each frame. So many ids
// that looking each up along the queue would take minutes: the queue still holds each once, in
// the order first asked, and a request for the front still moves it there.
TEST_F(TakeAudioTest, AskingAgainForEveryIdOfALongQueueKeepsEachOnceInItsPlace) {
  replace_session(*engine.session, std::nullopt);  // nothing starts: every id waits
  constexpr int kMany = 100000;
  Ids expected;
  for (int i = 0; i < kMany; ++i) expected.push_back("clip-" + std::to_string(i));
  for (int round = 0; round < 4; ++round)
    for (const std::string& id : expected) queue_take_audio_fetch(engine, id, false);
  EXPECT_EQ(engine.take_audio_queue, expected);
  queue_take_audio_fetch(engine, expected.back(), true);
  expected.push_front(expected.back());
  expected.pop_back();
  EXPECT_EQ(engine.take_audio_queue, expected);
}

TEST_F(TakeAudioTest, AClipCachedWhileQueuedIsDroppedWhenItsTurnComes) {
  queue({"A", "B"});
  engine.take_audio_queue = {"X", "C", "D"};
  engine.take_audio_cache["X"] = loaded("X").audio;
  EXPECT_EQ(step_after({}), 1u);
  EXPECT_EQ(engine.take_audio_in_flight, (IdSet{"A", "B", "C"}));
  EXPECT_EQ(engine.take_audio_queue, (Ids{"D"}));
}

TEST_F(TakeAudioTest, TheSeventeenthClipEvictsTheFirstWhichIsThenFetchedAnew) {
  for (int i = 1; i <= 17; ++i) step_after({loaded("k" + std::to_string(i))});
  EXPECT_EQ(engine.take_audio_order.size(), 16u);
  EXPECT_EQ(engine.take_audio_order.front(), "k2");
  EXPECT_EQ(engine.take_audio_cache.size(), 16u);
  EXPECT_FALSE(engine.take_audio_cache.contains("k1"));
  EXPECT_EQ(queue({"k17"}, true), 0u);  // still cached
  EXPECT_EQ(queue({"k1"}), 1u);
  EXPECT_TRUE(engine.take_audio_in_flight.contains("k1"));
  // The cache hands out the bytes it holds; a reader keeps them past an eviction.
  TakeAudioBytes kept = engine.take_audio_cache.at("k2");
  step_after({loaded("k1")});
  EXPECT_FALSE(engine.take_audio_cache.contains("k2"));
  EXPECT_EQ(*kept, std::vector<uint8_t>(2, 7));
}

TEST_F(TakeAudioTest, AFailedFetchIsNotRetriedUntilAskedAgain) {
  queue({"A"});
  step_after({TakeAudioFailed{"A"}});
  EXPECT_TRUE(engine.take_audio_in_flight.empty());
  EXPECT_TRUE(engine.take_audio_queue.empty());
  EXPECT_EQ(step_after({}), 0u);
  EXPECT_EQ(queue({"A"}), 1u);
}

TEST_F(TakeAudioTest, IdsWaitWhileSignedOutAndStartAtTheFirstStepAfterSignIn) {
  replace_session(*engine.session, std::nullopt);
  EXPECT_EQ(queue({"A", "B", "C", "D"}), 0u);
  EXPECT_EQ(queue({"E"}, true), 0u);
  EXPECT_EQ(step_after({}), 0u);
  EXPECT_EQ(engine.take_audio_queue, (Ids{"E", "A", "B", "C", "D"}));
  sign_in();
  EXPECT_EQ(step_after({}), 3u);
  EXPECT_EQ(engine.take_audio_in_flight, (IdSet{"E", "A", "B"}));
  EXPECT_EQ(engine.take_audio_queue, (Ids{"C", "D"}));
}

// While the system refuses threads the clip waits first in line, and the rest of every step
// (its events, the status line, inserts) goes on; the refusal is logged.
TEST_F(TakeAudioTest, ARefusedFetchThreadLeavesTheClipFirstInLineAndTheStepGoesOn) {
  world.spawner.set_mode(RecordingSpawner::Mode::Refuse);
  queue({"A"});
  EXPECT_TRUE(engine.take_audio_in_flight.empty());
  EXPECT_EQ(engine.take_audio_queue, (Ids{"A"}));
  engine.chats.chats = {chat({request("r")})};
  uint64_t count = engine.change_count;
  EXPECT_NO_THROW(step_after({CreateStage{"r", "Composing\u2026"}}));
  EXPECT_EQ(find_request(engine, "r")->stage, "Composing\u2026");
  EXPECT_EQ(engine.change_count, count + 1);
  EXPECT_EQ(engine.take_audio_queue, (Ids{"A"}));
  auto messages = world.log_messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "preview: couldn't start a worker thread: Resource temporarily unavailable"),
            messages.end());
  world.spawner.set_mode(RecordingSpawner::Mode::Keep);
  EXPECT_EQ(step_after({}), 1u);
  EXPECT_EQ(engine.take_audio_in_flight, (IdSet{"A"}));
}

}  // namespace
}  // namespace quenlo
