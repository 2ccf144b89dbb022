/*
 * Turns test variables in the environment into actions on a running editor, and input events into
 * log lines. In each frame run_test_hooks tries four hooks, and each asks armed whether its flag,
 * the input clock and the data folder let it act. A hook sets its flag in the UI state before it
 * starts its work, so the next frame does not start it again. The fake window and the transport
 * command share one flag, so at most one of them runs per instance.
 */
#include "editor/test_hooks.h"

#include <fmt/format.h>

#include <charconv>
#include <filesystem>

#include "appkit/application.h"
#include "base/log.h"
#include "base/text.h"
#include "mac/export_automation.h"
#include "mac/export_window_watch.h"
#include "mac/focus_lost.h"
#include "mac/transport_commands.h"

namespace quenlo {
namespace {

// The toolkit's own wording for the kinds the input log writes; other kinds give nothing.
struct Describe {
  std::string operator()(const gui::PointerMoved& e) const {
    return fmt::format("pointer moved to ({}, {})", e.pos.x, e.pos.y);
  }
  std::string operator()(const gui::PointerButtonEvent& e) const {
    return fmt::format("pointer button {} {} at ({}, {})", static_cast<int>(e.button),
                       e.pressed ? "pressed" : "released", e.pos.x, e.pos.y);
  }
  std::string operator()(const gui::PointerGone&) const { return "pointer left the window"; }
  std::string operator()(const gui::FocusEvent& e) const {
    return e.focused ? "window focused" : "window lost focus";
  }
  // std::visit needs a call for every event kind. The exact overloads above win where they fit, so
  // only the remaining kinds land here, and the log skips their empty text.
  template <typename Other>
  std::string operator()(const Other&) const {
    return {};
  }
};

constexpr double kResizeAfter = 1.0;
constexpr double kExportAfter = 0.3;
constexpr double kHideExportAfter = 0.5;
constexpr double kTransportAfter = 1.0;
// Counted by the run loop from the moment the hook fires, unlike the thresholds above, which are
// compared with the input clock.
constexpr std::chrono::milliseconds kShowFakeAfter{300};
constexpr std::chrono::milliseconds kCloseFakeAfter{1200};
constexpr std::chrono::seconds kCloseStalledFakeAfter{23};

std::optional<uint32_t> parse_u32(std::string_view text) {
  // from_chars takes no plus sign, so one is dropped by hand: "+800" gives 800, while "+" and
  // "++8" give none.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end pointer catches trailing text: "12a" reads 12, stops at the a and is refused.
  // 4294967296 is refused as an overflow.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dereferences the variable unchecked, so call it only after armed has found the data folder set.
std::string test_path(const Env& env) {
  return (std::filesystem::path(*env.get(DATA_DIR_VAR)) / kTestExportName).string();
}

// The variable's value when the hook may look at it: the data folder set, the flag clear and
// the input clock past the threshold.
std::optional<std::string> armed(const gui::Context& gui, const TestHookDeps& deps, bool done,
                                 double after, const char* var) {
  if (done || gui.input_time() <= after || !deps.seams.env.get(DATA_DIR_VAR)) return std::nullopt;
  return deps.seams.env.get(var);
}

void resize_hook(const gui::Context& gui, EditorUiState& ui, const TestHookDeps& deps) {
  auto value = armed(gui, deps, ui.resize_test_done, kResizeAfter, TEST_RESIZE_VAR);
  if (!value) return;
  std::optional<WindowSize> size = parse_test_resize(*value);
  if (!size) return;  // looked at again next frame
  ui.resize_test_done = true;
  deps.window.set_requested_size(*size);
}

void export_hook(const gui::Context& gui, EditorUiState& ui, const TestHookDeps& deps) {
  if (!armed(gui, deps, ui.export_test_done, kExportAfter, TEST_EXPORT_SOON_VAR)) return;
  ui.export_test_done = true;
  log_line(deps.seams.env, "test: export asked for");
  // The callback can run after this frame and holds the environment by reference, so the engine's
  // seams must still exist when the export reports back.
  spawn_export_thread(
      deps.seams, test_path(deps.seams.env), [&env = deps.seams.env](const ExportOutcome& outcome) {
        log_line(env, fmt::format("test: export start -> {}", test_outcome_text(outcome)));
      });
}

void fake_window_hook(const gui::Context& gui, EditorUiState& ui, const TestHookDeps& deps) {
  auto value = armed(gui, deps, ui.window_test_done, kHideExportAfter, TEST_HIDE_EXPORT_VAR);
  if (!value) return;
  ui.window_test_done = true;
  std::string path = test_path(deps.seams.env);
  bool stall = *value == "stall";
  bool late = *value == "late";
  const Seams& seams = deps.seams;
  auto started = seams.spawner.spawn(
      "", [seams, path, stall] { write_fake_export_for_test(seams, path, stall); });
  // A failed spawn throws with the flag already set: neither the watch nor the timers start, and
  // later frames do not retry.
  if (!started) throw std::runtime_error(started.error());
  start_export_window_watch(seams, path);
  auto& loop = appkit::app().run_loop();
  loop.after(kShowFakeAfter, [seams, late] { show_fake_export_window(seams, late); });
  // Nanoseconds hold both delays exactly. The window is due at 0.3 s and closed at 1.2 s, so it
  // stays about 0.9 s; with "stall" it closes at 23 s.
  std::chrono::nanoseconds close_after = kCloseFakeAfter;
  if (stall) close_after = kCloseStalledFakeAfter;
  loop.after(close_after, [seams] { close_fake_export_window(seams); });
}

void transport_hook(const gui::Context& gui, EditorUiState& ui, const TestHookDeps& deps) {
  auto value = armed(gui, deps, ui.window_test_done, kTransportAfter, TEST_TRANSPORT_VAR);
  if (!value || !is_valid_utf8(*value)) return;
  ui.window_test_done = true;
  std::optional<std::string> error;
  if (*value == "notify") {
    log_line(deps.seams.env,
             fmt::format("posted focus-lost to {} windows", post_focus_lost_to_windows()));
  } else if (*value == "now") {
    // Only this direct send can hand back an error; the other branches leave it empty and are
    // logged as ok.
    if (auto sent = send_transport_command(TransportCommand::Play); !sent) error = sent.error();
  } else {
    run_transport_command_on_main(deps.seams, TransportCommand::Play);
  }
  log_line(deps.seams.env,
           fmt::format("test transport ({}): {}", *value, test_outcome_text(error)));
}

}  // namespace

std::optional<WindowSize> parse_test_resize(std::string_view value) {
  if (!is_valid_utf8(value)) return std::nullopt;
  size_t x = value.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  auto width = parse_u32(value.substr(0, x));
  auto height = parse_u32(value.substr(x + 1));
  if (!width || !height) return std::nullopt;
  // Zero and huge values parse and are then pulled into range, so "0x0" gives the smallest window.
  return WindowSize{std::clamp(*width, kMinWindowSize.width, kMaxWindowSize.width),
                    std::clamp(*height, kMinWindowSize.height, kMaxWindowSize.height)};
}

std::string test_outcome_text(const std::optional<std::string>& error) {
  return error ? fmt::format("failed \"{}\"", *error) : std::string("ok");
}

std::string input_event_description(const gui::InputEvent& event) {
  return std::visit(Describe{}, event);
}

void test_input_log(const gui::Context& gui, const Env& env) {
  if (!env.get(TEST_LOG_INPUT_VAR) || !env.get(DATA_DIR_VAR)) return;
  for (const gui::InputEvent& event : gui.input().events) {
    std::string text = input_event_description(event);
    if (!text.empty()) log_line(env, fmt::format("input t={:.2f}: {}", gui.input_time(), text));
  }
}

void run_test_hooks(const gui::Context& gui, EditorUiState& ui, const TestHookDeps& deps) {
  resize_hook(gui, ui, deps);
  export_hook(gui, ui, deps);
  // Goes before the transport hook, so it takes the shared flag when both are due in the same
  // frame.
  fake_window_hook(gui, ui, deps);
  transport_hook(gui, ui, deps);
}

}  // namespace quenlo
