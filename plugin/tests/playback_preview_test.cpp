/*
 * Tests the region arithmetic of take_region(), then the preview, which plays a take while the
 * host is stopped. The preview tests set flags or parameters, run blocks and read back which take
 * frame sounded in each sample. Between blocks the preview lives in the plug-in's preview_position
 * and the shared preview_playing and restart_requested flags, so the order of block runs and flag
 * changes matters.
 */
#include <gtest/gtest.h>

#include <limits>

#include "playback_test_support.h"

namespace quenlo {
namespace {

using test::Block;
using test::Channel;

constexpr double kRate = 48000.0;
constexpr float kSilence = -1.0f;  // what a sample without a take frame reads as below

// Runs stopped blocks and returns, per sample, the take frame that sounded or kSilence. The
// take's left channel holds its frame index plus one; the input is -1, so silence stands out.
std::vector<float> preview_frames(Channel& ch, size_t samples, fw::Transport transport = {}) {
  std::vector<float> out;
  Block b{2, 50, kRate};
  b.block.transport = transport;
  // Blocks run whole: a request for 3 samples still moves the preview on by 50, and the surplus is
  // cut off below.
  while (out.size() < samples) {
    b.refill(kSilence);
    b.run(ch);
    // Output is input plus take: frame 250 holds 251 and comes out as 250, and adding 1 and taking
    // 1 away leaves 250. Frame 0 comes out as 0, so it can't be confused with silence.
    for (float v : b.data[0]) out.push_back(v == kSilence ? kSilence : v - kSilence - 1.0f);
  }
  out.resize(samples);
  return out;
}

// A preview of a 1,000-frame ramp take that has played its first `played` samples.
void preview_ramp(Channel& ch, size_t played) {
  ch.put_ramp_take(1000, 0.0, 1.0f);
  ch.start_preview();
  preview_frames(ch, played);
}

TEST(TakeRegion, WholeOrPartAsFractionsOfTheTake) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float start, end;
    uint64_t n;
    TakeRegion expected;
  };
  // Fractions are cut down to whole frames: 0.9f of 1,000 is about 899.99998 and gives 899.
  // Reaching the take's end isn't enough to be whole, as 899 to 1,000 shows. An empty or reversed
  // region collapses to its start and counts as whole.
  for (Case c : {
           Case{0.0f, 1.0f, 1000, {0, 1000, true}},
           Case{0.25f, 0.5f, 1000, {250, 500, false}},
           Case{0.0f, 0.995f, 2000, {0, 1990, true}},  // 1,990 >= 2,000 - 10
           Case{0.0f, 0.99f, 2000, {0, 1980, false}},
           Case{0.5f, 0.5f, 1000, {500, 500, true}},    // empty: end <= start
           Case{0.75f, 0.5f, 1000, {750, 750, true}},   // end before start
           Case{0.9f, 1.0f, 1000, {899, 1000, false}},  // 0.9f is a hair under 0.9
           Case{-2.0f, 7.0f, 1000, {0, 1000, true}},    // clamped
           Case{nan, 0.5f, 1000, {0, 500, false}},      // NaN counts as 0
           Case{0.0f, 1.0f, 0, {0, 0, true}},
       }) {
    TakeRegion r = take_region(c.start, c.end, c.n);
    EXPECT_EQ(r.start, c.expected.start) << c.start << ".." << c.end << " of " << c.n;
    EXPECT_EQ(r.end, c.expected.end) << c.start << ".." << c.end << " of " << c.n;
    EXPECT_EQ(r.whole, c.expected.whole) << c.start << ".." << c.end << " of " << c.n;
  }
}

TEST(Preview, APartLoopsFromItsStartWhileThePreviewRuns) {
  Channel ch;
  ch.put_ramp_take(1000, 0.0, 1.0f);
  ch.shared->region_start = 0.25f;
  ch.shared->region_end = 0.5f;
  ch.start_preview();
  std::vector<float> heard = preview_frames(ch, 600);
  // 600 samples are two passes of 250 frames and 100 frames of a third, so the last one is 250 +
  // 99 = 349.
  for (size_t i = 0; i < 600; ++i) EXPECT_EQ(heard[i], static_cast<float>(250 + i % 250)) << i;
  EXPECT_TRUE(ch.shared->preview_playing);
  EXPECT_FALSE(ch.shared->restart_requested);
  EXPECT_FALSE(ch.shared->playing_in_channel);
  EXPECT_EQ(ch.shared->playhead_frame, 349u);  // sample 599
}

TEST(Preview, AWholeRegionPlaysOnceWithSilenceToTheTakeEndThenStops) {
  Channel ch;
  ch.put_ramp_take(2000, 0.0, 1.0f);
  ch.shared->region_end = 0.995f;
  ch.start_preview();
  std::vector<float> heard = preview_frames(ch, 2100);
  // The region ends at 1,990, near enough to 2,000 to count as whole, so it doesn't loop. The
  // playhead stays on 1,989, the last frame that sounded.
  for (size_t i = 0; i < 1990; ++i) ASSERT_EQ(heard[i], static_cast<float>(i)) << i;
  for (size_t i = 1990; i < 2100; ++i) ASSERT_EQ(heard[i], kSilence) << i;
  EXPECT_FALSE(ch.shared->preview_playing);
  EXPECT_EQ(ch.shared->playhead_frame, 1989u);
  // Stopped: the next block forgets the position and plays nothing.
  EXPECT_EQ(preview_frames(ch, 50), std::vector<float>(50, kSilence));
  EXPECT_FALSE(ch.plugin.preview_position.has_value());
}

TEST(Preview, ARestartGoesBackToTheRegionStart) {
  Channel ch;
  ch.shared->region_start = 0.1f;
  preview_ramp(ch, 100);
  // The position is the next frame to play: region start 100 plus 100 samples played.
  EXPECT_EQ(ch.plugin.preview_position, 200u);
  ch.shared->restart_requested = true;
  std::vector<float> heard = preview_frames(ch, 3);
  EXPECT_EQ(heard, (std::vector<float>{100.0f, 101.0f, 102.0f}));
  EXPECT_FALSE(ch.shared->restart_requested);
}

TEST(Preview, TakeOffForgetsThePositionSoThePreviewResumesAtTheRegionStart) {
  Channel ch;
  preview_ramp(ch, 100);
  ch.params->take_on.set_plain(0.0f);
  EXPECT_EQ(preview_frames(ch, 50), std::vector<float>(50, kSilence));
  EXPECT_FALSE(ch.plugin.preview_position.has_value());
  ch.params->take_on.set_plain(1.0f);
  // Nothing calls start_preview() again: the request outlives the switched-off take and only the
  // position is lost, so play begins at frame 0 instead of 100.
  EXPECT_EQ(preview_frames(ch, 2), (std::vector<float>{0.0f, 1.0f}));
}

TEST(Preview, WithoutATakeThePositionIsForgottenAndTheRestartWaits) {
  Channel ch;
  ch.start_preview();
  ch.plugin.preview_position = 40;
  EXPECT_EQ(preview_frames(ch, 50), std::vector<float>(50, kSilence));
  EXPECT_FALSE(ch.plugin.preview_position.has_value());
  EXPECT_TRUE(ch.shared->restart_requested);
  EXPECT_TRUE(ch.shared->preview_playing);
}

TEST(Preview, StartingTheHostEndsThePreviewAndTheArmedTakePlaysInTime) {
  Channel ch;
  ch.put_ramp_take(100'000, 0.0, 1.0f);
  ch.start_preview();
  preview_frames(ch, 100);
  ASSERT_TRUE(ch.shared->preview_playing);

  Block b{2, 8, kRate};
  b.block.transport = test::playing_at(1.0);  // frame 24,000
  b.run(ch);
  EXPECT_FALSE(ch.shared->preview_playing);
  EXPECT_FALSE(ch.plugin.preview_position.has_value());
  EXPECT_TRUE(ch.shared->playing_in_channel);
  EXPECT_EQ(b.data[0][0], 24'001.0f);
  EXPECT_EQ(ch.shared->playhead_frame, 24'007u);
}

TEST(Preview, StoppingTheHostAfterSyncedPlaybackStartsNoPreview) {
  Channel ch;
  ch.put_ramp_take(100'000, 0.0, 1.0f);
  ch.shared->take_armed = true;
  Block b{2, 8, kRate};
  b.block.transport = test::playing_at(1.0);
  b.run(ch);
  ASSERT_TRUE(ch.shared->playing_in_channel);
  EXPECT_EQ(preview_frames(ch, 100), std::vector<float>(100, kSilence));
  EXPECT_FALSE(ch.shared->playing_in_channel);
  EXPECT_FALSE(ch.shared->preview_playing);
}

TEST(Preview, APreviewStartedWhileTheHostPlaysEndsAtTheNextPlayStateChange) {
  Channel ch;
  ch.put_ramp_take(100'000, 0.0, 1.0f);
  Block b{2, 8, kRate};
  b.block.transport = test::playing_at(1.0);
  // Lets the plug-in record that the host plays. Without this block the next one would itself be a
  // play-state change and end the preview.
  b.run(ch);
  ch.start_preview();
  b.run(ch);  // the host plays: the armed take follows it, no preview runs
  EXPECT_TRUE(ch.shared->preview_playing);
  EXPECT_TRUE(ch.shared->playing_in_channel);
  // The change to stopped takes effect before any preview sample is mixed, so even the first
  // stopped block stays silent.
  EXPECT_EQ(preview_frames(ch, 8), std::vector<float>(8, kSilence));  // the host stopped
  EXPECT_FALSE(ch.shared->preview_playing);
}

TEST(Preview, BypassForgetsThePositionAndFreezesThePlayState) {
  Channel ch;
  preview_ramp(ch, 100);
  ch.params->bypass.set_plain(1.0f);
  Block b{2, 8, kRate};
  b.block.transport = test::playing_at(0.0);
  b.run(ch);  // a play-state change that bypass does not see
  EXPECT_FALSE(ch.plugin.preview_position.has_value());
  EXPECT_TRUE(ch.shared->preview_playing);
  EXPECT_FALSE(ch.plugin.last_host_playing);
  ch.params->bypass.set_plain(0.0f);
  // The plug-in last recorded a stopped host, so this stopped block is no change and the preview
  // goes on, from frame 0 because its position was lost.
  EXPECT_EQ(preview_frames(ch, 2), (std::vector<float>{0.0f, 1.0f}));
}

}  // namespace
}  // namespace quenlo
