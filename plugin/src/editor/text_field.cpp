#include "editor/text_field.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "base/unicode_text.h"
#include "editor/panel_paint.h"
#include "input/field_filters.h"

namespace quenlo {
namespace {

constexpr size_t kCharLimit = 100;

// Lets the toolkit grow the std::string it edits.
int resize_text(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

}  // namespace

gui::Response wrapping_text_field(gui::Context& gui, std::string_view id, std::string& text,
                                  std::string_view hint, float font_size, int, bool char_limit,
                                  bool frame) {
  std::string label = "##" + std::string(id);
  std::string hint_text(hint);
  ImGui::PushFont(gui.font(font_size));
  if (!frame) {
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 3.0f));
  }
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  ImGui::InputTextWithHint(label.c_str(), hint_text.c_str(), text.data(), text.capacity() + 1,
                           ImGuiInputTextFlags_CallbackResize, resize_text, &text);
  if (!frame) {
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
  }
  ImGui::PopFont();
  record_last_item(gui, hint, gui::Sense::Click, true);
  if (win::has_line_break(text)) text = win::replace_line_breaks(text);
  if (char_limit && scalar_count(text) > kCharLimit) text = first_scalars(text, kCharLimit);
  gui::Response r;
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  r.rect = {{a.x, a.y}, {b.x, b.y}};
  r.id = ImGui::GetID(label.c_str());
  r.sense = gui::Sense::Click;
  r.hovered = ImGui::IsItemHovered();
  r.clicked = ImGui::IsItemClicked();
  return r;
}

}  // namespace quenlo
