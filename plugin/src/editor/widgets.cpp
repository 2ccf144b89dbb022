/*
 * Paints the editor's controls into the current ImGui window and reads their input. A control
 * first reserves its area through allocate_and_interact and then paints from the rectangle and
 * hover state that come back, so the drawn shape and the reacting area agree. A fader takes two
 * steps: fader_drag collects the pointer and the anchor stored in an earlier pass, and fader_logic
 * works out the new value from those alone. That anchor, like the last drag flag of drag_edges,
 * sits in the window's ImGui storage under the response's id, so both need the same window and id
 * from pass to pass.
 */
#include "editor/widgets.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <string>

#include "base/log.h"
#include "gui/interact.h"
#include "gui/panels.h"
#include "look/painting.h"
#include "platform/env.h"

namespace quenlo {
namespace {

ImU32 col(gui::Color32 c) {
  return gui::to_painter_color(c);
}

ImVec2 v(gui::Vec2 p) {
  return ImVec2(p.x, p.y);
}

// The list belongs to the window being built at this moment, so it is fetched for each use and not
// kept.
ImDrawList* painter() {
  return ImGui::GetWindowDrawList();
}

void line(gui::Vec2 a, gui::Vec2 b, gui::Color32 color, float width) {
  painter()->AddLine(v(a), v(b), col(color), width);
}

// The import icon around the centre: an arrow down into a tray.
void import_icon(gui::Vec2 c, gui::Color32 color) {
  constexpr float w = 1.4f;
  line({c.x, c.y - 6}, {c.x, c.y + 1.5f}, color, w);
  line({c.x - 3, c.y - 1.5f}, {c.x, c.y + 1.5f}, color, w);
  line({c.x + 3, c.y - 1.5f}, {c.x, c.y + 1.5f}, color, w);
  // The points run down the left side, along the bottom and up the right side. Without the closed
  // flag the top stays open for the arrow.
  ImVec2 tray[] = {ImVec2(c.x - 5.5f, c.y + 0.5f), ImVec2(c.x - 5.5f, c.y + 5),
                   ImVec2(c.x + 5.5f, c.y + 5), ImVec2(c.x + 5.5f, c.y + 0.5f)};
  painter()->AddPolyline(tray, 4, col(color), ImDrawFlags_None, w);
}

// The note with a plus of the Create button.
void create_icon(gui::Vec2 c, gui::Color32 color) {
  painter()->AddCircleFilled(ImVec2(c.x - 4, c.y + 5), 3.2f, col(color), 16);
  line({c.x - 1.2f, c.y + 5}, {c.x - 1.2f, c.y - 6}, color, 1.8f);
  line({c.x - 1.2f, c.y - 6}, {c.x + 3, c.y - 4}, color, 1.8f);
  line({c.x + 3, c.y + 1}, {c.x + 9, c.y + 1}, color, 1.4f);
  line({c.x + 6, c.y - 2}, {c.x + 6, c.y + 4}, color, 1.4f);
}

// Both variables must be present; their values are not looked at. A null environment answers
// false, which fader_drag relies on before it dereferences the pointer.
bool fader_logging_on(const Env* env) {
  return env != nullptr && env->get(DATA_DIR_VAR).has_value() &&
         env->get("LYVO_QUENLO_TEST_LOG_FADER").has_value();
}

}  // namespace

void centred_text(gui::Context& gui, std::string_view text, float size, gui::Vec2 centre,
                  gui::Color32 color) {
  ImFont* font = gui.font(size);
  if (font == nullptr) return;
  ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  // Rounding puts the text on whole pixels, which keeps the glyphs sharp: a centre at 50 with a
  // text 21 wide starts at 39.5 and is drawn from 40.
  ImVec2 at(std::round(centre.x - extent.x / 2), std::round(centre.y - extent.y / 2));
  painter()->AddText(font, size, at, col(color), text.data(), text.data() + text.size());
}

gui::Response icon_button(gui::Context& gui, std::string_view glyph, std::string_view hover_text,
                          bool enabled, bool active) {
  // Without a hover text the glyph itself becomes the label. A disabled button still senses
  // hovering.
  gui::Response r =
      gui::allocate_and_interact(gui, hover_text.empty() ? glyph : hover_text, {30, 30},
                                 enabled ? gui::Sense::Click : gui::Sense::Hover, enabled);
  gui::Vec2 c = r.rect.center();
  // The active fill wins over the hover fill, so an active button looks the same under the
  // pointer.
  if (active)
    painter()->AddCircleFilled(v(c), 15.0f, col(look::kButtonFill), 32);
  else if (r.hovered && enabled)
    painter()->AddCircleFilled(v(c), 15.0f, col(look::kWhite14), 32);
  centred_text(gui, glyph, 14.0f, c, enabled ? look::kText : look::kGrey);
  gui::tooltip_on_hover(r, hover_text);
  return r;
}

gui::Response link_button(gui::Context& gui, std::string_view text) {
  ImFont* font = gui.font(gui::kBodyFontSize);
  float size = gui::kBodyFontSize;
  ImVec2 extent = font != nullptr ? font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(),
                                                        text.data() + text.size())
                                  : ImVec2(0, 0);
  // The extra 8 leaves a margin of 4 on each side, which the text position below must match.
  // Without a font the extent is zero and an 8 x 8 area remains.
  gui::Response r =
      gui::allocate_and_interact(gui, text, {extent.x + 8, extent.y + 8}, gui::Sense::Click);
  ImVec2 at(r.rect.min.x + 4, r.rect.min.y + 4);
  if (font != nullptr)
    painter()->AddText(font, size, at, col(r.hovered ? look::kText : look::kDimText), text.data(),
                       text.data() + text.size());
  if (r.hovered) {
    float y = at.y + extent.y + 0.5f;
    line({at.x, y}, {at.x + extent.x, y}, look::kText, 1.0f);
    gui.set_cursor(gui::Cursor::PointingHand);
  }
  return r;
}

gui::Response light_button(gui::Context& gui, std::string_view text) {
  ImFont* font = gui.font(gui::kBodyFontSize);
  ImVec2 pad = ImGui::GetStyle().FramePadding;
  ImVec2 extent = font != nullptr ? font->CalcTextSizeA(gui::kBodyFontSize, FLT_MAX, 0.0f,
                                                        text.data(), text.data() + text.size())
                                  : ImVec2(0, 0);
  gui::Response r = gui::allocate_and_interact(
      gui, text, {extent.x + 2 * pad.x, extent.y + 2 * pad.y}, gui::Sense::Click);
  painter()->AddRectFilled(v(r.rect.min), v(r.rect.max), col(look::kText), 14.0f);
  centred_text(gui, text, gui::kBodyFontSize, r.rect.center(), look::kLightButtonText);
  return r;
}

bool toggle_switch(gui::Context& gui, bool& flag, std::string_view label) {
  gui::Response r = gui::allocate_and_interact(gui, label, {40, 22}, gui::Sense::Click);
  // The flag flips before anything is painted, so the switch shows its new position in the same
  // pass as the click.
  if (r.clicked) flag = !flag;
  painter()->AddRectFilled(v(r.rect.min), v(r.rect.max),
                           col(flag ? look::kAccent : look::kOffTrack), 11.0f);
  float cy = r.rect.center().y;
  // 11 is half the height of 22, so the knob sits in the centre of the rounded end: in a 40 wide
  // switch at 11 when off and at 29 when on. Its radius of 8 leaves a rim of 3.
  float cx = flag ? r.rect.max.x - 11 : r.rect.min.x + 11;
  painter()->AddCircleFilled(ImVec2(cx, cy), 8.0f, IM_COL32_WHITE, 24);
  return r.clicked;
}

gui::Response take_pill(gui::Context& gui, std::string_view label, std::string_view hover_text,
                        bool draggable, bool busy) {
  gui::Sense sense =
      busy ? gui::Sense::Hover : (draggable ? gui::Sense::ClickAndDrag : gui::Sense::Click);
  gui::Response r = gui::allocate_and_interact(gui, label, {64, 22}, sense, !busy);
  bool hovered = r.hovered && !busy;
  gui::Color32 fill = draggable ? (hovered ? look::kWhite38 : look::kWhite24)
                                : (hovered ? look::kWhite18 : look::kWhite8);
  painter()->AddRectFilled(v(r.rect.min), v(r.rect.max), col(fill), 11.0f);
  if (!draggable)
    painter()->AddRect(v(r.rect.min), v(r.rect.max), col(look::kWhite30), 11.0f, 0, 1.0f);
  gui::Color32 content = draggable ? look::kText : look::kDimText;
  gui::Vec2 c = r.rect.center();
  // Busy is tested first, so an import pill that is working shows the spinner in place of its
  // icon.
  if (busy)
    spinner(gui, content, c, 5.5f);
  else if (label == "import")
    import_icon(c, content);
  else
    centred_text(gui, label, 11.0f, c, content);
  if (draggable && hovered) gui.set_cursor(gui::Cursor::Grab);
  gui::tooltip_on_hover(r, hover_text);
  return r;
}

void spinner(gui::Context& gui, gui::Color32 color, gui::Vec2 c, float radius) {
  constexpr float kTurn = 1.5f * std::numbers::pi_v<float>;
  float a0 = static_cast<float>(6.0 * gui.input_time());
  // 21 points make 20 segments. The last index gives 20 / 20 of kTurn, so the arc ends exactly 270
  // degrees after it starts.
  ImVec2 points[21];
  for (int i = 0; i < 21; ++i) {
    float a = a0 + static_cast<float>(i) / 20.0f * kTurn;
    points[i] = ImVec2(c.x + radius * std::cos(a), c.y + radius * std::sin(a));
  }
  painter()->AddPolyline(points, 21, col(color), ImDrawFlags_None, 1.6f);
  // Without this request the arc would stand still until something else caused a frame. The
  // requests end once the spinner is no longer drawn.
  gui.request_animation_frame();
}

gui::Response create_disc_button(gui::Context& gui, bool enabled) {
  gui::Response r = gui::allocate_and_interact(
      gui, "Create", {46, 46}, enabled ? gui::Sense::Click : gui::Sense::Hover, enabled);
  gui::Vec2 c = r.rect.center();
  if (enabled) {
    gradient_disc(painter(), r.rect, r.hovered ? 1.0f : 0.95f);
    create_icon(c, gui::rgb(255, 255, 255));
  } else {
    painter()->AddCircleFilled(v(c), 23.0f, col(look::kDisabledDisc), 48);
    create_icon(c, look::kGrey);
  }
  return r;
}

std::pair<bool, float> fader_logic(std::optional<FaderDragState>& state, const FaderPointer& p,
                                   const FaderSettings& s) {
  // A double click goes before any drag and drops the anchor. It reports a change even when the
  // value already equals the double-click value.
  if (p.double_clicked) {
    state.reset();
    return {true, s.double_click_value};
  }
  // Letting go, or having no pointer position, ends the drag and leaves the value as it is.
  if (!p.down_on_fader || !p.x) {
    state.reset();
    return {false, s.value};
  }
  float x = *p.x;
  bool fine = p.shift;
  // The lower bound of 1 keeps the divisions below defined for a track of no width.
  float width = std::max(s.track_end_x - s.track_start_x, 1.0f);
  if (!state) {
    float anchor = s.value;
    // With jump_to_click the drag starts from the value under the pointer: on a track from 100 to
    // 300 with a range of 0..1, pressing at 150 anchors at 0.25. With Shift held it starts from
    // the current value, so a fine drag does not begin with a leap.
    if (s.jump_to_click && !fine)
      anchor = s.minimum +
               std::clamp((x - s.track_start_x) / width, 0.0f, 1.0f) * (s.maximum - s.minimum);
    state = FaderDragState{anchor, x, fine};
  } else if (state->fine != fine) {
    // Keeping the old anchor would rescale the travel already made. Anchored at 0.5 and moved by
    // 0.2 to 0.7, the value would fall back to 0.52 as soon as Shift went down.
    state = FaderDragState{s.value, x, fine};  // Shift pressed or let go: go on from here
  }
  float step = fine ? s.fine_step : s.step;
  float speed = fine ? 0.1f : 1.0f;
  // The travel is measured from the anchor and not from the last pass, so rounding does not add up
  // over a long drag.
  float delta = (s.maximum - s.minimum) * ((x - state->anchor_x) / width) * speed;
  // The two modes snap differently. With a step of 0.01, an anchor of 0.333 and a delta of 0.024,
  // jump_to_click rounds the sum to the grid and gives 0.36; the other mode rounds only the travel
  // and gives 0.353, keeping the starting offset.
  float next = s.jump_to_click ? std::round((state->anchor_value + delta) / step) * step
                               : state->anchor_value + std::round(delta / step) * step;
  next = std::clamp(next, s.minimum, s.maximum);
  // A quarter of the step is the threshold, 0.0025 for a step of 0.01, so float noise does not
  // count as a change.
  return {std::fabs(next - s.value) > step / 4.0f, next};
}

std::pair<bool, float> fader_drag(gui::Context&, const gui::Response& response,
                                  const FaderSettings& settings) {
  // The state lives in the toolkit's memory as three values: 0 / 1 / 2 for none / anchored /
  // anchored in fine mode, the anchor value and the anchor x.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // The response's id seeds each hash, which keeps the entries of different faders apart.
  ImGuiID mode_key = ImHashStr("fader-drag-mode", 0, response.id);
  ImGuiID value_key = ImHashStr("fader-drag-value", 0, response.id);
  ImGuiID x_key = ImHashStr("fader-drag-x", 0, response.id);
  std::optional<FaderDragState> state;
  // A fader with no entry yet reads as mode 0 and so starts without an anchor.
  if (int mode = storage->GetInt(mode_key, 0); mode != 0)
    state = FaderDragState{storage->GetFloat(value_key), storage->GetFloat(x_key), mode == 2};
  FaderPointer pointer;
  pointer.double_clicked = response.double_clicked;
  pointer.down_on_fader = response.pointer_down_on;
  if (response.interact_pointer_pos) pointer.x = response.interact_pointer_pos->x;
  pointer.shift = ImGui::GetIO().KeyShift;
  auto result = fader_logic(state, pointer, settings);
  // The mode is written in every pass, so a finished drag is cleared. The old anchor numbers may
  // stay behind, since they are read only when the mode is not 0.
  storage->SetInt(mode_key, state ? (state->fine ? 2 : 1) : 0);
  if (state) {
    storage->SetFloat(value_key, state->anchor_value);
    storage->SetFloat(x_key, state->anchor_x);
  }
  if (pointer.down_on_fader && pointer.x && fader_logging_on(settings.log_env))
    log_line(*settings.log_env,
             fmt::format("fader: x={:.1f} (track {:.1f}..{:.1f}) value {:.3f} -> {:.3f}{}",
                         *pointer.x, settings.track_start_x, settings.track_end_x, settings.value,
                         result.second, pointer.shift ? " fine" : ""));
  return result;
}

DragEdges drag_edges(const gui::Response& response) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  ImGuiID key = ImHashStr("drag-edges", 0, response.id);
  // The old flag must be read before the new one replaces it. For passes with dragged false, true,
  // true, false, started comes in the second and stopped in the fourth; a second call within one
  // pass would find no edge.
  bool was = storage->GetBool(key, false);
  storage->SetBool(key, response.dragged);
  return {response.dragged && !was, was && !response.dragged};
}

std::optional<float> pointer_fraction(const gui::Response& response) {
  std::optional<float> x;
  // The held position comes first, so a drag that leaves the area still counts and is clamped:
  // with an area from 100 to 300, x = 350 gives 1.
  if (response.interact_pointer_pos)
    x = response.interact_pointer_pos->x;
  else if (response.hovered && response.hover_pos)
    x = response.hover_pos->x;
  if (!x) return std::nullopt;
  return std::clamp((*x - response.rect.min.x) / std::max(response.rect.width(), 1.0f), 0.0f, 1.0f);
}

}  // namespace quenlo
