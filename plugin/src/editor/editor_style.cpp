/*
 * Gives the editor its dark look by overwriting the current ImGui style: colours first through
 * apply_colors, then rounding, borders and spacing. The palette is held as gui::Color32 and
 * converted to ImGui's float colours on the way in. editor_build calls apply_editor_style at each
 * window opening; every value is assigned outright rather than scaled, so repeating it gives the
 * same result.
 */
#include "editor/editor_style.h"

#include <imgui.h>

#include "gui/panels.h"

namespace quenlo {
namespace {

// ImGui wants channels from 0 to 1, so a channel of 51 becomes 0.2.
ImVec4 color(gui::Color32 c) {
  return ImGui::ColorConvertU32ToFloat4(gui::to_painter_color(c));
}

// Replaces the colour's own alpha rather than multiplying it.
ImVec4 with_alpha(gui::Color32 c, float alpha) {
  ImVec4 v = color(c);
  v.w = alpha;
  return v;
}

constexpr gui::Color32 kText = gui::rgb(247, 244, 239);
constexpr gui::Color32 kWindowFill = gui::rgb(37, 37, 41);
constexpr gui::Color32 kNonInteractiveFill = gui::rgb(27, 27, 27);
constexpr gui::Color32 kNonInteractiveStroke = gui::rgb(60, 60, 60);
// The same shade as kWindowFill, and frames have no border, so a resting button on a popup shows
// only its label until it is hovered.
constexpr gui::Color32 kInactiveFill = gui::rgb(37, 37, 41);
constexpr gui::Color32 kHoveredFill = gui::rgb(70, 70, 70);
constexpr gui::Color32 kActiveFill = gui::rgb(55, 55, 55);
constexpr gui::Color32 kOpenWeakFill = gui::rgb(45, 45, 45);
constexpr gui::Color32 kSelection = gui::rgb(91, 91, 98);
constexpr gui::Color32 kSelectionStroke = gui::rgb(192, 222, 255);
constexpr gui::Color32 kExtremeBackground = gui::rgb(18, 18, 20);
constexpr gui::Color32 kHyperlink = gui::rgb(90, 170, 255);
// Matches the kPanelFill in editor_frame.h that draw_panels uses. Here it serves only as ChildBg.
constexpr gui::Color32 kPanelFill = gui::rgb(15, 15, 17);
constexpr gui::Color32 kScrollHandle = gui::rgb(106, 106, 114);

// Entries not assigned here keep the value the style already had.
void apply_colors(ImGuiStyle& style) {
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = color(kText);
  c[ImGuiCol_TextDisabled] = color(gui::rgb(140, 140, 140));
  c[ImGuiCol_WindowBg] = color(kWindowFill);
  // With alpha 0 a child area paints no background, so what lies behind it shows through.
  c[ImGuiCol_ChildBg] = with_alpha(kPanelFill, 0.0f);
  c[ImGuiCol_PopupBg] = color(kWindowFill);
  c[ImGuiCol_Border] = color(kNonInteractiveStroke);
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = color(kExtremeBackground);  // text fields
  c[ImGuiCol_FrameBgHovered] = color(kHoveredFill);
  c[ImGuiCol_FrameBgActive] = color(kActiveFill);
  c[ImGuiCol_Button] = color(kInactiveFill);
  c[ImGuiCol_ButtonHovered] = color(kHoveredFill);
  c[ImGuiCol_ButtonActive] = color(kActiveFill);
  c[ImGuiCol_Header] = color(kOpenWeakFill);
  c[ImGuiCol_HeaderHovered] = color(kHoveredFill);
  c[ImGuiCol_HeaderActive] = color(kActiveFill);
  c[ImGuiCol_Separator] = color(kNonInteractiveStroke);
  c[ImGuiCol_SeparatorHovered] = color(gui::rgb(150, 150, 150));
  c[ImGuiCol_SeparatorActive] = color(gui::rgb(255, 255, 255));
  c[ImGuiCol_CheckMark] = color(kText);
  c[ImGuiCol_SliderGrab] = color(kHoveredFill);
  c[ImGuiCol_SliderGrabActive] = color(kActiveFill);
  c[ImGuiCol_TextSelectedBg] = color(kSelection);
  c[ImGuiCol_NavHighlight] = color(kSelectionStroke);
  c[ImGuiCol_DragDropTarget] = color(kHyperlink);
  c[ImGuiCol_TitleBg] = color(kNonInteractiveFill);
  c[ImGuiCol_TitleBgActive] = color(kNonInteractiveFill);
  c[ImGuiCol_MenuBarBg] = color(kNonInteractiveFill);
  // Black at 96/255, about 38 percent, dims what is behind a modal window.
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 96.0f / 255.0f);
  // Scroll bars: no track, a handle that shows at 0.6 and 1.0 while hovered and dragged.
  c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
  // Rest and hover share 0.6, so the handle brightens only while it is dragged.
  c[ImGuiCol_ScrollbarGrab] = with_alpha(kScrollHandle, 0.6f);
  c[ImGuiCol_ScrollbarGrabHovered] = with_alpha(kScrollHandle, 0.6f);
  c[ImGuiCol_ScrollbarGrabActive] = with_alpha(kScrollHandle, 1.0f);
}

}  // namespace

// ImGui::GetStyle and GetIO act on the current ImGui context, so this window's context must be
// current before the call.
void apply_editor_style(gui::Context& gui) {
  gui.click_tolerance = kEditorClickTolerance;
  ImGuiStyle& style = ImGui::GetStyle();
  // Scroll bars: a 6-point bar with its 4-point inner margin, handles at least 12 long.
  style.ScrollbarSize = 10.0f;
  style.ScrollbarRounding = 3.0f;
  // ImGui applies this minimum to slider grabs as well as scroll handles.
  style.GrabMinSize = 12.0f;
  apply_colors(style);
  style.WindowRounding = 6.0f;
  style.WindowBorderSize = 1.0f;
  style.ChildRounding = 6.0f;
  style.PopupRounding = 6.0f;
  style.PopupBorderSize = 1.0f;
  style.FrameRounding = 2.0f;
  style.GrabRounding = 2.0f;
  style.FrameBorderSize = 0.0f;
  style.ItemSpacing = ImVec2(8.0f, 7.0f);
  // The vertical padding counts twice in a control's height: a 14-point font gives 14 + 2 * 5 =
  // 24.
  style.FramePadding = ImVec2(10.0f, 5.0f);
  style.WindowPadding = ImVec2(12.0f, 12.0f);
  style.DisplaySafeAreaPadding = ImVec2(3.0f, 3.0f);  // clip margin
  ImGui::GetIO().ConfigInputTextCursorBlink = true;
}

}  // namespace quenlo
