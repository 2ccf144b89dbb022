/*
 * Draws the settings card and stores what was changed in it. settings_panel works on its own copy
 * of the settings: settings_contents stacks the rows, a row writes to that copy and answers
 * whether it did, and the answers are or-ed together. When one of them is true, the engine lock is
 * taken, the panel's fields are copied over and the settings are saved. The switch, slider and
 * header rows place their parts by screen position, then return to their start and lay out one
 * full-size dummy.
 */
#include "editor/settings_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "editor/panel_paint.h"
#include "editor/panel_rules.h"
#include "editor/widgets.h"
#include "engine/engine_deps.h"
#include "gui/interact.h"
#include "gui/panels.h"

namespace quenlo {
namespace {

constexpr const char* kSliderHover = "Drag (Shift for fine steps); double-click to reset";

void block(gui::Context& gui, const std::function<void()>& contents) {
  card(gui, 8.0f, look::kInnerFill, 10.0f, std::nullopt, contents);
}

// A row with a label on the left and, at its right end, "On" or "Off" with the switch left of it.
bool switch_row(gui::Context& gui, std::string_view label, std::string_view hover, bool& flag) {
  // The row is 22 points high. Texts are centred in it by hand: a text 14 points high starts (22 -
  // 14) / 2 = 4 points down.
  ImVec2 start = ImGui::GetCursorScreenPos();
  float w = ImGui::GetContentRegionAvail().x;
  gui::Vec2 e = text_extent(gui, label, 13.0f);
  gui::Response text = gui::interact(
      gui, label, gui::rect_from_size({start.x, start.y + (22 - e.y) / 2}, e), gui::Sense::Hover);
  paint_text(gui, label, 13.0f, text.rect.min, look::kText);
  gui::tooltip_on_hover(text, hover);
  // Read before the switch is handled, so a click shows its new word one frame later.
  std::string_view state = flag ? "On" : "Off";
  gui::Vec2 se = text_extent(gui, state, 13.0f);
  float right = start.x + w;
  paint_text(gui, state, 13.0f, {right - se.x, start.y + (22 - se.y) / 2}, look::kDimText);
  // Counts back from the right edge: the state text, an 8 point gap, then 40 points for the
  // switch. As "On" and "Off" differ in width, the switch shifts a little when it flips.
  ImGui::SetCursorScreenPos(ImVec2(right - se.x - 8.0f - 40.0f, start.y));
  std::string switch_label = std::string(label) + " switch";
  bool changed = toggle_switch(gui, flag, switch_label);
  // Back to the start, so the dummy covers the whole row and the next item lands below it,
  // whatever the absolute placements above did to the cursor.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(w, 22));
  return changed;
}

void paint_slider(gui::RectF area, float value) {
  ImDrawList* p = ImGui::GetWindowDrawList();
  // 21 ticks with 20 gaps, so one gap stands for 5 percent.
  for (int i = 0; i <= 20; ++i) {
    float x = area.min.x + static_cast<float>(i) * area.width() / 20.0f;
    p->AddLine(ImVec2(x, area.min.y + 5), ImVec2(x, area.max.y - 5),
               gui::to_painter_color(look::kOffTrack), 2.0f);
  }
  // Clamped for drawing only: a stored value outside 0 to 1 keeps the knob on the track and is
  // itself left as it is.
  float x = area.min.x + area.width() * std::clamp(value, 0.0f, 1.0f);
  float cy = area.center().y;
  p->AddRectFilled(ImVec2(x - 4.5f, cy - 12), ImVec2(x + 4.5f, cy + 12),
                   gui::to_painter_color(look::kAccent), 5.0f);
}

bool slider_row(gui::Context& gui, const SliderRow& row, float& value) {
  ImVec2 start = ImGui::GetCursorScreenPos();
  float w = ImGui::GetContentRegionAvail().x;
  float gap = ImGui::GetStyle().ItemSpacing.x;
  gui::Vec2 e = text_extent(gui, row.label, 13.0f);
  paint_text(gui, row.label, 13.0f, {start.x, start.y + (24 - e.y) / 2}, look::kText);
  float left = start.x + 110 + gap;
  // The track takes what the label column and the 54 points at the right leave. With a row 400
  // wide and a gap of 8, left is 118 and width is 400 - 118 - 54 = 228. In a narrow window it
  // stays at 60 and may run past the row's end.
  float width = std::max(start.x + w - left - 54.0f, 60.0f);
  gui::Response r = gui::interact(gui, row.label, {{left, start.y}, {left + width, start.y + 24}},
                                  gui::Sense::ClickAndDrag);
  FaderSettings fader;
  fader.jump_to_click = true;
  // The same left and width as the interaction rectangle above, so the pointer and the painted
  // knob agree on what a position means.
  fader.track_start_x = left;
  fader.track_end_x = left + width;
  fader.value = value;
  fader.double_click_value = row.reset;
  auto [changed, next] = fader_drag(gui, r, fader);
  if (changed) value = next;
  // Painted after the drag is applied, so the knob and the percentage show this frame's value.
  paint_slider(r.rect, value);
  gui::tooltip_on_hover(r, kSliderHover);
  std::string pct = percent_text(value);
  gui::Vec2 pe = text_extent(gui, pct, 13.0f);
  gui::RectF pct_rect = gui::rect_from_size({left + width + gap, start.y + (24 - pe.y) / 2}, pe);
  gui::interact(gui, pct, pct_rect, gui::Sense::Hover);
  paint_text(gui, pct, 13.0f, pct_rect.min, look::kDimText);
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(w, 24));
  return changed;
}

bool stems_and_model_row(gui::Context& gui, Settings& s, const std::vector<ModelInfo>& models) {
  bool changed = false;
  // Makes the two framed widgets 28 points high at a 13 point font: 13 + 2 * 7.5. The matching pop
  // is at the end, so don't return in between.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, (28.0f - 13.0f) / 2));
  ImVec2 start = ImGui::GetCursorScreenPos();
  gui::Vec2 e = text_extent(gui, "Stems", 13.0f);
  gui::RectF label = gui::rect_from_size({start.x, start.y + (28 - e.y) / 2}, e);
  gui::interact(gui, "Stems", label, gui::Sense::Hover);
  paint_text(gui, "Stems", 13.0f, label.min, look::kText);
  ImGui::SetCursorScreenPos(ImVec2(label.max.x + ImGui::GetStyle().ItemSpacing.x, start.y));
  ImGui::SetNextItemWidth(40.0f);
  // A stored count outside 1 to 10 is shown clamped but not written back by merely drawing it;
  // s.stems changes when the field is edited. At a speed of 0.25 a drag of about four points moves
  // the count by one.
  uint32_t stems = std::clamp<uint32_t>(s.stems, 1, 10);
  const uint32_t lo = 1, hi = 10;
  if (ImGui::DragScalar("##stems", ImGuiDataType_U32, &stems, 0.25f, &lo, &hi, "%u",
                        ImGuiSliderFlags_AlwaysClamp) &&
      stems != s.stems) {
    s.stems = stems;
    changed = true;
  }
  record_last_item(gui, "stems", gui::Sense::ClickAndDrag, true);
  ImGui::SameLine();
  std::vector<ModelEntry> entries = model_entries(models);
  std::string shown = model_button_text(entries, s.model);
  ImGui::SetNextItemWidth(140.0f);
  bool open = ImGui::BeginCombo("##model", shown.c_str());
  record_last_item(gui, shown, gui::Sense::Click, true);
  // EndCombo belongs inside this branch: the toolkit allows it only after BeginCombo returned
  // true.
  if (open) {
    for (size_t i = 0; i < entries.size(); ++i) {
      const ModelEntry& m = entries[i];
      // By position: the service may offer an empty key and name, and the toolkit aborts on an
      // entry whose id is its list's own.
      ImGui::PushID(static_cast<int>(i));
      // Picking the model that is already chosen closes the list without reporting a change, so
      // nothing is saved.
      if (ImGui::Selectable(m.shown.c_str(), m.key == s.model) && m.key != s.model) {
        s.model = m.key;
        changed = true;
      }
      record_last_item(gui, m.shown, gui::Sense::Click, true);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::PopStyleVar();
  return changed;
}

// Answers false even when Done is clicked: closing the panel touches the UI state and no setting,
// so it must not cause a save.
bool header_row(gui::Context& gui, EditorUiState& ui) {
  ImVec2 start = ImGui::GetCursorScreenPos();
  float w = ImGui::GetContentRegionAvail().x;
  gui::Vec2 e = text_extent(gui, "Controls", 15.0f);
  paint_text(gui, "Controls", 15.0f, {start.x, start.y + (30 - e.y) / 2}, look::kText);
  ImGui::SetCursorScreenPos(ImVec2(start.x + w - 30, start.y));
  if (icon_button(gui, "✓", "Done", true, false).clicked) ui.settings_open = false;
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(w, 30));
  return false;
}

bool settings_contents(gui::Context& gui, Settings& s, const std::vector<ModelInfo>& models,
                       EditorUiState& ui) {
  // Rows are joined with |=, which still runs its right side when changed is already true. With a
  // short-circuiting || the rows after a changed one would not be drawn in that frame.
  bool changed = header_row(gui, ui);
  block(gui, [&] {
    changed |= switch_row(gui, "Prepare automatically when Lyvo Quenlo opens",
                          "When the plugin opens in a project Lyvo doesn’t have yet, Quenlo "
                          "prepares it by itself. Prepare sends a copy of the project (tempo, "
                          "tracks and audio) to Lyvo.",
                          s.auto_prepare);
    text_label(gui, "Prepare sends a copy of this project to Lyvo, so new parts fit it.", 11.5f,
               look::kTertiary, true);
    text_label(gui,
               "To send your newest edits, use “Re-sync Project With Lyvo” in the account menu "
               "(your initial, top right).",
               11.5f, look::kTertiary, true);
  });
  // The table supplies the member pointer, so a further slider needs an entry there and a line in
  // apply_settings_panel_fields.
  for (const SliderRow& row : SETTINGS_SLIDERS)
    block(gui, [&] { changed |= slider_row(gui, row, s.*row.field); });
  block(gui, [&] {
    changed |= switch_row(gui, "Auto insert",
                          "Put the first finished take of each run in this channel right away",
                          s.auto_insert);
  });
  block(gui, [&] { changed |= stems_and_model_row(gui, s, models); });
  return changed;
}

}  // namespace

// Settings not listed here keep the value they have in `into`. A new control in the panel needs
// its field added, or its edit is dropped at the end of the frame.
void apply_settings_panel_fields(const Settings& edited, Settings& into) {
  into.auto_prepare = edited.auto_prepare;
  into.weirdness = edited.weirdness;
  into.style_influence = edited.style_influence;
  into.audio_influence = edited.audio_influence;
  into.auto_insert = edited.auto_insert;
  into.stems = edited.stems;
  into.model = edited.model;
}

// `settings` is taken by value so the widgets can edit it without holding the engine lock.
void settings_panel(gui::Context& gui, Settings settings, const std::vector<ModelInfo>& models,
                    EditorUiState& ui, const SharedEngine& engine) {
  bool changed = false;
  card(gui, 12.0f, look::kCardFill, 14.0f, std::nullopt,
       [&] { changed = settings_contents(gui, settings, models, ui); });
  space(8.0f);
  // Frames without an edit end here, with no lock and no file written. During a slider drag, each
  // frame that moves the value goes on to save.
  if (!changed) return;
  std::lock_guard lock(engine->mutex);
  Engine& e = engine->engine;
  // Only the panel's fields are copied, as the engine's other settings may have changed since this
  // copy was made. The lock is held through the save, so the file gets the values just stored.
  apply_settings_panel_fields(settings, e.settings);
  ++e.change_count;
  save_settings_to(engine_data_dir(e.deps), e.settings);
}

}  // namespace quenlo
