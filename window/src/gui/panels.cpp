/*
 * Lays the window out as borderless ImGui windows that share one shrinking rectangle, the
 * context's panel space. Docked panels cut a strip off its top or bottom, and the central panel
 * takes the remainder and leaves it empty, so the order of calls decides the layout. A docked
 * panel is drawn at the height remembered under its id, measured while its contents run, and
 * another pass is requested when the two differ. Floating areas and tooltips leave the panel space
 * alone.
 */
#include "gui/panels.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace quenlo::gui {
namespace {

constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus |
    ImGuiWindowFlags_NoFocusOnAppearing;

// Runs `contents` in a borderless window at `rect`; answers the height its contents took.
float panel_window(std::string_view id, RectF rect, const Frame& frame, ImGuiWindowFlags flags,
                   const std::function<void()>& contents) {
  ImGui::SetNextWindowPos(ImVec2(rect.min.x, rect.min.y));
  ImGui::SetNextWindowSize(ImVec2(rect.width(), rect.height()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(frame.inner_margin, frame.inner_margin));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // ImGui's default minimum size would otherwise stretch very thin panels beyond `rect`.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_painter_color(frame.fill));
  std::string name = "##" + std::string(id);
  ImGui::Begin(name.c_str(), nullptr, flags);
  // Begin has already used these values. Popping them before `contents` runs keeps nested windows
  // from inheriting them, and the count must match the four pushes above.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(4);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (contents) contents();
  // The start position already lies inside the padding, so this extent leaves both margins out and
  // `docked` adds them back.
  float used = window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y;
  ImGui::End();
  return std::max(used, 0.0f);
}

// The separator on a docked panel's inner edge, drawn unclipped by the panel's padding.
void separator(std::string_view id, float y, float x0, float x1) {
  std::string name = "##" + std::string(id);
  // The panel's window has ended by now, so it is looked up again; the name must be built exactly
  // as in `panel_window`.
  ImGuiWindow* window = ImGui::FindWindowByName(name.c_str());
  if (window == nullptr) return;
  ImDrawList* dl = window->DrawList;
  dl->PushClipRect(window->Pos,
                   ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y));
  dl->AddLine(ImVec2(x0, y), ImVec2(x1, y), to_painter_color(kPanelSeparator), 1.0f);
  dl->PopClipRect();
}

RectF docked(Context& gui, std::string_view id, const Frame& frame,
             const std::function<void()>& contents, bool top) {
  RectF& space = gui.panel_space();
  Vec2& remembered = gui.remembered_size(id);
  // A panel without a remembered height starts as a strip of its two margins: a margin of 8 gives
  // 16.
  float height = remembered.y > 0.0f ? remembered.y : 2.0f * frame.inner_margin;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp doesn't
  // allow.
  height = std::clamp(height, 0.0f, std::max(space.height(), 0.0f));
  RectF rect = top ? RectF{space.min, {space.max.x, space.min.y + height}}
                   : RectF{{space.min.x, space.max.y - height}, space.max};
  float used = panel_window(id, rect, frame, kPanelFlags | ImGuiWindowFlags_NoScrollbar, contents);
  // With a margin of 8, contents 23.4 high give 39.4, rounded to 39. A first pass drawn at 16
  // therefore asks for another, which starts at 39 and settles if the contents measure the same.
  float wanted = std::round(used + 2.0f * frame.inner_margin);
  if (std::fabs(wanted - height) > 0.5f) gui.request_repaint();  // the next pass fits it
  remembered.y = wanted;
  // ImGui centres 1-point lines on the pixel row below an integer y.
  separator(id, top ? rect.max.y - 1.0f : rect.min.y, rect.min.x, rect.max.x);
  // Panels placed later see only what is left: a space from 0 to 600 becomes 39 to 600 after a top
  // panel 39 high.
  if (top)
    space.min.y = rect.max.y;
  else
    space.max.y = rect.min.y;
  return rect;
}

}  // namespace

RectF top_panel(Context& gui, std::string_view id, const Frame& frame,
                const std::function<void()>& contents) {
  return docked(gui, id, frame, contents, true);
}

RectF bottom_panel(Context& gui, std::string_view id, const Frame& frame,
                   const std::function<void()>& contents) {
  return docked(gui, id, frame, contents, false);
}

RectF central_panel(Context& gui, std::string_view id, const Frame& frame,
                    const std::function<void()>& contents) {
  RectF rect = gui.panel_space();
  if (rect.height() < 0.0f) rect.max.y = rect.min.y;
  panel_window(id, rect, frame, kPanelFlags, contents);
  // The space collapses to the bottom right corner, so a docked panel placed after this one would
  // get no height.
  gui.panel_space() = RectF{rect.max, rect.max};
  return rect;
}

void floating_area(Context&, std::string_view id, Vec2 pos, Vec2 size,
                   const std::function<void()>& contents) {
  ImGui::SetNextWindowPos(ImVec2(pos.x, pos.y));
  ImGui::SetNextWindowSize(ImVec2(size.x, size.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0.0f, 0.0f));
  std::string name = "##" + std::string(id);
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::PopStyleVar(3);
  // This runs on each call, so of several areas the one placed last ends up on top.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());  // areas lie above the panels
  if (contents) contents();
  ImGui::End();
}

void tooltip_on_hover(const Response& response, std::string_view text) {
  if (!response.hovered || text.empty()) return;
  ImGui::BeginTooltip();
  // Long hover texts wrap so the tooltip fits inside the window instead of running off its edge.
  constexpr float kWidest = 360.0f, kEdges = 24.0f;
  // A display 300 wide wraps at 276 and one 1000 wide at 360; the floor of 40 keeps a usable width
  // on tiny displays.
  ImGui::PushTextWrapPos(std::max(40.0f, std::min(kWidest, ImGui::GetIO().DisplaySize.x - kEdges)));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

unsigned to_painter_color(Color32 c) {
  // This also keeps the divisions below from dividing by zero.
  if (c.a == 0) return IM_COL32(0, 0, 0, 0);
  int top = std::max({c.r, c.g, c.b});
  // Channels of 40 at alpha 20 take this path: each becomes (40 * 255 + 20) / 40 = 255, and the
  // alpha becomes 40.
  if (top > c.a) {
    auto up = [top](uint8_t v) { return static_cast<unsigned>((v * 255 + top / 2) / top); };
    return IM_COL32(up(c.r), up(c.g), up(c.b), static_cast<unsigned>(top));
  }
  // Divides the alpha back out of the channels. Adding half the divisor rounds to nearest: 64 at
  // alpha 128 gives (16320 + 64) / 128 = 128, while at alpha 255 a channel keeps its value.
  auto un = [&](uint8_t v) {
    return static_cast<unsigned>(std::min(255, (v * 255 + c.a / 2) / c.a));
  };
  return IM_COL32(un(c.r), un(c.g), un(c.b), c.a);
}

}  // namespace quenlo::gui
