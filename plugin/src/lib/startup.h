#pragma once
// The process's one-time start-up work, done by the first plug-in construction that reaches
// each step: the log header, the warm-up thread, the preload thread, and the two once-set
// operation slots that other parts of the plug-in call through. (The panel hooks keep their own
// once guard, in mac/panel_hooks.h.)
#include <atomic>
#include <string>

#include "base/seams.h"
#include "lib/neighbours.h"

namespace quenlo {

inline constexpr const char* kWarmUpThreadName = "lyvo-quenlo-warm-up";

// "<path of the loaded plug-in file> (file from <local date>, version 1.0.0)", or "an unknown
// place" when the loader cannot name the file.
std::string log_header_text();
std::string log_header_text_for(const char* path);
void write_log_header(const Env& env);

// The warm-up thread creates the process's engine early; its log line goes to env's data folder.
void start_warm_up(const Seams& seams);
void warm_up(const Env& env, const Clock& clock);
// Starts the preload thread once per process, on the seams' spawner, timed on their clock and
// logged in their environment's data folder; the editor calls it when a frame needs the fonts.
void start_preload(const Seams& seams);

// Each runs its step at most once per process; a second caller waits until the first has
// finished and then skips it.
void once_write_log_header(const Env& env);
void once_start_warm_up(const Seams& seams);

// Called with the seams of the insert job that asks for the move.
using CursorToCycleStartHook = bool (*)(const Seams& seams);
// The first value stored stays until the process ends. The key forwarding slot is the window
// layer's (mac::FORWARD_KEY_HOOK), since its views call through it.
extern std::atomic<CursorToCycleStartHook> CURSOR_TO_CYCLE_START_HOOK;

template <typename F>
bool store_hook_once(std::atomic<F>& slot, F fn) {
  F empty = nullptr;
  return slot.compare_exchange_strong(empty, fn);
}

}  // namespace quenlo
