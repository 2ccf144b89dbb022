#pragma once
// The editor's own controls, drawn on the toolkit instead of its stock look. Each places its
// area in the layout, paints it and answers the toolkit's response for that area; each records
// its label and rectangle, so tests find it as a person would.
#include <optional>
#include <string_view>
#include <utility>

#include "gui/context.h"
#include "platform/env.h"

namespace quenlo {

// Colours of the widgets (sRGB; the translucent whites premultiplied, as laid over the window).
namespace look {
inline constexpr gui::Color32 kText = gui::rgb(247, 244, 239);
inline constexpr gui::Color32 kDimText = gui::rgb(194, 194, 193);
inline constexpr gui::Color32 kGrey = gui::rgb(106, 106, 114);
inline constexpr gui::Color32 kButtonFill = gui::rgb(37, 37, 41);
inline constexpr gui::Color32 kOffTrack = gui::rgb(66, 66, 73);
inline constexpr gui::Color32 kAccent = gui::rgb(232, 47, 154);
inline constexpr gui::Color32 kLightButtonText = gui::rgb(16, 16, 18);
inline constexpr gui::Color32 kDisabledDisc = gui::rgb(42, 42, 46);
inline constexpr gui::Color32 kWhite8{50, 50, 50, 8};
inline constexpr gui::Color32 kWhite14{66, 66, 66, 14};
inline constexpr gui::Color32 kWhite18{75, 75, 75, 18};
inline constexpr gui::Color32 kWhite24{86, 86, 86, 24};
inline constexpr gui::Color32 kWhite30{96, 96, 96, 30};
inline constexpr gui::Color32 kWhite38{108, 108, 108, 38};
}  // namespace look

// Paints a text of `size` points centred at `centre`.
void centred_text(gui::Context& gui, std::string_view text, float size, gui::Vec2 centre,
                  gui::Color32 color);
// A round 30 x 30 button with one glyph; the hover text is its tooltip and its label.
gui::Response icon_button(gui::Context& gui, std::string_view glyph, std::string_view hover_text,
                          bool enabled, bool active);
// Text that underlines itself under the pointer.
gui::Response link_button(gui::Context& gui, std::string_view text);
// The toolkit's button in dark text on a light, fully rounded fill.
gui::Response light_button(gui::Context& gui, std::string_view text);
// A 40 x 22 switch; a click inverts the flag. `label` names it in the widget record.
bool toggle_switch(gui::Context& gui, bool& flag, std::string_view label);
// A 64 x 22 pill of a take's actions: "import" shows the import icon, other labels their text; a
// busy pill shows a spinner and senses nothing.
gui::Response take_pill(gui::Context& gui, std::string_view label, std::string_view hover_text,
                        bool draggable, bool busy);
// A three-quarter arc turning at 6 radians per second; asks for the next frame at once.
void spinner(gui::Context& gui, gui::Color32 color, gui::Vec2 centre, float radius);
// The round 46 x 46 Create button.
gui::Response create_disc_button(gui::Context& gui, bool enabled);

// The drag of a volume fader or a settings slider, by the pointer's travel from where it went
// down (a tenth of the speed, in fine steps, while Shift is held).
struct FaderSettings {
  bool jump_to_click = false;
  float track_start_x = 0.0f;
  float track_end_x = 0.0f;
  float value = 0.0f;
  float minimum = 0.0f;
  float maximum = 1.0f;
  float step = 0.01f;
  float fine_step = 0.001f;
  float double_click_value = 0.0f;
  // The environment whose test hook (LYVO_QUENLO_TEST_LOG_FADER, with the data folder set) logs
  // each drag into its data folder; none: drags are not logged.
  const Env* log_env = nullptr;
};
struct FaderDragState {
  float anchor_value = 0.0f;
  float anchor_x = 0.0f;
  bool fine = false;
};
struct FaderPointer {
  bool double_clicked = false;
  bool down_on_fader = false;
  std::optional<float> x;
  bool shift = false;
};
// The drag rule on its own: updates the state and answers (changed, new value).
std::pair<bool, float> fader_logic(std::optional<FaderDragState>& state,
                                   const FaderPointer& pointer, const FaderSettings& settings);
// fader_logic with the state kept in the toolkit's memory under the response's id.
std::pair<bool, float> fader_drag(gui::Context& gui, const gui::Response& response,
                                  const FaderSettings& settings);

// Whether a drag on the response began or ended in this pass, from the last pass's state kept
// in the toolkit's memory; call once per pass for each area that senses drags.
struct DragEdges {
  bool started = false;
  bool stopped = false;
};
DragEdges drag_edges(const gui::Response& response);

// Where along the response's width the pointer is (while held, else while hovering), 0..1.
std::optional<float> pointer_fraction(const gui::Response& response);

}  // namespace quenlo
