#pragma once
// Environment variables that drive the editor inside a real host without a person: an input
// log, a window resize, a test export, a fake export window and a transport command. Each acts
// only while the data-folder variable is set too, and each but the log once per instance after
// the window's input clock passed its threshold. Main thread, inside the frame.
#include <optional>
#include <string>
#include <string_view>

#include "base/seams.h"
#include "editor/editor_ui_state.h"
#include "gui/context.h"
#include "lib/channel_params.h"

namespace quenlo {

inline constexpr const char* TEST_LOG_INPUT_VAR = "LYVO_QUENLO_TEST_LOG_INPUT";
inline constexpr const char* TEST_RESIZE_VAR = "LYVO_QUENLO_TEST_RESIZE";
inline constexpr const char* TEST_EXPORT_SOON_VAR = "LYVO_QUENLO_TEST_EXPORT_SOON";
inline constexpr const char* TEST_HIDE_EXPORT_VAR = "LYVO_QUENLO_TEST_HIDE_EXPORT";
inline constexpr const char* TEST_TRANSPORT_VAR = "LYVO_QUENLO_TEST_TRANSPORT";
inline constexpr const char* kTestExportName = "test-export.dawproject";

// "WxH": two unsigned 32-bit decimals around the first lower-case "x" (an optional "+", digits
// only); the size clamped to the editor's range.
std::optional<WindowSize> parse_test_resize(std::string_view value);
// How a test outcome is written: "ok", or "failed" with the error in double quotes.
std::string test_outcome_text(const std::optional<std::string>& error);

// The toolkit's description of an input event ("pointer moved to (10, 20)").
std::string input_event_description(const gui::InputEvent& event);
// Start of the frame: logs this frame's pointer and focus events.
void test_input_log(const gui::Context& gui, const Env& env);

struct TestHookDeps {
  const Seams& seams;  // the engine's: the export and the fake export window run on them
  EditorWindowState& window;
};
// After the keyboard upkeep: the resize, export, export-window and transport hooks in order.
void run_test_hooks(const gui::Context& gui, EditorUiState& ui, const TestHookDeps& deps);

}  // namespace quenlo
