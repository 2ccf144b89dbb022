// Removing a run: its take leaves this channel, the run leaves the history with its downloads
// and imports, and a running run stays.
#include "editor/run_removal.h"

#include <gtest/gtest.h>

#include "engine/engine_fixture.h"
#include "take_channel_test_support.h"

namespace quenlo {
namespace {

using test::take;

// One match among the loaded, requested and channel ids is enough, whichever of the three it is
// and whatever the others say. Empty ids match nothing.
TEST(RunRemoval, WhichChannelTakeBelongsToTheRun) {
  Request run = test::request("r1", {take("c1"), take("c2")});
  struct Case {
    ChannelTakeIds ids;
    bool holds;
  };
  const Case cases[] = {
      {{"", "", ""}, false},      {{"c1", "", ""}, true},   {{"", "c2", ""}, true},
      {{"", "", "c1"}, true},     {{"x", "y", "z"}, false}, {{"x", "", "c2"}, true},
      {{"c9", "c1", "c9"}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(channel_holds_run_take(run, c.ids), c.holds)
        << c.ids.loaded_take_id << "/" << c.ids.requested_take_id << "/" << c.ids.channel_clip;
}

TEST(RunRemoval, ATakeThatPlaysLeavesTheChannel) {
  test::TestChannel ch;
  // The length is nonzero so that the check for 0 frames at the end proves that something was
  // cleared.
  ch.loaded("c2", 48000);
  ch.params->set_channel_take(ChannelTake{"c2", "/p/two.wav", "Bass · Take 2", 0.0, 16.0});
  ch.shared->preview_playing = true;
  ch.shared->take_armed = true;
  // First a run that doesn't own the take: the call has to return false and leave the buffer where
  // it is. Without this step, a release that clears the channel regardless would pass.
  EXPECT_FALSE(release_run_takes(test::request("other", {take("c9")}), *ch.shared, *ch.params));
  EXPECT_TRUE(ch.has_buffer());

  EXPECT_TRUE(
      release_run_takes(test::request("r1", {take("c1"), take("c2")}), *ch.shared, *ch.params));
  // Releasing undoes all traces together: playback, arming, both ids, the buffer, its frame count
  // and the take kept in the parameters. One left behind would still point at a take of the
  // removed run.
  EXPECT_FALSE(ch.shared->preview_playing);
  EXPECT_FALSE(ch.shared->take_armed);
  EXPECT_EQ(ch.shared->requested_take_id.get(), "");
  EXPECT_EQ(ch.shared->loaded_take_id.get(), "");
  EXPECT_FALSE(ch.has_buffer());
  EXPECT_EQ(ch.shared->loaded_frames.load(), 0u);
  EXPECT_EQ(ch.params->channel_take(), ChannelTake{});
}

class RemoveRun : public ::testing::Test {
 protected:
  RemoveRun() : engine(world.deps) {
    // "r1" is in both chats and has two downloads, an insert and an import. Beside each of these
    // stands an entry of another run, so the tests notice both too little and too much being
    // removed.
    engine.chats.chats = {test::chat({test::request("r1", {take("c1")}), test::request("r2")}),
                          test::chat({test::request("r1"), test::request("r3")})};
    engine.downloads_in_flight = {{"r1", "c1", "wav"}, {"r1", "c1", "midi"}, {"r2", "c5", "wav"}};
    engine.pending_inserts = {{{"r1", "c1"}, InsertWish{"Lead"}}, {{"r2", "c5"}, InsertWish{}}};
    engine.manual_imports = {{"r1", "c1", "w"}, {"r3", "c7", "w"}};
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const Chat& c : engine.chats.chats)
      for (const Request& r : c.requests) out.push_back(r.id);
    return out;
  }
  // Declared before the engine, which is built from its deps.
  test::EngineWorld world;
  Engine engine;
};

// The id decides, not the position: both copies of the run go, and the entries of "r2" and "r3"
// stay.
TEST_F(RemoveRun, TheRunLeavesEveryChatWithItsDownloadsAndImports) {
  uint64_t count = engine.change_count;
  EXPECT_TRUE(remove_run(engine, "r1"));
  EXPECT_EQ(ids(), (std::vector<std::string>{"r2", "r3"}));
  EXPECT_EQ(engine.downloads_in_flight, (std::set<DownloadKey>{{"r2", "c5", "wav"}}));
  EXPECT_EQ(engine.pending_inserts.size(), 1u);
  EXPECT_TRUE(engine.pending_inserts.contains({"r2", "c5"}));
  EXPECT_EQ(engine.manual_imports, (std::vector<ManualImport>{{"r3", "c7", "w"}}));
  // One change for the whole removal, however many lists it touched.
  EXPECT_EQ(engine.change_count, count + 1);
  // The history is saved.
  ASSERT_EQ(world.threads_started(), 1u);
  // The save runs on a worker thread that the spawner only keeps, so nothing can be read back from
  // disk before this call.
  world.spawner.run_kept();
  Chats saved = load_chats_from(world.data());
  // Both chats are still there, each with the one run that is left.
  ASSERT_EQ(saved.chats.size(), 2u);
  EXPECT_EQ(saved.chats[0].requests.size(), 1u);
  EXPECT_EQ(saved.chats[1].requests[0].id, "r3");
}

TEST_F(RemoveRun, ARunningRunStays) {
  // An entry under the run's id is what marks it as running. The removal is then refused before
  // anything is touched: same runs, same downloads, same change count, and no save started.
  engine.running_runs["r1"] = new_cancel_flag();
  uint64_t count = engine.change_count;
  EXPECT_FALSE(remove_run(engine, "r1"));
  EXPECT_EQ(ids(), (std::vector<std::string>{"r1", "r2", "r1", "r3"}));
  EXPECT_EQ(engine.downloads_in_flight.size(), 3u);
  EXPECT_EQ(engine.change_count, count);
  EXPECT_EQ(world.threads_started(), 0u);
}

}  // namespace
}  // namespace quenlo
