#pragma once
// The texts and enabled states the editor's panels show, as plain functions of copied values, so
// each rule is tested apart from drawing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cubase/recent_project.h"
#include "engine/chats.h"
#include "jobs/account_info.h"

namespace quenlo {

inline constexpr std::string_view INSTRUMENT_FAMILIES[] = {
    "Drums", "Bass",  "Guitar",    "Keyboard", "Percussion",     "Strings", "Synth",
    "FX",    "Brass", "Woodwinds", "Vocals",   "Backing_Vocals", "Custom"};
inline constexpr std::string_view BUSY_WORDS[] = {"Noodling…", "Thinking…", "Composing…",
                                                  "Cooking…", "Jamming…"};

// --- Create panel ---------------------------------------------------------------------------
// The project's file name less a trailing ".cpr"; "No project" without one.
std::string project_label(const std::optional<RecentProject>& project);
// The label cut to its first 21 characters and "…" when it has more than 22.
std::string cut_project_label(std::string_view label);
std::string project_hover_text(std::string_view label, bool recognised);

// Numerator x 4 / denominator; a missing signature (either part below 1) counts as 4/4.
double beats_per_bar(int32_t numerator, int32_t denominator);
struct LoopBars {
  int64_t first = 0;
  int64_t last = 0;
  bool operator==(const LoopBars&) const = default;
};
LoopBars loop_bars(double start_beats, double end_beats, double per_bar);
// "120bpm", "97.5bpm": two decimals, halves away from zero, no trailing zeros.
std::string bpm_text(double tempo);
struct HostTiming {
  bool tempo_valid = false;
  double tempo = 0.0;
  bool cycle_valid = false;
  double cycle_start = 0.0;
  double cycle_end = 0.0;
  int32_t ts_num = 0;
  int32_t ts_den = 0;
};
// "120bpm Loop Bar 5 - 8", "Loop off", ...
std::string tempo_and_cycle_text(const HostTiming& timing);
// The word shown while a Create runs, t seconds into the window's life.
std::string_view busy_word(float t);

bool family_has_lyrics(std::string_view family);
struct CreateButton {
  bool enabled = false;
  std::string hover_text;
  bool operator==(const CreateButton&) const = default;
};
struct CreateButtonFacts {
  bool prepared = false;  // the project is prepared and the user signed in
  bool cycle_valid = false;
  bool tempo_valid = false;
  std::string_view instrument;
  std::string_view custom_instrument;
  bool create_running = false;
  uint32_t stems = 1;
  int64_t credits_per_create = 10;
};
CreateButton create_button(const CreateButtonFacts& facts);

// --- Settings panel -------------------------------------------------------------------------
// 0.5 reads "50%", 0.505 "50.5%".
std::string percent_text(float value);
struct ModelEntry {
  std::string key;
  std::string shown;  // the name (the key when it has none) and " · N credits" with a cost
  bool operator==(const ModelEntry&) const = default;
};
// The offered models, or the one default entry when none are offered.
std::vector<ModelEntry> model_entries(const std::vector<ModelInfo>& models);
// The shown text of the entry with this key; the key itself when none has it.
std::string model_button_text(const std::vector<ModelEntry>& entries, std::string_view model);

// --- Header ---------------------------------------------------------------------------------
// The first character upper-cased by the Unicode rules ("ß" gives "SS"); empty for "".
std::string badge_initial(std::string_view display);
std::string badge_hover_text(std::string_view display, std::optional<int64_t> credits);
std::string credits_text(std::optional<int64_t> credits);
std::string resync_hover_text(bool recognised, bool linked);

// --- Central area ---------------------------------------------------------------------------
// (end - start) / beats per bar, halves away from zero, at least 1.
int64_t run_bars(const Request& run, double per_bar);
// One more than the highest batch of the run's takes; 1 without takes.
uint32_t run_stems(const Request& run);
// "Backing Vocals · 2 stems · airy · 8 bars".
std::string run_title(const Request& run, double per_bar);
// The empty project's hint under its title.
std::string loop_hint_text(const HostTiming& timing);

}  // namespace quenlo
