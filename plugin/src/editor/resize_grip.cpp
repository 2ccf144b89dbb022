/*
 * Turns a drag in the window's corner into a requested size and paints the grip. Each frame places
 * the grip from the current screen size, derives the wanted size from the pointer, and stores it
 * only when it differs from the window's size.
 */
#include "editor/resize_grip.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "gui/interact.h"
#include "gui/panels.h"

namespace quenlo {
namespace {

constexpr gui::Color32 kGripActive = gui::rgb(247, 244, 239);
constexpr gui::Color32 kGripIdle = gui::rgb(106, 106, 114);

// Clamping comes before the conversion, so a negative pointer position never reaches the unsigned
// type.
uint32_t clamped(float v, uint32_t lo, uint32_t hi) {
  return static_cast<uint32_t>(
      std::lround(std::clamp(v, static_cast<float>(lo), static_cast<float>(hi))));
}

}  // namespace

WindowSize grip_size(gui::Vec2 pointer) {
  // Nine points is half the grip, so holding its centre asks for no change: in a window 800 wide
  // the grip starts at 782, its centre is 791, and 791 + 9 = 800.
  return {clamped(pointer.x + 9.0f, kMinWindowSize.width, kMaxWindowSize.width),
          clamped(pointer.y + 9.0f, kMinWindowSize.height, kMaxWindowSize.height)};
}

void resize_grip(gui::Context& gui, EditorWindowState& window) {
  gui::Vec2 screen = gui.screen_size();
  gui::Vec2 at{screen.x - kGripSize, screen.y - kGripSize};
  gui::floating_area(gui, "resize_grip", at, {kGripSize, kGripSize}, [&] {
    gui::Response r =
        gui::interact(gui, "Drag to resize", gui::rect_from_size(at, {kGripSize, kGripSize}),
                      gui::Sense::ClickAndDrag);
    // The pressed state keeps the grip lit when the pointer runs ahead of it during a drag.
    bool active = r.hovered || r.pointer_down_on;
    if (active) gui.set_cursor(gui::Cursor::ResizeNwSe);
    if (r.pointer_down_on && r.interact_pointer_pos) {
      WindowSize wanted = grip_size(*r.interact_pointer_pos);
      if (wanted != window.size()) window.set_requested_size(wanted);
    }
    ImDrawList* painter = ImGui::GetWindowDrawList();
    ImU32 color = gui::to_painter_color(active ? kGripActive : kGripIdle);
    float right = r.rect.max.x - 3.0f, bottom = r.rect.max.y - 3.0f;
    for (float d : {4.0f, 8.0f, 12.0f})
      painter->AddLine(ImVec2(right, bottom - d), ImVec2(right - d, bottom), color, 1.2f);
    gui::tooltip_on_hover(r, "Drag to resize");
  });
}

}  // namespace quenlo
