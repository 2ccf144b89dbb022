#pragma once
// Fixtures for the playback and take-loading tests: one channel plug-in built from its parts,
// host blocks with their own buffers, takes put straight into the buffer, and WAV files.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "audio/take_files.h"
#include "audio/wav_writer.h"
#include "base/log.h"
#include "fake_clock.h"
#include "lib/construction.h"
#include "lib/playback.h"
#include "map_env.h"
#include "recording_opener.h"
#include "recording_spawner.h"
#include "recording_tool_runner.h"
#include "temp_dir.h"

namespace quenlo::test {

// A channel plug-in as construction makes it, without the process's one-time start-up.
struct Channel {
  TempDir home;  // without the data-folder variable the instance's log goes under this home
  MapEnv env{{"HOME", home.path().string()}};
  RecordingSpawner spawner{RecordingSpawner::Mode::Keep};
  FakeClock clock;
  FakeSleeper sleeper{clock};
  std::shared_ptr<ChannelParams> params =
      std::make_shared<ChannelParams>(std::make_shared<EditorWindowState>());
  std::shared_ptr<PluginShared> shared = std::make_shared<PluginShared>();
  RecordingToolRunner tools;
  RecordingOpener opener;
  ChannelPlugin plugin{
      Seams{clock, sleeper, env, spawner, tools, opener, system_socket_wait(), system_waiter()},
      "test", params, shared};

  // A take on the timeline at start_beats, straight into the buffer.
  void put_take(std::vector<float> left, std::vector<float> right, double start_beats = 0.0) {
    auto buffer = std::make_unique<TakeBuffer>();
    buffer->take_id = "take";
    buffer->left = std::move(left);
    buffer->right = std::move(right);
    buffer->start_beats = start_beats;
    shared->take.put(std::move(buffer));
  }
  // A take whose left channel holds its frame index plus `first` and whose right holds minus
  // that.
  void put_ramp_take(size_t frames, double start_beats = 0.0, float first = 0.0f) {
    std::vector<float> left(frames);
    std::iota(left.begin(), left.end(), first);
    std::vector<float> right(frames);
    for (size_t i = 0; i < frames; ++i) right[i] = -left[i];
    put_take(std::move(left), std::move(right), start_beats);
  }
  // What the editor does to start a preview.
  void start_preview() {
    shared->restart_requested = true;
    shared->preview_playing = true;
    shared->take_armed = true;
    shared->user_stopped = false;
  }
};

// Puts a new take of `frames` frames into the channel's slot over and over on another thread
// while it lives, as a loader does (it allocates and frees on its own thread); every frame of
// the k-th take is k on both channels.
class TakePutter {
 public:
  TakePutter(PluginShared& shared, size_t frames) {
    thread_ = std::thread([this, &shared, frames] {
      for (float k = 1.0f; !stop_; k += 1.0f) {
        auto buffer = std::make_unique<TakeBuffer>();
        buffer->left.assign(frames, k);
        buffer->right.assign(frames, k);
        shared.take.put(std::move(buffer));
        puts_.fetch_add(1);
      }
    });
  }
  ~TakePutter() {
    stop_ = true;
    thread_.join();
  }
  TakePutter(const TakePutter&) = delete;
  TakePutter& operator=(const TakePutter&) = delete;
  size_t puts() const { return puts_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<size_t> puts_{0};
  std::thread thread_;
};

// One host block with buffers of its own; the input is `input` on every channel.
struct Block {
  std::vector<std::vector<float>> data;
  std::vector<float*> pointers;
  fw::AudioBlock block;

  Block(uint32_t channels, uint32_t frames, double rate, float input = 0.0f)
      : data(channels, std::vector<float>(frames, input)) {
    for (auto& channel : data) pointers.push_back(channel.data());
    block.channels = pointers.data();
    block.channel_count = channels;
    block.frames = frames;
    block.sample_rate = rate;
  }
  void refill(float input) {
    for (auto& channel : data) std::fill(channel.begin(), channel.end(), input);
  }
  void run(Channel& channel) { channel_process(channel.plugin, block, channel.clock); }
};

// A transport that plays at `tempo` from `beats`.
inline fw::Transport playing_at(double beats, double tempo = 120.0) {
  fw::Transport t;
  t.tempo_valid = true;
  t.tempo = tempo;
  t.playing = true;
  t.pos_beats = beats;
  return t;
}

// A WAV file of raw data bytes in the given format.
inline Bytes wav_bytes(uint16_t channels, uint32_t rate, uint16_t bits, SampleFormat format,
                       const Bytes& data) {
  WavSpec spec{channels, rate, bits, format};
  Bytes out = *wav_header(spec, data.size());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A 16-bit WAV of interleaved samples.
inline Bytes wav16(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples) {
  Bytes data(samples.size() * 2);
  uint8_t* at = data.data();
  for (int16_t s : samples) at = store_int_sample(at, s, 16);
  return wav_bytes(channels, rate, 16, SampleFormat::Int, data);
}

// A 32-bit float WAV of interleaved samples.
inline Bytes wav_float(uint16_t channels, uint32_t rate, const std::vector<float>& samples) {
  Bytes data(samples.size() * 4);
  uint8_t* at = data.data();
  for (float s : samples) at = store_float_sample(at, s);
  return wav_bytes(channels, rate, 32, SampleFormat::Float, data);
}

inline std::filesystem::path write_wav(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  (void)write_file_bytes(path, bytes);
  return path;
}

}  // namespace quenlo::test
