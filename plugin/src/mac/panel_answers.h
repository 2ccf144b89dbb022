#pragma once
// Answers for the host's file panels, prepared before the automation makes the host run one:
// the next open panel takes the pending open answer and the next save panel for a .dawproject
// the pending save answer. A panel that takes a valid answer is not shown; it answers OK and
// reports the prepared path for a while. The replaced panel methods (panel_hooks.h) ask here.
// An answer carries the seams of whoever prepared it, since the host calls the panel methods
// with nothing of ours: its age is read on their clock and its use logged in their data folder.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "appkit/objc.h"
#include "base/seams.h"
#include "lib/plugin_shared.h"

namespace quenlo {

struct PanelAnswer {
  std::string path;
  MonoTime set_at{};
  std::reference_wrapper<const Clock> clock;  // set_at is read on it
  std::reference_wrapper<const Env> env;      // names the data folder the answer is logged in
};

struct CurrentPanelAnswer {
  std::string path;
  MonoTime answered_at{};
  bool for_open_panel = false;
  std::reference_wrapper<const Clock> clock;  // answered_at is read on it
};

// How long a prepared answer stays valid, and how long an answered panel reports it.
inline constexpr std::chrono::seconds kOpenAnswerValidity{20};
inline constexpr std::chrono::seconds kSaveAnswerValidity{30};
inline constexpr std::chrono::seconds kCurrentAnswerValidity{15};

extern Guarded<std::optional<PanelAnswer>>& PENDING_OPEN_ANSWER;
extern Guarded<std::optional<PanelAnswer>>& PENDING_SAVE_ANSWER;
extern Guarded<std::optional<CurrentPanelAnswer>>& CURRENT_PANEL_ANSWER;

// Any thread: prepares the answer for the next panel of the kind, stamped now on the seams'
// clock, or clears it. The seams' clock and environment outlive the answer.
void set_pending_open_answer(const Seams& seams, std::string path);
void set_pending_save_answer(const Seams& seams, std::string path);
void clear_pending_open_answer();
void clear_pending_save_answer();

// An open panel is an NSOpenPanel; every other panel is a save panel.
bool is_open_panel(appkit::Object& panel);
// A save panel for a .dawproject file: its own name field ends in ".dawproject", or its allowed
// file types hold "dawproject".
bool is_dawproject_panel(appkit::Object& panel);
// When the panel runs: takes the pending answer of its kind out (an open panel always; a save
// panel only when it is for a .dawproject, so no other save panel gets the export's path) and
// answers true when it was still valid, making it the current answer. Otherwise clears the
// current answer and answers false.
bool take_panel_answer(appkit::Object& panel);
// The path an answered panel of the same kind reports, while the answer is current.
std::optional<std::string> current_panel_answer(appkit::Object& panel);

}  // namespace quenlo
