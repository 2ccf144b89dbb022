/*
 * Stops a playing host and moves its play cursor, trusting the recorded transport values rather
 * than the success of a menu or key press. move_cursor_to_cycle_start sets the order: stop, menu
 * item, then key command, with a wait for the cursor after each of the last two. HostTransport
 * reads the shared atomics and refuses a position that is too old. Menu and key steps go through
 * run_on_main_and_wait, while the sleeps between looks stay on the calling thread.
 */
#include "mac/cursor_to_cycle_start.h"

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/unicode_text.h"
#include "base/wall_clock.h"
#include "engine/host_transport.h"
#include "lib/lower_case.h"
#include "mac/menu_access.h"
#include "mac/transport_commands.h"

namespace quenlo {

std::atomic<bool> LEFT_LOCATOR_ITEMS_LOGGED{false};

namespace {

// Three bytes in UTF-8, so last_title skips its whole size rather than one character.
constexpr std::string_view kTitleSeparator = "\u203A";

// The first and the last title of a menu path, trimmed; none for a path of one title.
std::optional<std::string_view> first_title(std::string_view path) {
  // The result is a view into the path, which must outlive it. "Transport › Stop" gives
  // "Transport" here and "Stop" from last_title.
  size_t at = path.find(kTitleSeparator);
  if (at == std::string_view::npos) return std::nullopt;
  return trim_white_space(path.substr(0, at));
}

std::optional<std::string_view> last_title(std::string_view path) {
  size_t at = path.rfind(kTitleSeparator);
  if (at == std::string_view::npos) return std::nullopt;
  return trim_white_space(path.substr(at + kTitleSeparator.size()));
}

// Commands that set a locator or relate it to the selection are never pressed.
bool goes_to_left_locator(const std::string& last) {
  // Expects lower case. "set left locator" is refused here although it names the locator; "go to
  // left locator" passes both tests. The length test also drops the empty text that stands for a
  // path of one title.
  if (last.starts_with("set") || last.find("selection") != std::string::npos || last.size() < 5)
    return false;
  return last.starts_with("go to") || last.starts_with("to left") || last.starts_with("locate") ||
         last.starts_with("move to") || last == "left locator";
}

void log_left_locator_items_once(const Env& env, const std::vector<MenuEntry>& entries) {
  // The exchange lets one caller through even when two arrive together. An empty list uses up the
  // one log line too.
  if (LEFT_LOCATOR_ITEMS_LOGGED.exchange(true)) return;
  std::string list;
  for (const auto& e : entries) list += (list.empty() ? "\"" : ", \"") + e.path + "\"";
  log_line(env, "import: Cubase's left-locator menu items: [" + list + "]");
}

// "8.000", or "NaN" for a value that is not a number.
std::string three_decimals(double value) {
  return std::isnan(value) ? std::string("NaN") : fmt::format("{:.3f}", value);
}

// The transport values as the audio thread left them, judged by their age.
struct HostTransport {
  const Clock& clock;

  bool fresh() const {
    int64_t now = wall_ms(clock);
    uint64_t at = HOST_POSITION_AT_MS.load(std::memory_order_relaxed);
    // A clock at or behind the stored time gives age 0 instead of wrapping round to a huge
    // unsigned number. With now at 10000, a stamp of 8001 is fresh (1999) and one of 8000 is not
    // (2000).
    uint64_t age = now > 0 && static_cast<uint64_t>(now) > at ? static_cast<uint64_t>(now) - at : 0;
    return age < static_cast<uint64_t>(kTransportFreshness.count());
  }
  bool playing() const { return HOST_PLAYING.load(std::memory_order_relaxed); }
  double position() const {
    return fresh() ? HOST_POSITION_BEATS.load(std::memory_order_relaxed) : std::nan("");
  }
  bool at(double cycle_start) const {
    // A stale position never counts as arrived. For a cycle start of 8.0, a position of 8.015
    // passes and 8.03 does not.
    return fresh() && std::abs(HOST_POSITION_BEATS.load(std::memory_order_relaxed) - cycle_start) <
                          kCycleStartTolerance;
  }
};

// Polls every 30 ms for 0.9 s from now for the cursor on the cycle start.
bool cursor_arrives(const Seams& s, const HostTransport& host, double cycle_start) {
  MonoTime from = s.clock.mono_now();
  for (;;) {
    // The deadline is tested before the cursor, so with exact sleeps there are 30 looks, at 0, 30
    // and so on up to 870 ms.
    if (s.clock.mono_now() - from >= kMoveWait) return false;
    if (host.at(cycle_start)) return true;
    s.sleeper.sleep_for(kCursorPoll);
  }
}

void stop_playing(const Seams& s, const HostTransport& host) {
  if (run_on_main_and_wait(s, [s] { return press_transport_stop_item(s); })) {
    MonoTime since = s.clock.mono_now();
    // Ends early when the values go stale, since the playing flag then says nothing about the
    // present.
    while (host.fresh() && host.playing() && s.clock.mono_now() - since < kStopWait)
      s.sleeper.sleep_for(kCursorPoll);
  }
  // Also slept when no stop command could be sent, so the next step never follows at once.
  s.sleeper.sleep_for(kAfterStop);
}

}  // namespace

bool press_transport_stop_item(const Seams& seams) {
  const std::vector<MenuEntry> entries = collect_main_menu_items();
  // Points into entries, which must stay unchanged until the press and the log line are done.
  const MenuEntry* found = nullptr;
  for (const auto& e : entries) {
    auto first = first_title(e.path);
    auto last = last_title(e.path);
    if (first && last && lower_case(*first) == "transport" && lower_case(*last) == "stop") {
      found = &e;
      break;
    }
  }
  if (found != nullptr && press_menu_item(*found->item)) {
    log_line(seams.env, "import: Cubase was playing; pressed " + found->path);
    return true;
  }
  std::string why = found != nullptr ? found->path + " isn\u2019t available"
                                     : "no Transport \u203A Stop menu item";
  log_line(seams.env, "import: stop menu: " + why + "; using the key command");
  // True here means that the key command was sent, not that the host stopped; stop_playing waits
  // for that.
  return send_transport_command(TransportCommand::Stop).has_value();
}

bool press_left_locator_item(const Seams& seams) {
  std::vector<MenuEntry> kept;
  for (auto& e : collect_main_menu_items())
    if (lower_case(e.path).find("left locator") != std::string::npos) kept.push_back(e);
  log_left_locator_items_once(seams.env, kept);
  for (const auto& e : kept) {
    std::string last = lower_case(last_title(e.path).value_or(""));
    if (!goes_to_left_locator(last)) continue;
    if (press_menu_item(*e.item)) {
      log_line(seams.env, "import: pressed " + e.path);
      return true;
    }
    log_line(seams.env, "import: menu: " + e.path + " isn\u2019t available");
    // The first suitable item decides. When it can't be pressed, no later item is tried and the
    // caller turns to the key command.
    return false;
  }
  log_line(seams.env, "import: menu: no \u201Cgo to left locator\u201D menu item");
  return false;
}

bool send_to_left_locator_key() {
  return send_transport_command(TransportCommand::ToLeftLocator).has_value();
}

bool move_cursor_to_cycle_start(const Seams& s) {
  const HostTransport host{s.clock};
  // Without fresh values or a valid cycle there is no target to compare with, so the key is sent
  // once and its sending is the whole result.
  if (!host.fresh() || !HOST_CYCLE_VALID.load(std::memory_order_relaxed)) {
    bool sent = run_on_main_and_wait(s, send_to_left_locator_key);
    s.sleeper.sleep_for(kAfterUncheckedKey);
    log_line(s.env,
             "import: no cycle heard from Cubase; sent \u201Cto left locator\u201D unchecked");
    return sent;
  }
  // Read once, so each check and log line below uses the same target.
  const double cycle_start = HOST_CYCLE_START_BEATS.load(std::memory_order_relaxed);
  if (host.fresh() && host.playing()) stop_playing(s, host);
  // Stopping may already have left the cursor there; then nothing is pressed.
  if (host.at(cycle_start)) return true;

  if (run_on_main_and_wait(s, [s] { return press_left_locator_item(s); }) &&
      cursor_arrives(s, host, cycle_start)) {
    log_line(s.env,
             "import: cursor on the cycle start (" + three_decimals(cycle_start) + " beats)");
    return true;
  }
  (void)run_on_main_and_wait(s, send_to_left_locator_key);
  // Whether the key could be sent is ignored, because the cursor's position decides.
  if (cursor_arrives(s, host, cycle_start)) {
    log_line(s.env, "import: cursor on the cycle start (" + three_decimals(cycle_start) +
                        " beats, key command)");
    return true;
  }
  log_line(s.env, "import: couldn\u2019t move the cursor to the cycle start (" +
                      three_decimals(cycle_start) + "); it\u2019s at " +
                      three_decimals(host.position()));
  return false;
}

}  // namespace quenlo
