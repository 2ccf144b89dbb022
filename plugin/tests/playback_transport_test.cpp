/*
 * Runs host blocks through a channel plug-in and checks what its processing leaves in two places:
 * the instance's shared state and the process-wide HOST_ values. A test fills in the block's
 * transport, runs the block, then reads both. The HOST_ values outlive a single test, so the
 * fixture sets them before each one. A fake clock makes the time stamps exact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/wall_clock.h"
#include "engine/host_transport.h"
#include "fake_clock.h"
#include "playback_test_support.h"

namespace quenlo {
namespace {

using test::Block;
using test::Channel;

struct Transport : ::testing::Test {
  Channel ch;
  Block b{2, 64, 48000.0};

  // The seeds differ from what the tests later write, so a value that was kept can be told from
  // one written afresh. The two flags start true so that a block without valid data has to clear
  // them.
  void SetUp() override {
    HOST_TEMPO = 77.0;
    HOST_TEMPO_AT_MS = 5;
    HOST_POSITION_BEATS = 3.5;
    HOST_POSITION_AT_MS = 5;
    HOST_CYCLE_VALID = true;
    HOST_CYCLE_START_BEATS = 8.0;
    HOST_PLAYING = true;
  }
  uint64_t now_ms() const { return static_cast<uint64_t>(wall_ms(ch.clock)); }
};

TEST_F(Transport, WithoutAProcessContextNothingIsValidButThePositionTimeAdvances) {
  b.run(ch);
  EXPECT_FALSE(HOST_CYCLE_VALID);
  EXPECT_FALSE(HOST_PLAYING);
  EXPECT_EQ(HOST_POSITION_AT_MS, now_ms());
  // Values written only when valid keep what they held.
  EXPECT_EQ(HOST_TEMPO, 77.0);
  EXPECT_EQ(HOST_TEMPO_AT_MS, 5u);
  EXPECT_EQ(HOST_POSITION_BEATS, 3.5);
  EXPECT_EQ(HOST_CYCLE_START_BEATS, 8.0);
  EXPECT_FALSE(ch.shared->tempo_valid);
  EXPECT_FALSE(ch.shared->cycle_valid);
  EXPECT_FALSE(ch.shared->host_playing);

  // Time must move between the blocks, or a stamp left from the first one would pass as the
  // second's.
  ch.clock.advance(std::chrono::milliseconds(250));
  b.run(ch);
  EXPECT_EQ(HOST_POSITION_AT_MS, now_ms());
}

TEST_F(Transport, ValidValuesAreMirroredIntoTheInstanceAndTheProcess) {
  fw::Transport& t = b.block.transport;
  // This replaces the whole transport, so the time signature and cycle have to be set after it.
  t = test::playing_at(16.25, 96.0);
  t.time_sig_valid = true;
  t.time_sig_numerator = 6;
  t.time_sig_denominator = 8;
  t.cycle_beats = {{4.0, 36.0}};
  b.run(ch);
  EXPECT_EQ(ch.shared->host_tempo, 96.0);
  EXPECT_TRUE(ch.shared->tempo_valid);
  EXPECT_EQ(ch.shared->time_sig_numerator, 6);
  EXPECT_EQ(ch.shared->time_sig_denominator, 8);
  EXPECT_TRUE(ch.shared->host_playing);
  EXPECT_TRUE(ch.shared->cycle_valid);
  EXPECT_EQ(ch.shared->cycle_start_beats, 4.0);
  EXPECT_EQ(ch.shared->cycle_end_beats, 36.0);
  EXPECT_EQ(HOST_TEMPO, 96.0);
  EXPECT_EQ(HOST_TEMPO_AT_MS, now_ms());
  EXPECT_EQ(HOST_POSITION_BEATS, 16.25);
  EXPECT_TRUE(HOST_CYCLE_VALID);
  EXPECT_EQ(HOST_CYCLE_START_BEATS, 4.0);
  EXPECT_TRUE(HOST_PLAYING);
}

TEST_F(Transport, ACycleThatIsEmptyOrNotANumberIsInvalidAndKeepsTheLastBounds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  b.block.transport.cycle_beats = {{4.0, 12.0}};
  b.run(ch);
  // The loop checks that these bounds survive, which means nothing unless they were accepted
  // first.
  ASSERT_TRUE(ch.shared->cycle_valid);
  // An empty range, a reversed one, and NaN at either end. Comparisons with NaN are false, so a
  // test for end <= start alone would let the last two through.
  for (auto cycle :
       {std::pair{8.0, 8.0}, std::pair{9.0, 2.0}, std::pair{nan, 4.0}, std::pair{0.0, nan}}) {
    b.block.transport.cycle_beats = cycle;
    b.run(ch);
    EXPECT_FALSE(ch.shared->cycle_valid) << cycle.first << ".." << cycle.second;
    EXPECT_FALSE(HOST_CYCLE_VALID);
    EXPECT_EQ(ch.shared->cycle_start_beats, 4.0);
    EXPECT_EQ(ch.shared->cycle_end_beats, 12.0);
    EXPECT_EQ(HOST_CYCLE_START_BEATS, 4.0);
  }
}

// 44100 samples at 44100 Hz are one second, which is 2 beats at 120 a minute. The fixture's 48000
// Hz block would give 1.8375, so this also shows that the block's own rate is used.
TEST_F(Transport, WithoutMusicalTimeTheBeatComesFromTheSamplePosition) {
  Block at_44k{2, 64, 44100.0};
  fw::Transport& t = at_44k.block.transport;
  t.tempo_valid = true;
  t.tempo = 120.0;
  t.pos_samples = 44100;
  at_44k.run(ch);
  EXPECT_DOUBLE_EQ(HOST_POSITION_BEATS, 2.0);
}

TEST_F(Transport, WithNeitherMusicalTimeNorTempoThePositionIsAbsent) {
  b.block.transport.playing = true;
  b.block.transport.pos_samples = 48000;
  ch.put_ramp_take(1000);
  ch.shared->take_armed = true;
  // A nonzero input tells samples passed through untouched from silence, and from the ramp take
  // mixed in.
  b.refill(0.25f);
  b.run(ch);
  EXPECT_EQ(HOST_POSITION_BEATS, 3.5);
  EXPECT_TRUE(ch.shared->playing_in_channel);  // synced, but nothing to play without a position
  for (const auto& channel : b.data)
    for (float v : channel) EXPECT_EQ(v, 0.25f);
}

TEST_F(Transport, BypassStillMirrorsTheTransport) {
  ch.params->bypass.set_plain(1.0f);
  b.block.transport = test::playing_at(2.0);
  b.run(ch);
  EXPECT_EQ(HOST_POSITION_BEATS, 2.0);
  EXPECT_TRUE(HOST_PLAYING);
  EXPECT_EQ(HOST_TEMPO, 120.0);
}

TEST(TransportValues, WallMillisecondsStopAtTheEpoch) {
  FakeClock clock;
  clock.set_wall(WallTime(std::chrono::milliseconds(1'765'800'000'123)));
  EXPECT_EQ(wall_ms(clock), 1'765'800'000'123);
  clock.set_wall(WallTime(std::chrono::seconds(-5)));
  EXPECT_EQ(wall_ms(clock), 0);
}

}  // namespace
}  // namespace quenlo
