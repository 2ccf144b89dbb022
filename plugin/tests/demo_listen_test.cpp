// The "listen" demo with the process's real demo engine behind the take loader. The channel's
// preset take is asked for again by the host's initialize; the demo engine never fetches from
// the service, so the take waits in its queue and the preset channel stays as the demo shows it.
// The demo's placeholder take files are refused like any file that is no WAV.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/demo.h"
#include "engine/engine_start.h"
#include "fake_clock.h"
#include "fresh_process.h"
#include "playback_test_support.h"
#include "test_support.h"

namespace quenlo {
namespace {

using namespace std::chrono_literals;

struct DemoListen : ::testing::Test {
  test::DataFolder data;  // first: both variables are set before any thread runs
  test::Channel ch;
  FakeSleeper sleeper{ch.clock};
  TakeLoaderDeps deps{Seams{ch.clock, sleeper, ch.env, ch.spawner, ch.tools, ch.opener,
                            system_socket_wait(), system_waiter()},
                      process_engine_take_audio()};

  test::ScopedEnv demo{DEMO_VAR, "listen"};

  DemoListen() {
    ch.env.set(DATA_DIR_VAR, data.path().string());
    ch.env.set(DEMO_VAR, "listen");
  }

  // What the engine holds for a clip: queued, being fetched, cached.
  struct EngineView {
    bool queued = false, in_flight = false, cached = false;
  };
  EngineView engine_view(const std::string& clip) {
    SharedEngine cell = shared_engine();
    std::lock_guard lock(cell->mutex);
    const Engine& e = cell->engine;
    EngineView v;
    v.queued = std::find(e.take_audio_queue.begin(), e.take_audio_queue.end(), clip) !=
               e.take_audio_queue.end();
    v.in_flight = e.take_audio_in_flight.contains(clip);
    v.cached = e.take_audio_cache.contains(clip);
    return v;
  }
  std::string demo_take_wav() {
    SharedEngine cell = shared_engine();
    std::lock_guard lock(cell->mutex);
    return find_take(cell->engine, "demo-r2", "demo-bass-1")->wav_path;
  }
  bool demo_engine() {
    SharedEngine cell = shared_engine();
    std::lock_guard lock(cell->mutex);
    return cell->engine.demo;
  }
  bool has_buffer() { return ch.shared->take.has_buffer(); }
};

TEST_F(DemoListen, ThePresetTakeIsAskedForButNeverFetchedAndTheChannelKeepsItsPicture) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  auto editor = ch.plugin.editor();  // the editor step applies the demo presets
  ASSERT_TRUE(demo_engine());
  ASSERT_EQ(ch.params->channel_take().clip, "demo-bass-1");
  ASSERT_TRUE(ch.params->channel_take().wav.empty());

  plugin_initialize(ch.plugin, 48000.0f, deps);
  ASSERT_EQ(ch.spawner.names().size(), 1u);  // one loader, not yet run
  EXPECT_EQ(ch.shared->requested_take_id.get(), "demo-bass-1");
  // The same take was preset as loaded, so nothing was emptied.
  EXPECT_EQ(ch.shared->loaded_take_id.get(), "demo-bass-1");
  EXPECT_EQ(ch.shared->loaded_frames, 10000u);

  ch.spawner.run_kept();
  EngineView v = engine_view("demo-bass-1");
  EXPECT_TRUE(v.queued);  // waiting in the queue: the demo starts no fetch
  EXPECT_FALSE(v.in_flight);
  EXPECT_FALSE(v.cached);
  // The loader waited out its bound and said so; the preset channel is left as it was.
  EXPECT_EQ(sleeper.total_slept(), 180'040ms);
  EXPECT_EQ(ch.shared->fetch_error.get(), TAKE_TOO_SLOW);
  EXPECT_EQ(ch.shared->requested_take_id.get(), "");
  EXPECT_EQ(ch.shared->loaded_take_id.get(), "demo-bass-1");
  EXPECT_EQ(ch.shared->loaded_frames, 10000u);
  EXPECT_EQ(ch.shared->playhead_frame, 4100u);
  EXPECT_FALSE(has_buffer());
}

TEST_F(DemoListen, AChannelTakeNamingTheDemosPlaceholderWavIsRefusedCleanly) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  auto editor = ch.plugin.editor();
  const std::string wav = demo_take_wav();
  ASSERT_TRUE(std::filesystem::exists(wav));
  ASSERT_LT(std::filesystem::file_size(wav), 44u);  // a placeholder, not a WAV

  ch.shared->host_sample_rate = 48000.0;
  load_channel_take(ch.shared, ChannelTake{"demo-bass-1", wav, "", 0.0, 32.0}, deps);
  ch.spawner.run_kept();
  EXPECT_EQ(ch.shared->fetch_error.get(), "Couldn't open the take: it isn't a RIFF WAVE file.");
  EXPECT_EQ(sleeper.total_slept(), 0ms);  // read from the file, never polled
  EXPECT_FALSE(engine_view("demo-bass-1").queued);
  EXPECT_FALSE(has_buffer());
  EXPECT_EQ(ch.shared->loaded_take_id.get(), "demo-bass-1");
}

}  // namespace
}  // namespace quenlo
