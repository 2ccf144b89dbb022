// The whole road through the built bundle: quenlo-host restores a state that places a take on
// the channel, the plug-in's loader reads the take's WAV, and the host renders one pass of its
// cycle to a WAV file that must hold the take at the transport's offsets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "audio/take_files.h"
#include "audio/wav_reader.h"
#include "framework/state_stream.h"
#include "fresh_process.h"
#include "lib/channel_params.h"
#include "lib/playback.h"
#include "platform/tool_runner.h"
#include "playback_test_support.h"
#include "test_support.h"
#include "vst3host/memory_stream.h"

namespace quenlo {
namespace {

constexpr uint32_t kRate = 8000;
constexpr size_t kTakeFrames = 4 * kRate;  // four seconds: eight beats at 120 BPM
constexpr double kTakeStartBeats = 2.0;    // one second into the host's cycle
constexpr int kBlockSize = 512;
constexpr int kBlocks = 125;  // the host's cycle of 16 beats: 64,000 frames

// Distinct, non-zero 16-bit values for both channels.
int16_t take_sample(size_t frame, int channel) {
  auto v = static_cast<int32_t>((frame * (channel == 0 ? 7919u : 104729u)) % 60000u) - 30000;
  return static_cast<int16_t>(v == 0 ? 1 : v);
}

std::string framed_state(const ChannelTake& take) {
  nlohmann::json doc;
  doc["version"] = "1.0.0";
  doc["params"]["input_on"]["bool"] = false;  // the host's input stays out; only the take sounds
  doc["fields"]["channel-take"] = channel_take_json(take);
  auto stream = vst3host::make<vst3host::MemoryStream>();
  fw::write_state_bytes(*stream, doc.dump());
  return stream->bytes();
}

struct HostPlayback : ::testing::Test {
  test::DataFolder data;  // first: set before anything starts a thread
  test::ScopedEnv arm{TEST_ARM_TAKE_VAR, "1"};
};

TEST_F(HostPlayback, ATakePlayedSyncedOverACycleRendersAtItsTimelineOffsets) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  std::vector<int16_t> samples;
  for (size_t f = 0; f < kTakeFrames; ++f) {
    samples.push_back(take_sample(f, 0));
    samples.push_back(take_sample(f, 1));
  }
  auto wav =
      test::write_wav(data.path() / "Audio" / "Bass take.wav", test::wav16(2, kRate, samples));
  auto state = data.path() / "state.bin";
  ASSERT_TRUE(
      write_file_bytes(state, byte_view(framed_state({"clip-e2e", wav.string(), "Bass take",
                                                      kTakeStartBeats, kTakeStartBeats + 8.0}))));
  auto render = data.path() / "render.wav";

  ToolRun run{QUENLO_HOST_TOOL,
              {QUENLO_BUNDLE, "--rate", std::to_string(kRate), "--block-size",
               std::to_string(kBlockSize), "--blocks", std::to_string(kBlocks), "--restore",
               state.string(), "--render", render.string(), "--wait-for-sound"},
              "",
              std::chrono::milliseconds(60'000)};
  auto result = system_tool_runner().run(run);
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->ok()) << result->out << result->err;
  EXPECT_NE(result->out.find("restore: applied"), std::string::npos) << result->out;

  auto bytes = read_file_bytes(render);
  ASSERT_TRUE(bytes) << bytes.error();
  auto out = read_wav(*bytes);
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(out->spec.channels, 2);
  ASSERT_EQ(out->spec.sample_rate, kRate);
  const size_t frames = out->sample_count / 2;
  ASSERT_EQ(frames, size_t{kBlocks} * kBlockSize);

  // 120 BPM at 8 kHz: 4,000 frames per beat, so the take begins at frame 8,000.
  const size_t offset = static_cast<size_t>(kTakeStartBeats * kRate / 2.0);
  size_t mismatches = 0;
  for (size_t k = 0; k < frames; ++k) {
    for (int c = 0; c < 2; ++c) {
      const bool in_take = k >= offset && k < offset + kTakeFrames;
      const float expected =
          in_take ? static_cast<float>(take_sample(k - offset, c)) / 32768.0f : 0.0f;
      const float got = wav_float_sample(*out, 2 * k + static_cast<size_t>(c));
      if (got != expected && mismatches++ < 5)
        ADD_FAILURE() << "frame " << k << " channel " << c << ": " << got << " instead of "
                      << expected;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace quenlo
