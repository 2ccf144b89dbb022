#pragma once
// A channel for the editor's tests: the plug-in's shared record and parameters, and take
// loaders that are kept instead of run, so a test sees what was asked of them.
#include <memory>

#include "fake_clock.h"
#include "lib/channel_params.h"
#include "lib/plugin_shared.h"
#include "map_env.h"
#include "recording_opener.h"
#include "recording_spawner.h"
#include "recording_tool_runner.h"
#include "take/load_channel_take.h"

namespace quenlo::test {

class NoEngineAudio final : public EngineTakeAudio {
 public:
  float take_wav_gain_db(std::string_view) override { return 0.0f; }
  void queue_fetch_front(std::string_view) override {}
  TakeAudioPoll poll(std::string_view) override { return {}; }
};

struct TestChannel {
  std::shared_ptr<PluginShared> shared = std::make_shared<PluginShared>();
  std::shared_ptr<ChannelParams> params =
      std::make_shared<ChannelParams>(std::make_shared<EditorWindowState>());
  RecordingSpawner loaders{RecordingSpawner::Mode::Keep};
  FakeClock clock;
  FakeSleeper sleeper{clock};
  NoEngineAudio engine_audio;
  MapEnv env;
  RecordingToolRunner tools;  // a loader uses neither these two
  RecordingOpener opener;
  TakeLoaderDeps deps{
      Seams{clock, sleeper, env, loaders, tools, opener, system_socket_wait(), system_waiter()},
      engine_audio};

  // A take that finished loading: its id and a buffer of `frames` frames.
  void loaded(const std::string& clip, size_t frames = 4) {
    shared->loaded_take_id.set(clip);
    auto buffer = std::make_unique<TakeBuffer>();
    buffer->take_id = clip;
    buffer->left.assign(frames, 0.5f);
    buffer->right.assign(frames, 0.5f);
    shared->take.put(std::move(buffer));
    shared->loaded_frames = frames;
  }
  bool has_buffer() { return shared->take.has_buffer(); }
};

}  // namespace quenlo::test
