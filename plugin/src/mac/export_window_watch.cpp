/*
 * Keeps the host's export window out of sight while the file is written, and gives it back when
 * the export stalls or the watch ends. Two ways lead to move_away: a replacement for NSWindow's
 * ordering method catches a window as it is shown, and a repeating look on the main run loop finds
 * those recognised later. Both work on one WatchSlot under its mutex. start_export_window_watch
 * fills the slot, and each look queues the next until watch_once reports the end or the slot is
 * found empty.
 */
#include "mac/export_window_watch.h"

#include <fmt/format.h>

#include <filesystem>
#include <memory>

#include "appkit/application.h"
#include "base/file_replace.h"
#include "base/log.h"
#include "lib/lower_case.h"
#include "lib/plugin_shared.h"
#include "mac/panel_answers.h"
#include "mac/project_window.h"

namespace quenlo {
namespace {

// The ordering mode that takes a window off the screen; such calls are passed on without a look at
// the watch.
constexpr int64_t kWindowOut = 0;

// Set while this thread holds the watch's lock, so an ordering that the watch itself causes
// passes straight through instead of waiting for a lock its own thread holds.
thread_local bool holding_watch = false;

// Takes the slot's mutex and marks this thread as its holder. The flag is set after locking and
// cleared before the mutex is released, so it is never true without the lock. A second HeldWatch
// on the same thread would wait for itself.
struct HeldWatch {
  std::unique_lock<std::mutex> lock;
  explicit HeldWatch(WatchSlot& slot) : lock(slot.mutex) { holding_watch = true; }
  ~HeldWatch() { holding_watch = false; }
  HeldWatch(const HeldWatch&) = delete;
  HeldWatch& operator=(const HeldWatch&) = delete;
};

// Allocated once and never destroyed, so calls made while the process shuts down still find it.
Guarded<std::optional<MonoTime>>& fake_shown_slot() {
  static auto* slot = new Guarded<std::optional<MonoTime>>();
  return *slot;
}
// Stays at -1 until a fake window has been shown.
std::atomic<int64_t> FAKE_EXPORT_WINDOW{-1};

// The previous ordering implementation; empty until the replacement is in.
Guarded<appkit::Imp>& previous_order_window() {
  static auto* slot = new Guarded<appkit::Imp>();
  return *slot;
}

bool contains(const std::vector<int64_t>& list, int64_t n) {
  return std::find(list.begin(), list.end(), n) != list.end();
}
bool was_moved(const ExportWindowWatch& w, int64_t n) {
  return std::any_of(w.moved.begin(), w.moved.end(),
                     [n](const MovedWindow& m) { return m.window_number == n; });
}

// An exact time is known only for the fake window; otherwise the caller's fixed words are used.
std::string timing_note(const Clock& clock, const char* without_test) {
  if (std::optional<MonoTime> shown = fake_export_shown_at()) {
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.mono_now() - *shown).count();
    return fmt::format("{} ms after it was shown", ms);
  }
  return without_test;
}

// Moves the window off screen and keeps it hidden when the move took; otherwise gives it back
// and leaves it alone for the rest of the watch.
void move_away(ExportWindowWatch& watch, appkit::Window& w, const char* untimed_note) {
  appkit::Rect before = w.frame();
  w.set_frame(appkit::make_rect(kHiddenX, before.origin.y, before.size.width, before.size.height));
  // Read back because the system may limit where a window can go. One at x=200 and 360 wide counts
  // as moved only when it lands left of 200 - 360 x kMovedShare.
  appkit::Rect after = w.frame();
  watch.seen_at = watch.seams.clock.mono_now();
  auto number = static_cast<int64_t>(w.number());
  if (after.origin.x < before.origin.x - kMovedShare * after.size.width) {
    watch.moved.push_back(MovedWindow{number, before.origin.x, before.origin.y});
    log_line(watch.seams.env,
             fmt::format("export window: \u201C{}\u201D made transparent and moved away (x={}) {}",
                         nswindow_title(w), after.origin.x,
                         timing_note(watch.seams.clock, untimed_note)));
  } else {
    w.set_frame(
        appkit::make_rect(before.origin.x, before.origin.y, after.size.width, after.size.height));
    w.alpha = 1.0;
    // Remembering the number keeps the next look from hiding and moving the same window again,
    // which would make it flicker.
    watch.left_alone.push_back(number);
    log_line(watch.seams.env,
             fmt::format("export window: couldn't be moved (asked x={}, got x={} y={}); left "
                         "visible",
                         kHiddenX, after.origin.x, after.origin.y));
  }
}

// Makes a new export window transparent before the real ordering shows it, then moves it away
// afterwards. Windows already moved, left alone or visible before the watch are passed through
// unchanged.
appkit::Reply ordering_replacement(appkit::Object& self, const appkit::Message& m) {
  auto& w = static_cast<appkit::Window&>(self);
  WatchSlot& slot = export_window_watch();
  bool remembered = false;
  if (m.number != kWindowOut && !holding_watch) {
    HeldWatch held(slot);
    if (slot.watch && !slot.watch->stop_hiding && is_export_window(w)) {
      auto number = static_cast<int64_t>(w.number());
      if (!was_moved(*slot.watch, number) && !contains(slot.watch->left_alone, number) &&
          !contains(slot.watch->shown_before, number)) {
        w.alpha = 0.0;
        remembered = true;
      }
    }
  }
  // The lock is free during the real ordering, so other threads can use the watch and orderings
  // made inside it get the full check.
  appkit::Reply reply;
  if (appkit::Imp previous = previous_order_window().get()) reply = previous(self, m);
  if (remembered) {
    // The state may have changed while the lock was free. If the watch has ended, nobody else
    // would make the window visible again; if a look has already moved it, a second move would
    // store the hidden place as its old one.
    HeldWatch held(slot);
    if (!slot.watch)
      w.alpha = 1.0;
    else if (!was_moved(*slot.watch, static_cast<int64_t>(w.number())))
      move_away(*slot.watch, w, "before it was shown (0 ms)");
  }
  return reply;
}

uint64_t file_size_or_zero(const std::string& path) {
  std::error_code ec;
  uint64_t size = std::filesystem::file_size(path, ec);
  // A missing file counts as 0 bytes, so its first bytes register as progress.
  return ec ? 0 : size;
}

void queue_watcher(const Seams& seams, std::chrono::nanoseconds delay);

// One look of the watcher; false when the watch ended.
bool watch_once(ExportWindowWatch& watch) {
  MonoTime t = watch.seams.clock.mono_now();
  // Any change of size counts, a smaller file included, because the host may start the file
  // afresh.
  if (uint64_t size = file_size_or_zero(watch.export_path); size != watch.last_size) {
    watch.last_size = size;
    watch.last_progress_at = t;
  }
  bool seen_now = false;
  for (const auto& window : appkit::app().windows()) {
    if (!window || !window->visible || !is_export_window(*window)) continue;
    auto number = static_cast<int64_t>(window->number());
    if (contains(watch.shown_before, number)) continue;
    // Noted before the skip below, so a window that is left visible or already moved still keeps
    // the watch alive.
    watch.seen_at = t;
    seen_now = true;
    if (watch.stop_hiding || contains(watch.left_alone, number) || was_moved(watch, number))
      continue;
    window->alpha = 0.0;
    move_away(watch, *window, "by the 15 ms check");
  }
  if (!watch.moved.empty() && t - watch.last_progress_at > kNoProgress) {
    put_back_export_windows(watch, "no progress for 20 s");
    // Without this flag the next look would hide the windows just put back. The watch itself goes
    // on.
    watch.stop_hiding = true;
  }
  // Three ways to end: no export window ever came, the last one has been gone long enough, or the
  // whole watch has run out of time.
  bool never_seen = !watch.seen_at && t - watch.started_at > kNeverSeen;
  bool gone = watch.seen_at && !seen_now && t - *watch.seen_at > kGone;
  return !(never_seen || gone || t - watch.started_at > kWholeWatch);
}

void watch_export_window() {
  WatchSlot& slot = export_window_watch();
  HeldWatch held(slot);
  // Ends the chain of looks after end_export_window_watch has emptied the slot, as nothing is
  // queued from here.
  if (!slot.watch) return;
  if (!watch_once(*slot.watch)) {
    put_back_export_windows(*slot.watch, "watching ended");
    slot.watch.reset();
    // The export is over: a save panel the host shows later is the user's own.
    clear_pending_save_answer();
    return;
  }
  // Queued after the look is done, so a slow look delays the next one instead of piling up behind
  // it.
  queue_watcher(slot.watch->seams, kWatchPeriod);
}

void queue_watcher(const Seams& seams, std::chrono::nanoseconds delay) {
  appkit::app().run_loop().after(delay, [seams] {
    try {
      watch_export_window();
    } catch (...) {
      log_line(seams.env, "export window: recovered from an error");
    }
  });
}

}  // namespace

WatchSlot& export_window_watch() {
  static auto* slot = new WatchSlot();
  return *slot;
}

bool is_export_window(appkit::Window& window) {
  // The save panel is answered elsewhere and must stay usable, even if its title holds the word
  // searched for below.
  if (appkit::is_kind_of(window, "NSSavePanel")) return false;
  return lower_case(nswindow_title(window)).find("dawproject") != std::string::npos;
}

// Installed once and left in for the life of the process; with no watch set it just calls the
// previous implementation. If the class or the method isn't found, there is no second try and the
// repeated look does all the hiding.
void hook_window_ordering() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto cls = appkit::objc_get_class("NSWindow");
    if (!cls) return;
    appkit::Method* method = appkit::class_get_instance_method(*cls, "orderWindow:relativeTo:");
    if (method == nullptr) return;
    previous_order_window().set(appkit::method_set_implementation(*method, ordering_replacement));
  });
}

void start_export_window_watch(const Seams& seams, const std::string& export_path) {
  hook_window_ordering();
  WatchSlot& slot = export_window_watch();
  HeldWatch held(slot);
  MonoTime t = seams.clock.mono_now();
  ExportWindowWatch fresh{.seams = seams,
                          .moved = {},
                          .left_alone = {},
                          .shown_before = {},
                          .export_path = export_path,
                          .started_at = t,
                          .last_progress_at = t,
                          .seen_at = std::nullopt};
  bool running = slot.watch.has_value();
  // Windows hidden by the watch being replaced stay on the list, with their old places, so they
  // can still be put back.
  if (running) fresh.moved = std::move(slot.watch->moved);
  for (const auto& window : appkit::app().windows()) {
    if (!window || !window->visible) continue;
    auto number = static_cast<int64_t>(window->number());
    // Other visible windows belong to the user or to earlier work and are ignored from here on. A
    // moved one must not join them, or the watch would no longer notice it.
    if (!was_moved(fresh, number)) fresh.shown_before.push_back(number);
  }
  slot.watch.emplace(std::move(fresh));
  // A running watch already has its next look queued, and that look will find the new contents of
  // the slot.
  if (!running) queue_watcher(seams, std::chrono::nanoseconds(0));
}

void put_back_export_windows(ExportWindowWatch& watch, const std::string& reason) {
  // The list is taken out first, so none of these windows counts as moved any longer. The callers
  // here hold the watch's lock.
  std::vector<MovedWindow> moved = std::move(watch.moved);
  watch.moved.clear();
  for (const MovedWindow& m : moved) {
    appkit::Window* w = appkit::app().window_with_number(static_cast<uint64_t>(m.window_number));
    if (w == nullptr) continue;
    // Only the place is restored; the size is the present one, as the host may have resized the
    // window while it was hidden.
    w->set_frame(
        appkit::make_rect(m.old_x, m.old_y, w->frame().size.width, w->frame().size.height));
    w->alpha = 1.0;
    log_line(watch.seams.env, fmt::format("export window: put back ({})", reason));
  }
}

// Does nothing when no watch is set, so it can be called twice. The prepared save answer is not
// touched.
void end_export_window_watch(const std::string& reason) {
  WatchSlot& slot = export_window_watch();
  HeldWatch held(slot);
  if (!slot.watch) return;
  put_back_export_windows(*slot.watch, reason);
  slot.watch.reset();
}

std::optional<MonoTime> fake_export_shown_at() {
  return fake_shown_slot().get();
}

void show_fake_export_window(const Seams& seams, bool title_late) {
  const char* title = "Export DAWproject";
  auto window =
      appkit::app().make_window(appkit::make_rect(200, 200, 360, 120), title_late ? "" : title);
  window->visible = false;
  // Stamped before the ordering, so the logged delay includes the time spent in the replacement.
  fake_shown_slot().set(seams.clock.mono_now());
  appkit::msg_send(*window, "orderFront:");
  // With a late title the replacement doesn't recognise the window as it is shown, so this tries
  // the repeated look instead.
  if (title_late) window->title = title;
  FAKE_EXPORT_WINDOW = static_cast<int64_t>(window->number());
  log_line(seams.env, fmt::format("test: fake export window shown (#{})", window->number()));
}

void close_fake_export_window(const Seams& seams) {
  int64_t number = FAKE_EXPORT_WINDOW.load();
  if (number < 0) return;
  appkit::Window* w = appkit::app().window_with_number(static_cast<uint64_t>(number));
  if (w == nullptr) return;
  log_line(seams.env, fmt::format("test: fake export window at x={} alpha={} before closing",
                                  w->frame().origin.x, w->alpha));
  appkit::msg_send(*w, "orderOut:");
}

void write_fake_export_for_test(const Seams& seams, const std::string& path, bool stall) {
  // Writes 1000, 2000 and so on up to 30000 bytes, 50 ms apart, about 1.5 s of progress. A stalled
  // export writes 1000 bytes once and then leads to the put-back for lack of progress.
  int steps = stall ? 1 : 30;
  try {
    for (int i = 0; i < steps; ++i) {
      write_file_replacing(path, std::string(static_cast<size_t>(i + 1) * 1000, '\0'));
      seams.sleeper.sleep_for(std::chrono::milliseconds(50));
    }
  } catch (const std::exception& e) {
    log_line(seams.env, fmt::format("test: fake export not written: {}", e.what()));
  }
}

}  // namespace quenlo
