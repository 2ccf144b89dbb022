#pragma once
// Keeps the host's export progress window out of sight while it writes the DAWproject file: a
// replacement of NSWindow's orderWindow:relativeTo: makes it transparent before it shows and
// moves it far off screen right after, and a watcher every 15 ms hides export windows shown some
// other way, follows the file's growth, gives the windows back when the export stalls and ends
// the watch. The watch carries the seams of whoever started it, which the ordering replacement
// (called by the host with nothing of ours) reads its time and logs through. Main thread, except
// the test writer.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "appkit/window.h"
#include "base/seams.h"

namespace quenlo {

struct MovedWindow {
  int64_t window_number = 0;
  double old_x = 0.0;
  double old_y = 0.0;
};

struct ExportWindowWatch {
  Seams seams;  // its clock times the watch; its environment names the log's data folder
  std::vector<MovedWindow> moved;
  std::vector<int64_t> left_alone;  // refused to move; never touched again by this watch
  // Shown before the watch started, so not the export's progress window even when the title
  // says so (a project named with "DAWproject" has such a window): never hidden nor counted.
  std::vector<int64_t> shown_before;
  std::string export_path;
  MonoTime started_at{};
  MonoTime last_progress_at{};
  std::optional<MonoTime> seen_at;
  uint64_t last_size = 0;
  bool stop_hiding = false;  // the export stalled: its windows stay visible
};

inline constexpr double kHiddenX = -32000.0;
inline constexpr double kMovedShare = 0.75;  // a move counts when x fell by 0.75 widths
inline constexpr std::chrono::milliseconds kWatchPeriod{15};
inline constexpr std::chrono::seconds kNoProgress{20};
inline constexpr std::chrono::seconds kNeverSeen{60};
inline constexpr std::chrono::milliseconds kGone{1500};
inline constexpr std::chrono::seconds kWholeWatch{1200};

// The one watch of the process; none: no watch.
struct WatchSlot {
  std::mutex mutex;
  std::optional<ExportWindowWatch> watch;
};
WatchSlot& export_window_watch();

// Not a save panel, and the lower-cased title holds "dawproject".
bool is_export_window(appkit::Window& window);
// Installs the ordering replacement, once per process.
void hook_window_ordering();
// Starts a watch on the export file, or restarts the running one; the new watch takes over the
// windows the old one moved, so none stays hidden, and leaves alone every other window shown
// already. Main thread.
void start_export_window_watch(const Seams& seams, const std::string& export_path);
// Gives back every window the watch moved, logging the reason. With the slot's lock held.
void put_back_export_windows(ExportWindowWatch& watch, const std::string& reason);
// Puts the windows back with the reason and ends the watch, when one runs. Main thread.
void end_export_window_watch(const std::string& reason);

// Test support, driven by the editor's export-window test variable.
std::optional<MonoTime> fake_export_shown_at();
void show_fake_export_window(const Seams& seams, bool title_late);
void close_fake_export_window(const Seams& seams);
// Writes a growing file of zero bytes: 30 steps of 1000 more bytes 50 ms apart, one when
// stalling. Body of a thread; sleeps through the seams' sleeper.
void write_fake_export_for_test(const Seams& seams, const std::string& path, bool stall);

}  // namespace quenlo
