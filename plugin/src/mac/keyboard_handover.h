#pragma once
// The plug-in's side of the keyboard hand-over: keys for the host go to its project window, and
// the two main-queue jobs that move the keyboard: back to a text field right after a click in
// the plug-in window, and to the project window once no field is edited. Main thread only.
#include <atomic>
#include <chrono>

#include "appkit/event.h"
#include "base/seams.h"

namespace quenlo {

// A take-back or hand-back job waits on the main queue; each job clears its flag when it runs.
extern std::atomic<bool> TAKE_BACK_QUEUED;
extern std::atomic<bool> HAND_BACK_QUEUED;

// The keyboard comes back to a text field only this soon after a click in a plug-in view.
inline constexpr std::chrono::milliseconds kTakeBackWindow{1500};

// Sends the event to the host's project window; false without a window or an event.
bool forward_key_to_project_window(const appkit::Event& event);

// Each logs its move in the seams' data folder, when the data-folder variable is set.
void take_keyboard_for_text_field(const Seams& seams);
void hand_keyboard_to_project_window(const Seams& seams);

}  // namespace quenlo
