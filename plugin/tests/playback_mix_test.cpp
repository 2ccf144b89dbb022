#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <limits>
#include <vector>

#include "playback_test_support.h"

namespace quenlo {
namespace {

using test::Block;
using test::Channel;

constexpr double kRate = 48000.0;

// 120 BPM at 48 kHz: 24,000 samples per beat.
struct Mix : ::testing::Test {
  Channel ch;
  void SetUp() override {
    ch.put_ramp_take(100'000, 4.0);
    ch.shared->take_armed = true;
  }
};

TEST_F(Mix, SyncedPlaybackFollowsTheHostPositionFromTheTakeStart) {
  Block b{2, 32, kRate, 0.5f};
  b.block.transport = test::playing_at(4.5);  // half a beat into the take: frame 12,000
  b.run(ch);
  for (uint32_t i = 0; i < 32; ++i) {
    EXPECT_EQ(b.data[0][i], 0.5f + static_cast<float>(12'000 + i)) << i;
    EXPECT_EQ(b.data[1][i], 0.5f - static_cast<float>(12'000 + i)) << i;
  }
  EXPECT_TRUE(ch.shared->playing_in_channel);
  EXPECT_EQ(ch.shared->playhead_frame, 12'031u);
}

TEST_F(Mix, SyncedFramesOutsideTheTakePlayNothing) {
  struct Case {
    double beats;
    int64_t first_frame;  // take frame under sample 0
  };
  const double sample = 1.0 / 24'000.0;
  // 8 samples before the take; its last 10 frames; well past its end.
  for (Case c :
       {Case{4.0 - 8 * sample, -8}, Case{4.0 + 99'990 * sample, 99'990}, Case{10.0, 144'000}}) {
    Channel fresh;
    std::vector<float> ones_based(100'000);
    for (size_t f = 0; f < ones_based.size(); ++f) ones_based[f] = static_cast<float>(f + 1);
    fresh.put_take(ones_based, ones_based, 4.0);
    fresh.shared->take_armed = true;
    Block b{2, 32, kRate};
    b.block.transport = test::playing_at(c.beats);
    b.run(fresh);
    for (int64_t i = 0; i < 32; ++i) {
      const int64_t f = c.first_frame + i;
      const float expected = f >= 0 && f < 100'000 ? static_cast<float>(f + 1) : 0.0f;
      EXPECT_EQ(b.data[0][static_cast<size_t>(i)], expected) << c.beats << " sample " << i;
    }
  }
}

TEST_F(Mix, AMonoOutputGetsTheMeanAndExtraChannelsGetTheRightChannel) {
  Channel c;
  c.put_take({0.5f, 0.5f}, {0.25f, 0.25f});
  c.shared->take_armed = true;
  Block mono{1, 2, kRate};
  mono.block.transport = test::playing_at(0.0);
  mono.run(c);
  EXPECT_FLOAT_EQ(mono.data[0][0], 0.375f);

  Block three{3, 2, kRate};
  three.block.transport = test::playing_at(0.0);
  three.run(c);
  EXPECT_FLOAT_EQ(three.data[0][0], 0.5f);
  EXPECT_FLOAT_EQ(three.data[1][0], 0.25f);
  EXPECT_FLOAT_EQ(three.data[2][0], 0.25f);
}

TEST_F(Mix, TheTakeGainIsClampedToZeroToFour) {
  struct Case {
    float take_gain;
    float applied;
  };
  for (Case c : {Case{1.0f, 1.0f}, Case{2.5f, 2.5f}, Case{10.0f, 4.0f}, Case{-3.0f, 0.0f},
                 Case{std::numeric_limits<float>::quiet_NaN(), 0.0f}}) {
    Channel g;
    g.put_take({0.5f}, {0.5f});
    g.shared->take_armed = true;
    g.shared->take_gain = c.take_gain;
    Block b{2, 1, kRate, 0.125f};
    b.block.transport = test::playing_at(0.0);
    b.run(g);
    EXPECT_FLOAT_EQ(b.data[0][0], 0.125f + 0.5f * c.applied) << c.take_gain;
  }
}

TEST_F(Mix, TheVolumeParameterIsSmoothedOneStepPerSampleEvenWithoutATake) {
  Channel quiet;  // no take
  fw::Param& volume = quiet.params->take_volume;
  volume.set_plain(0.5f);
  volume.smoother_follow(kRate);
  Block b{2, 64, kRate};
  b.run(quiet);
  const float after_one_block = volume.smoothed_current();
  EXPECT_LT(after_one_block, 1.0f);
  EXPECT_GT(after_one_block, 0.5f);
  // 30 ms at 48 kHz is 1,440 steps; 23 blocks of 64 pass it.
  for (int i = 0; i < 22; ++i) b.run(quiet);
  EXPECT_EQ(volume.smoothed_current(), 0.5f);
}

TEST_F(Mix, TheSmoothedVolumeScalesTheTake) {
  ch.params->take_volume.set_plain(0.5f);
  ch.params->take_volume.smoother_reset();
  Block b{2, 4, kRate};
  b.block.transport = test::playing_at(4.0);
  ch.put_take({0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}, 4.0);
  b.run(ch);
  EXPECT_FLOAT_EQ(b.data[0][3], 0.25f);
}

TEST_F(Mix, BypassLeavesTheAudioAsItCameEvenWithInputOff) {
  ch.params->bypass.set_plain(1.0f);
  ch.params->input_on.set_plain(0.0f);
  ch.plugin.preview_position = 77;
  Block b{2, 16, kRate, 0.3f};
  b.block.transport = test::playing_at(4.0);
  b.run(ch);
  for (const auto& channel : b.data)
    for (float v : channel) EXPECT_EQ(v, 0.3f);
  EXPECT_FALSE(ch.plugin.preview_position.has_value());
  EXPECT_FALSE(ch.shared->playing_in_channel);
}

TEST_F(Mix, InputOffWithoutATakeIsSilence) {
  Channel empty;
  empty.params->input_on.set_plain(0.0f);
  Block b{2, 16, kRate, 0.3f};
  b.block.transport = test::playing_at(0.0);
  b.run(empty);
  for (const auto& channel : b.data)
    for (float v : channel) EXPECT_EQ(v, 0.0f);
}

TEST_F(Mix, InputOffWithATakeLeavesOnlyTheTake) {
  ch.params->input_on.set_plain(0.0f);
  Block b{2, 4, kRate, 0.3f};
  b.block.transport = test::playing_at(4.0);
  b.run(ch);
  EXPECT_EQ(b.data[0][2], 2.0f);
  EXPECT_EQ(b.data[1][2], -2.0f);
}

TEST_F(Mix, NothingSyncsWhenStoppedByTheUserUnarmedOrTakeOff) {
  for (int which = 0; which < 3; ++which) {
    Channel c;
    c.put_ramp_take(1000);
    c.shared->take_armed = which != 0;
    c.shared->user_stopped = which == 1;
    c.params->take_on.set_plain(which == 2 ? 0.0f : 1.0f);
    Block b{2, 8, kRate, 0.5f};
    b.block.transport = test::playing_at(0.001);
    b.run(c);
    for (const auto& channel : b.data)
      for (float v : channel) EXPECT_EQ(v, 0.5f) << which;
    EXPECT_FALSE(c.shared->playing_in_channel) << which;
  }
}

TEST_F(Mix, AVerySlowTempoCountsAsOneBeatPerMinute) {
  Block b{2, 1, 1000.0};
  b.block.transport = test::playing_at(4.5, 0.5);  // half a beat in: 30,000 frames at 1 BPM
  b.run(ch);
  EXPECT_EQ(b.data[0][0], 30'000.0f);
}

TEST_F(Mix, AWildPositionSaturatesInsteadOfWrapping) {
  for (double beats : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN()}) {
    Block b{2, 4, kRate, 0.0f};
    b.block.transport = test::playing_at(beats);
    b.run(ch);
    // NaN counts as frame 0 of the take; the others fall outside it.
    const bool nan = beats != beats;
    EXPECT_EQ(b.data[0][1], nan ? 1.0f : 0.0f) << beats;
  }
}

// A take put while blocks run plays from the next block on, whole: each block hears one take
// only, and never one a writer has freed (the sanitizer builds would see that too).
TEST_F(Mix, TakesPutWhileBlocksRunPlayWholeFromTheNextBlock) {
  ch.put_take({}, {});  // no frames: nothing plays until the putter's first take
  Block b{2, 512, kRate};
  size_t heard = 0;
  {
    test::TakePutter putter(*ch.shared, 4096);
    // Up to a deadline rather than a count of blocks: a loaded machine may start the putter late.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int i = 0; (heard < 50 || putter.puts() < 50) && std::chrono::steady_clock::now() < until;
         ++i) {
      ch.start_preview();  // every block from the take's first frame
      b.refill(0.0f);
      b.run(ch);
      const float k = b.data[0][0];
      for (const auto& channel : b.data)
        for (float v : channel) ASSERT_EQ(v, k) << "block " << i;
      heard += k > 0.0f;
    }
  }
  EXPECT_GE(heard, 50u);
  // The last take stays put and plays on.
  ch.start_preview();
  b.refill(0.0f);
  b.run(ch);
  EXPECT_GT(b.data[1][511], 0.0f);
}

TEST_F(Mix, ABlockWithoutSamplesStillTracksThePlayState) {
  ch.start_preview();
  Block b{2, 0, kRate};
  b.block.transport = test::playing_at(4.0);
  b.run(ch);
  EXPECT_FALSE(ch.shared->preview_playing);
  EXPECT_TRUE(ch.plugin.last_host_playing);
}

// Two channels with the same take and state: one gets its blocks in place, the other its inputs
// beside empty outputs (as the framework hands them when the plug-in reads its inputs). Every
// output sample must come out the same, bit for bit, in every state.
TEST(MixFromInputs, WritesTheSameSamplesAsInPlace) {
  struct Case {
    const char* name;
    uint32_t channels;
    fw::Transport transport;
    bool input_on = true;
    bool preview = false;
    float region_start = 0.0f, region_end = 1.0f;
    float volume = 1.0f;  // a new volume starts a smoothed move
  };
  fw::Transport stopped;
  const Case cases[] = {
      {"synced inside", 2, test::playing_at(1.0)},
      {"synced across the start", 2, test::playing_at(-0.001)},
      {"synced across the end", 2, test::playing_at(4.0 - 0.01)},
      {"synced past the end", 2, test::playing_at(9.0)},
      {"mono", 1, test::playing_at(1.0)},
      {"three channels", 3, test::playing_at(1.0)},
      {"input off", 2, test::playing_at(1.0), false},
      {"input off, no frame", 3, test::playing_at(20.0), false},
      {"volume moving", 2, test::playing_at(1.0), true, false, 0.0f, 1.0f, 0.3f},
      {"looping preview", 2, stopped, true, true, 0.25f, 0.2502f},
      {"whole preview", 1, stopped, false, true, 0.0f, 1.0f, 0.5f},
  };
  for (const Case& c : cases) {
    Channel a, b;
    for (Channel* ch : {&a, &b}) {
      ch->put_ramp_take(96'000, 0.0, 0.5f);
      ch->shared->take_armed = true;
      ch->shared->take_gain = 0.75f;
      ch->params->input_on.set_plain(c.input_on ? 1.0f : 0.0f);
      ch->params->take_volume.set_plain(c.volume);
      ch->params->take_volume.smoother_follow(kRate);
      if (c.preview) ch->start_preview();
      ch->shared->region_start = c.region_start;
      ch->shared->region_end = c.region_end;
    }
    for (uint32_t frames : {1u, 100u, 700u}) {
      Block in_place{c.channels, frames, kRate, 0.0f};
      Block separate{c.channels, frames, kRate, 0.0f};
      Block inputs{c.channels, frames, kRate, 0.0f};
      for (uint32_t ch = 0; ch < c.channels; ++ch)
        for (uint32_t i = 0; i < frames; ++i)
          in_place.data[ch][i] = inputs.data[ch][i] = 0.01f * static_cast<float>(i + 7 * ch) - 1.0f;
      std::vector<const float*> input_pointers(inputs.pointers.begin(), inputs.pointers.end());
      separate.block.inputs = input_pointers.data();
      in_place.block.transport = separate.block.transport = c.transport;
      channel_process(a.plugin, in_place.block, a.clock);
      channel_process(b.plugin, separate.block, b.clock);
      for (uint32_t ch = 0; ch < c.channels; ++ch)
        for (uint32_t i = 0; i < frames; ++i)
          ASSERT_EQ(std::bit_cast<uint32_t>(separate.data[ch][i]),
                    std::bit_cast<uint32_t>(in_place.data[ch][i]))
              << c.name << ", " << frames << " frames, channel " << ch << ", sample " << i;
      EXPECT_EQ(a.shared->playhead_frame.load(), b.shared->playhead_frame.load()) << c.name;
      EXPECT_EQ(a.plugin.preview_position, b.plugin.preview_position) << c.name;
    }
  }
}

// A stereo block in time with the host, the volume at rest: every sample is its input plus the
// take frame under it times volume and gain, whichever way the host hands the buffers over.
TEST(MixSettledStereo, EverySampleIsTheInputPlusTheScaledTakeFrame) {
  enum class Buffers { InPlace, Inputs, OneInputMissing, OneOutputForBoth };
  for (Buffers buffers :
       {Buffers::InPlace, Buffers::Inputs, Buffers::OneInputMissing, Buffers::OneOutputForBoth}) {
    Channel ch;
    ch.put_ramp_take(96'000, 0.0, 0.5f);
    ch.shared->take_armed = true;
    ch.shared->take_gain = 0.75f;
    ch.params->take_volume.set_plain(0.8f);
    ch.params->take_volume.smoother_reset();
    constexpr uint32_t kFrames = 333;
    const float g = 0.8f * 0.75f;
    Block b{2, kFrames, kRate};
    Block inputs{2, kFrames, kRate};
    for (uint32_t c = 0; c < 2; ++c)
      for (uint32_t i = 0; i < kFrames; ++i)
        b.data[c][i] = inputs.data[c][i] = 0.01f * static_cast<float>(i + 7 * c) - 1.0f;
    std::vector<const float*> input_pointers(inputs.pointers.begin(), inputs.pointers.end());
    if (buffers == Buffers::OneInputMissing) input_pointers[1] = nullptr;
    if (buffers == Buffers::Inputs || buffers == Buffers::OneInputMissing)
      b.block.inputs = input_pointers.data();
    if (buffers == Buffers::OneOutputForBoth) b.pointers[1] = b.pointers[0];
    b.block.transport = test::playing_at(1.0);  // take frame 24,000 under sample 0
    b.run(ch);
    for (uint32_t i = 0; i < kFrames; ++i) {
      const float left = 0.5f + static_cast<float>(24'000 + i);
      const float right = -left;
      const float in0 = inputs.data[0][i];
      const float in1 = buffers == Buffers::OneInputMissing ? 0.0f : inputs.data[1][i];
      if (buffers == Buffers::OneOutputForBoth) {
        // The channels one after the other into the one buffer.
        ASSERT_EQ(b.data[0][i], in0 + g * left + g * right) << i;
        continue;
      }
      ASSERT_EQ(b.data[0][i], in0 + g * left) << static_cast<int>(buffers) << " sample " << i;
      ASSERT_EQ(b.data[1][i], in1 + g * right) << static_cast<int>(buffers) << " sample " << i;
    }
    EXPECT_EQ(ch.shared->playhead_frame, 24'000u + kFrames - 1) << static_cast<int>(buffers);
    // A block without samples plays no frame: the playhead stays.
    Block empty{2, 0, kRate};
    empty.block.transport = test::playing_at(2.0);
    empty.run(ch);
    EXPECT_EQ(ch.shared->playhead_frame, 24'000u + kFrames - 1) << static_cast<int>(buffers);
  }
}

}  // namespace
}  // namespace quenlo
