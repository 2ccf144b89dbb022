#pragma once
// The built bundle loaded through its factory as a host loads it, with a take placed on the
// channel by a restored state, armed by the test hook and playing in time with the host: for the
// real-time check and the process benchmark, which both drive the VST3 process call.
#include <cmath>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/take_files.h"
#include "audio/wav_writer.h"
#include "framework/state_stream.h"
#include "host.h"
#include "lib/channel_params.h"
#include "lib/playback.h"
#include "vst3host/memory_stream.h"

namespace quenlo::test {

// Take sample of frame f on channel c: non-zero, different per channel, exact in 32-bit float.
inline float bundle_take_sample(size_t f, int c) {
  return static_cast<float>(static_cast<int32_t>((f * (c == 0 ? 7919u : 104729u)) % 2001u) - 1000) /
         2048.0f;
}

class BundleTake {
 public:
  // The data folder variable must already point at data_dir; the take of `frames` frames is
  // written there at `rate` and placed at beat 0.
  static std::expected<std::unique_ptr<BundleTake>, std::string> start(
      const std::string& bundle, const std::filesystem::path& data_dir, double rate,
      int32_t max_block, size_t frames) {
    ::setenv(TEST_ARM_TAKE_VAR, "1", 1);
    std::unique_ptr<BundleTake> b(new BundleTake());
    auto module = host::Module::load(bundle);
    if (!module) return std::unexpected(module.error());
    b->module = *module;
    auto factory = b->module->factory();
    auto cls = host::class_info(*factory, 0);
    if (!cls) return std::unexpected(std::string("The factory offers no class."));
    auto made = host::Instance::create(*factory, cls->cid);
    if (!made) return std::unexpected(made.error());
    b->instance.emplace(std::move(*made));
    auto wav = write_take(data_dir / "take.wav", rate, frames);
    if (!wav) return std::unexpected(wav.error());
    ChannelTake take{"clip-bench", (data_dir / "take.wav").string(), "Take", 0.0,
                     static_cast<double>(frames) / rate * 2.0};
    if (b->instance->restore_state(state_with(take)) != vst3::kResultOk)
      return std::unexpected(std::string("The plug-in refused the state."));
    if (auto started = b->instance->start(rate, max_block); !started)
      return std::unexpected(started.error());
    return b;
  }

  // Runs the block at beat 0 until the plug-in adds the take (its loader thread brings it in);
  // false when it never does within 10 s.
  bool wait_for_take(host::PreparedBlock& block) {
    host::BlockTransport t;
    t.playing = true, t.tempo = 120.0, t.pos_beats = 0.0;
    block.set_transport(t);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      block.run(instance->processor(), nullptr);
      if (block.output()[0][0] != block.input()[0][0]) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::shared_ptr<host::Module> module;
  std::optional<host::Instance> instance;

 private:
  BundleTake() = default;

  static std::expected<void, std::string> write_take(const std::filesystem::path& path, double rate,
                                                     size_t frames) {
    Bytes data(frames * 8);
    uint8_t* at = data.data();
    for (size_t f = 0; f < frames; ++f)
      at = store_float_sample(store_float_sample(at, bundle_take_sample(f, 0)),
                              bundle_take_sample(f, 1));
    WavSpec spec{2, static_cast<uint32_t>(rate), 32, SampleFormat::Float};
    auto bytes = wav_header(spec, data.size());
    if (!bytes) return std::unexpected(bytes.error());
    bytes->insert(bytes->end(), data.begin(), data.end());
    return write_file_bytes(path, *bytes);
  }

  static std::string state_with(const ChannelTake& take) {
    nlohmann::json doc;
    doc["version"] = "1.0.0";
    doc["fields"]["channel-take"] = channel_take_json(take);
    auto stream = vst3host::make<vst3host::MemoryStream>();
    fw::write_state_bytes(*stream, doc.dump());
    return stream->bytes();
  }
};

}  // namespace quenlo::test
