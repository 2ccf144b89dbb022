#pragma once
// The plug-in's host automation against the simulated DAW: the DAW on the AppKit stand-in, the
// automation on the run loop's virtual time, and the DAW's processing blocks going through the
// channel's real audio processing, which writes the process-wide transport values. The host's
// Seams record hands the automation the virtual time and the test's own environment and tools.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../playback_test_support.h"
#include "../test_support.h"
#include "appkit/application.h"
#include "daw_sim/daw.h"
#include "daw_sim/virtual_time.h"
#include "engine/host_transport.h"
#include "mac/cursor_to_cycle_start.h"
#include "mac/export_window_watch.h"
#include "mac/panel_answers.h"
#include "mac/panel_hooks.h"
#include "mac/project_window.h"
#include "test_seams.h"

namespace quenlo::test {

// The panel replacements go into the process's classes once, as the plug-in's construction puts
// them (a test executable cannot pin itself the way the bundle does). Their environment sets no
// test variable, so no answer is prepared.
inline void install_panel_hooks_for_tests() {
  static std::once_flag once;
  std::call_once(once, [] {
    TestSeams doubles;
    install_panel_hooks(doubles.seams());
  });
}

// Transport values and once-per-process flags as a fresh process has them.
inline void forget_host_transport() {
  HOST_POSITION_AT_MS = 0;
  HOST_POSITION_BEATS = 0.0;
  HOST_CYCLE_VALID = false;
  HOST_CYCLE_START_BEATS = 0.0;
  HOST_PLAYING = false;
  LEFT_LOCATOR_ITEMS_LOGGED = false;
  KNOWN_PROJECT_PATH.set(std::nullopt);
}

inline fw::Transport fw_transport(const daw_sim::TransportBlock& b) {
  fw::Transport t;
  t.tempo_valid = true;
  t.tempo = b.tempo;
  t.time_sig_valid = true;
  t.time_sig_numerator = b.time_sig_numerator;
  t.time_sig_denominator = b.time_sig_denominator;
  t.playing = b.playing;
  t.pos_samples = b.position_samples;
  t.pos_beats = b.position_beats;
  t.cycle_beats = b.cycle;
  return t;
}

class SimHost {
 public:
  explicit SimHost(daw_sim::Config config = {}) {
    forget_host_transport();
    config.audio = [this](const daw_sim::TransportBlock& b) {
      block.block.transport = fw_transport(b);
      channel_process(channel.plugin, block.block, time);
    };
    daw = std::make_unique<daw_sim::Daw>(std::move(config));
  }
  // Nothing the automation left behind keeps this host's seams once it is gone.
  ~SimHost() {
    daw.reset();
    end_export_window_watch("test ended");
    clear_pending_open_answer();
    clear_pending_save_answer();
    CURRENT_PANEL_ANSWER.set(std::nullopt);
  }
  SimHost(const SimHost&) = delete;
  SimHost& operator=(const SimHost&) = delete;

  appkit::RunLoop& loop() { return appkit::app().run_loop(); }
  std::chrono::milliseconds since(MonoTime t) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.mono_now() - t);
  }

  // Runs `body` on a worker thread on virtual time and the main loop until it ends (at most a
  // minute of virtual time); answers how long it took.
  std::chrono::milliseconds on_worker(const std::function<void()>& body) {
    std::atomic<bool> done{false};
    MonoTime start = time.mono_now();
    std::chrono::milliseconds took{-1};
    std::thread worker = time.start([&] {
      body();
      took = since(start);
      done = true;
    });
    loop().run_until([&] { return done.load(); }, std::chrono::minutes(1));
    worker.join();
    return took;
  }

  // The plug-in's log lines that begin with the prefix.
  std::vector<std::string> log(const std::string& prefix) const {
    std::vector<std::string> out;
    for (auto& m : data.log_messages())
      if (m.starts_with(prefix)) out.push_back(m);
    return out;
  }

  DataFolder data;  // first: the log goes there
  daw_sim::VirtualTime time{appkit::app().run_loop()};
  MapEnv env{{DATA_DIR_VAR, data.path().string()}};  // the log goes to `data`
  TestSeams doubles;
  ToolRunnerSlot tools{doubles.tools};  // a test hands the automation its own tools here
  Seams seams{time, time, env, time.spawner(), tools, doubles.opener, doubles.sockets, time};
  Channel channel;
  Block block{2, 480, 48000.0};
  std::unique_ptr<daw_sim::Daw> daw;
};

}  // namespace quenlo::test
