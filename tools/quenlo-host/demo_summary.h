#pragma once
// quenlo-host's demo mode: drives the bundle in the demo scenario that the environment names
// (LYVO_QUENLO_DEMO, LYVO_CUBASE_QUENLO_DATA) and prints a readable summary of the demo.
//
// The engine lives inside the bundle, behind its four exported entry points, and the plug-in
// offers a host no way to read it; we add none. The demo engine is a fixed picture of the word
// and the data folder, so once the bundle has run, this tool builds the same engine from the same
// code (quenlo_core) in the same data folder and reads the picture from that copy. What the
// bundle itself shows a host (its class, its audio, the channel take in its saved state, its log
// and the files it left in the data folder) is read from the bundle.
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "lib/channel_params.h"

namespace quenlo::host {

struct DemoSummaryOptions {
  std::string bundle;
  int blocks = 24;
  std::string log_copy;  // where the bundle's log is copied before this tool adds to it
};

// What the bundle showed the host.
struct BundleRun {
  std::string class_line;  // name, version and subcategories
  int blocks = 0;
  float output_peak = 0.0f;
  std::optional<ChannelTake> channel_take;  // from the saved state; none when it holds none
  std::vector<std::string> engine_lines;    // the bundle's "engine: created" timing lines
  std::vector<std::string> data_files;      // top-level names in the data folder, sorted
};

// The channel as the plug-in's construction presets it for the scenario.
struct ChannelPreset {
  std::optional<ChannelTake> take;
  uint64_t playhead_frame = 0;
  uint64_t loaded_frames = 0;
  bool preview_playing = false;
  std::optional<std::pair<float, float>> region;
  double tempo = 0.0;
  double cycle_start = 0.0, cycle_end = 0.0;
};

ChannelPreset channel_preset(const std::string& word);

// The readable summary of one scenario. `now_ms` dates the runs ("10 min ago").
std::string format_demo_summary(const std::string& word, const BundleRun& bundle,
                                const Engine& engine, const ChannelPreset& channel, int64_t now_ms);

int run_demo_summary(const DemoSummaryOptions& options);

}  // namespace quenlo::host
