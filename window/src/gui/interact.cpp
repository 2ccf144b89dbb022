/*
 * Turns ImGui's layout cursor and button state into rectangles and responses. `allocate` moves the
 * layout on and yields the rectangle that `interact` then registers with ImGui and records by
 * label. From there, areas that sense no clicks get a plain hover test, and the others go through
 * ImGui's button logic, where one tolerance test separates clicks from drags.
 */
#include "gui/interact.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>

namespace quenlo::gui {

RectF allocate(Vec2 size) {
  ImVec2 at = ImGui::GetCursorScreenPos();
  ImRect bb(at, ImVec2(at.x + size.x, at.y + size.y));
  ImGui::ItemSize(bb);
  return RectF{{bb.Min.x, bb.Min.y}, {bb.Max.x, bb.Max.y}};
}

namespace {

bool within_click_tolerance(const Context& gui, PointerButton button) {
  const ImGuiIO& io = ImGui::GetIO();
  // ImGui keeps the largest distance since the press, squared, so a pointer that strays and comes
  // back still counts as moved.
  float moved = std::sqrt(io.MouseDragMaxDistanceSqr[static_cast<int>(button)]);
  return gui.held_for_s(button) <= gui.click_tolerance.max_duration_s &&
         moved <= gui.click_tolerance.max_distance;
}

}  // namespace

Response interact(Context& gui, std::string_view label, RectF rect, Sense sense, bool enabled) {
  ImGuiID id = ImGui::GetID(label.data(), label.data() + label.size());
  ImRect bb(ImVec2(rect.min.x, rect.min.y), ImVec2(rect.max.x, rect.max.y));
  bool senses_clicks = enabled && sense != Sense::Hover;
  // Disabled and hover-only areas are added with id 0, which keeps ImGui from treating them as
  // interactive.
  ImGui::ItemAdd(bb, senses_clicks ? id : 0);
  gui.widgets().add(WidgetEntry{std::string(label), rect, sense, enabled});

  Response r;
  r.rect = rect;
  r.id = id;
  r.sense = sense;
  r.enabled = enabled;
  const ImGuiIO& io = ImGui::GetIO();
  if (!senses_clicks) {
    r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  } else {
    bool hovered = false, held = false;
    bool released_on =
        ImGui::ButtonBehavior(bb, id, &hovered, &held,
                              static_cast<int>(ImGuiButtonFlags_PressedOnClickRelease) |
                                  static_cast<int>(ImGuiButtonFlags_MouseButtonLeft));
    r.hovered = hovered;
    r.pointer_down_on = held;
    r.clicked = released_on && within_click_tolerance(gui, PointerButton::Primary);
    r.double_clicked = hovered && io.MouseDoubleClicked[0];
    // Exceeding either limit is enough, so a press held still turns into a drag once it outlasts
    // the time limit.
    r.dragged = held && sense == Sense::ClickAndDrag &&
                !within_click_tolerance(gui, PointerButton::Primary);
    if (r.dragged) r.drag_delta = Vec2{io.MouseDelta.x, io.MouseDelta.y};
    if (held || released_on) r.interact_pointer_pos = Vec2{io.MousePos.x, io.MousePos.y};
    if (hovered) gui.set_cursor(Cursor::PointingHand);
  }
  if (r.hovered && ImGui::IsMousePosValid()) r.hover_pos = Vec2{io.MousePos.x, io.MousePos.y};
  return r;
}

}  // namespace quenlo::gui
