#pragma once
// Puts the host's play cursor on the cycle start before a take goes there: stops the transport
// when it plays, then presses the "go to left locator" menu command and, failing that, the key
// command, each time checking the result against the transport values that the audio thread
// records. Runs on the insert worker; every AppKit step goes to the main thread.
#include <atomic>
#include <chrono>

#include "base/seams.h"

namespace quenlo {

// The transport values count as fresh while the last processing block is younger than this.
inline constexpr std::chrono::milliseconds kTransportFreshness{2000};
// The cursor is on the cycle start when it is nearer than this.
inline constexpr double kCycleStartTolerance = 0.02;
inline constexpr std::chrono::milliseconds kCursorPoll{30};
inline constexpr std::chrono::seconds kStopWait{2};
inline constexpr std::chrono::milliseconds kAfterStop{250};
inline constexpr std::chrono::milliseconds kMoveWait{900};
inline constexpr std::chrono::milliseconds kAfterUncheckedKey{350};

// Set once the host's left-locator menu items were logged in this process.
extern std::atomic<bool> LEFT_LOCATOR_ITEMS_LOGGED;

// Main-thread actions, run through run_on_main_and_wait; they log in the seams' data folder.
bool press_transport_stop_item(const Seams& seams);
bool press_left_locator_item(const Seams& seams);
bool send_to_left_locator_key();

// True when the cursor was seen on the cycle start, or, without fresh transport values, when the
// key command could be sent (unchecked). Never raises; blocks for up to about 13 s of the seams'
// clock.
bool move_cursor_to_cycle_start(const Seams& seams);

}  // namespace quenlo
