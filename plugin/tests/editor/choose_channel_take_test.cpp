// Placing a take of a run on this plug-in's own channel.
#include "editor/choose_channel_take.h"

#include <gtest/gtest.h>

#include "engine/engine_fixture.h"
#include "take_channel_test_support.h"

namespace quenlo {
namespace {

// Tests placing one take of a run on a channel: the channel take is filled in from the run, the
// preview stops and one loader starts, or else nothing changes.
Request two_takes() {
  Request run = test::request("r1", {test::take("c1", test::kReady, "/p/Lyvo Imports/one.wav"),
                                     test::take("c2", test::kReady)});
  run.takes[1].number = 2;
  run.start_beats = 8.0;
  run.end_beats = 40.0;
  return run;
}

TEST(ChooseChannelTake, PlacesTheTakeStopsThePreviewAndStartsItsLoading) {
  test::TestChannel ch;
  ch.shared->preview_playing = true;
  ch.shared->take_armed = true;
  choose_channel_take(*ch.params, ch.shared, two_takes(), 1, ch.deps);
  // The path is empty because c2 has no wav yet. "Take 2" comes from the take's number, not from
  // index 1.
  EXPECT_EQ(ch.params->channel_take(),
            (ChannelTake{"c2", "", "Backing Vocals \u2014 airy pop \u00B7 Take 2", 8.0, 40.0}));
  EXPECT_FALSE(ch.shared->preview_playing);
  EXPECT_FALSE(ch.shared->take_armed);
  EXPECT_EQ(ch.shared->requested_take_id.get(), "c2");
  EXPECT_EQ(ch.loaders.names().size(), 1u);
}

TEST(ChooseChannelTake, NothingForAnIndexOutsideOrTheTakeAlreadyRequested) {
  test::TestChannel ch;
  ch.shared->preview_playing = true;
  // Two takes end at index 1, so 2 is just outside.
  choose_channel_take(*ch.params, ch.shared, two_takes(), 2, ch.deps);
  EXPECT_EQ(ch.params->channel_take(), ChannelTake{});
  // With c1 already requested, choosing it again must neither stop the preview nor start a second
  // loader.
  ch.shared->requested_take_id.set("c1");
  choose_channel_take(*ch.params, ch.shared, two_takes(), 0, ch.deps);
  EXPECT_EQ(ch.params->channel_take(), ChannelTake{});
  EXPECT_TRUE(ch.shared->preview_playing);
  EXPECT_TRUE(ch.loaders.names().empty());
}

}  // namespace
}  // namespace quenlo
