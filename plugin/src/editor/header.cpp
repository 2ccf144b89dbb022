/*
 * Draws the top row and, under it, the account menu. The row is placed by hand: row_picture,
 * row_text and gap each move ImGui's screen cursor to the right, and header_row finally goes back
 * to the start and claims the whole row as one item. A click on the badge flips account_menu_open,
 * which header reads right after the row, so the menu answers in the same frame. The menu copies
 * the engine's facts under its mutex and lets go before its buttons act.
 */
#include "editor/header.h"

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "api/endpoints.h"
#include "editor/create_panel.h"
#include "editor/panel_paint.h"
#include "editor/panel_rules.h"
#include "editor/widgets.h"
#include "engine/commands.h"
#include "engine/current_project.h"
#include "gui/interact.h"
#include "gui/panels.h"
#include "lib/editor_object.h"
#include "lib/neighbours.h"
#include "look/painting.h"
#include "look/pictures.h"
#include "mac/export_automation.h"

namespace quenlo {
namespace {

constexpr gui::Color32 kMenuFill = gui::rgb(37, 37, 41);
constexpr gui::Color32 kResyncFill = gui::rgb(52, 52, 58);
// The 34-point logo fills this height exactly; lower items are centred in it.
constexpr float kRowHeight = 34.0f;

ImTextureID texture_id(const gui::TextureHandle& t) {
  // Widened to a pointer-sized integer first, as ImTextureID may be a pointer type.
  return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id));
}

// A picture in the row, vertically centred; nothing for a texture that couldn't be made.
void row_picture(gui::Context& gui, const gui::TextureHandle& t, gui::Vec2 size, ImVec2 uv0,
                 ImVec2 uv1, gui::Color32 tint, std::string_view hover, float top) {
  if (t.id == 0) return;
  ImVec2 at = ImGui::GetCursorScreenPos();
  // Centred against the row's top, not the cursor: a 24-point picture starts (34 - 24) / 2 = 5
  // points down.
  gui::RectF rect = gui::rect_from_size({at.x, top + (kRowHeight - size.y) / 2}, size);
  ImGui::GetWindowDrawList()->AddImage(texture_id(t), ImVec2(rect.min.x, rect.min.y),
                                       ImVec2(rect.max.x, rect.max.y), uv0, uv1,
                                       gui::to_painter_color(tint));
  gui::Response r = gui::interact(gui, hover, rect, gui::Sense::Hover);
  gui::tooltip_on_hover(r, hover);
  // Only x advances; keeping y lets the next item start from the same line.
  ImGui::SetCursorScreenPos(ImVec2(rect.max.x, at.y));
}

void row_text(gui::Context& gui, std::string_view text, float size, gui::Color32 color, float top) {
  ImVec2 at = ImGui::GetCursorScreenPos();
  gui::Vec2 e = text_extent(gui, text, size);
  gui::RectF rect = gui::rect_from_size({at.x, top + (kRowHeight - e.y) / 2}, e);
  gui::interact(gui, text, rect, gui::Sense::Hover);
  paint_text(gui, text, size, rect.min, color);
  ImGui::SetCursorScreenPos(ImVec2(rect.max.x, at.y));
}

// Moves the cursor without adding a layout item, so ImGui puts no spacing of its own around it.
void gap(float points) {
  ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x + points, at.y));
}

// An empty optional means "not tried yet". A handle is stored even when there is no picture, so a
// failure isn't retried every frame and header_row may dereference both optionals after this call.
void make_textures(gui::Context& gui, EditorUiState& ui) {
  if (!ui.logo_texture) {
    const auto& logo = service_logo();
    ui.logo_texture = logo ? gui.load_texture(*logo) : gui::TextureHandle{};
  }
  if (!ui.maker_texture) {
    const auto& maker = maker_picture();
    ui.maker_texture = maker ? gui.load_texture(maker->silhouette) : gui::TextureHandle{};
  }
}

// The whole square area takes the click, not just the disc drawn in it. An account without an
// initial still gets its disc, tooltip and menu.
void badge(gui::Context& gui, EditorUiState& ui, const FrameSnapshot& s, gui::RectF area) {
  std::string hover = badge_hover_text(s.account_display, s.credits);
  gui::Response r = gui::interact(gui, hover, area, gui::Sense::Click);
  gradient_disc(ImGui::GetWindowDrawList(), area, 1.0f);
  std::string initial = badge_initial(s.account_display);
  if (!initial.empty()) {
    gui::Vec2 e = text_extent(gui, initial, 12.6f);
    gui::Vec2 c = area.center();
    paint_text(gui, initial, 12.6f, {c.x - e.x / 2, c.y - e.y / 2}, gui::rgb(255, 255, 255));
  }
  gui::tooltip_on_hover(r, hover);
  if (r.clicked) ui.account_menu_open = !ui.account_menu_open;
}

void header_row(gui::Context& gui, EditorUiState& ui, const FrameSnapshot& s) {
  make_textures(gui, ui);
  ImVec2 start = ImGui::GetCursorScreenPos();
  float w = ImGui::GetContentRegionAvail().x;
  float top = start.y;
  if (ui.logo_texture->id != 0) {
    // The texture coordinates run from 0.145 to 0.855, so the middle 71% of the logo's width and
    // height fills the 34-point square.
    row_picture(gui, *ui.logo_texture, {34, 34}, ImVec2(0.145f, 0.145f), ImVec2(0.855f, 0.855f),
                gui::rgb(255, 255, 255), "Lyvo", top);
    gap(ImGui::GetStyle().ItemSpacing.x);
  }
  row_text(gui, "Quenlo", 18.0f, look::kText, top);
  const auto& maker = maker_picture();
  if (maker && ui.maker_texture->id != 0) {
    gap(6.0f);
    row_text(gui, "by", 10.0f, look::kTertiary, top);
    gap(ImGui::GetStyle().ItemSpacing.x);
    // The height is fixed and the width follows the picture's aspect: an aspect of 2 gives 48 by
    // 24 points.
    row_picture(gui, *ui.maker_texture, {24.0f * maker->aspect, 24.0f}, ImVec2(0, 0), ImVec2(1, 1),
                gui::Color32{225, 225, 225, 225}, MAKER_NAME, top);
  } else {
    gap(ImGui::GetStyle().ItemSpacing.x);
    row_text(gui, std::string("by ") + std::string(MAKER_NAME), 10.0f, look::kTertiary, top);
  }
  if (s.signed_in) {
    // Measured from the right edge, so the badge stays put whatever the left side holds. With the
    // row starting at 0 and 400 wide, the disc spans 364 to 392, with 3 points above and below it.
    float right = start.x + w - 8.0f;
    badge(gui, ui, s, {{right - 28, top + 3}, {right, top + 31}});
  }
  // The items above were placed by moving the cursor, so the layout doesn't know the row's size
  // yet. One dummy of full width and row height makes what follows start below it.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(w, kRowHeight));
}

// Copied out under the engine lock, so that drawing the rows needs no lock.
struct MenuFacts {
  bool busy = false;
  bool recognised = false;
  bool linked = false;
};

void resync_row(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor, const MenuFacts& f) {
  constexpr const char* kLabel = "↻ Re-sync Project With Lyvo";
  // Begin and end of the disabled block both hang on this one value; they must stay paired, as
  // must the pushes and pops around them.
  bool enabled = !f.busy && f.recognised;
  ImGui::PushFont(gui.font(12.5f));
  ImGui::PushStyleColor(ImGuiCol_Button, gui::to_painter_color(kResyncFill));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 12.0f);
  if (!enabled) ImGui::BeginDisabled();
  bool clicked = ImGui::Button(kLabel);
  if (!enabled) ImGui::EndDisabled();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  ImGui::PopFont();
  record_last_item(gui, kLabel, gui::Sense::Click, enabled);
  last_item_hover_text(resync_hover_text(f.recognised, f.linked));
  if (clicked && enabled) {
    // A refusal comes back as text and is shown through action_error; no text means the export was
    // started.
    if (auto refusal = start_prepare_export(editor.engine())) ui.action_error = *refusal;
  }
  if (!f.busy) return;
  ImGui::SameLine();
  ImVec2 at = ImGui::GetCursorScreenPos();
  // The button's height, used to centre both the spinner and the word beside it.
  float h = ImGui::GetItemRectSize().y;
  spinner(gui, look::kDimText, {at.x + 9, at.y + h / 2}, 6.0f);
  ImGui::Dummy(ImVec2(18, h));
  ImGui::SameLine();
  gui::Vec2 e = text_extent(gui, "Preparing…", 12.0f);
  at = ImGui::GetCursorScreenPos();
  paint_text(gui, "Preparing…", 12.0f, {at.x, at.y + (h - e.y) / 2}, look::kDimText);
  gui::interact(gui, "Preparing…", gui::allocate({e.x, h}), gui::Sense::Hover);
  // The spinner only turns when frames are drawn, so the next is asked for within 80 ms, about
  // twelve a second.
  gui.request_repaint_after(std::chrono::milliseconds(80));
}

void account_row(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor) {
  if (link_button(gui, "Open your Lyvo account").clicked) {
    const Engine& e = editor.engine()->engine;  // its seams are fixed at creation
    (void)e.deps.seams.opener.open(e.deps.service.web_base + std::string(ACCOUNT_PAGE_PATH));
  }
  ImGui::SameLine();
  if (link_button(gui, "Sign out").clicked) {
    {
      // The lock covers the command alone and is gone before the menu's state changes.
      std::lock_guard lock(editor.engine()->mutex);
      run_command(editor.engine()->engine, "sign_out");
    }
    // Without this the flag would outlive the sign-out, and the menu would pop open by itself at
    // the next sign-in.
    ui.account_menu_open = false;
  }
}

void account_menu(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                  const FrameSnapshot& s) {
  card(gui, 10.0f, kMenuFill, 12.0f, std::nullopt, [&] {
    text_label(gui, s.account_display, gui::kBodyFontSize, look::kText);
    text_label(gui, credits_text(s.credits), 12.0f, look::kDimText);
    space(4.0f);
    MenuFacts facts;
    {
      // This scope must close before the rows are drawn: account_row locks the same mutex for its
      // sign-out.
      std::lock_guard lock(editor.engine()->mutex);
      const Engine& e = editor.engine()->engine;
      facts.busy = prepare_busy(e);
      // Both must hold: the engine has a current project now, and this frame's snapshot recognised
      // it.
      facts.recognised = current_project(e).has_value() && s.project_recognised;
      facts.linked = find_linked_project(e, current_project(e)) != nullptr;
    }
    resync_row(gui, ui, editor, facts);
    space(2.0f);
    account_row(gui, ui, editor);
  });
}

}  // namespace

void header(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
            const FrameSnapshot& snapshot) {
  header_row(gui, ui, snapshot);
  // The flag alone isn't enough, as the user may be signed out by something other than the menu
  // while it is open.
  if (ui.account_menu_open && snapshot.signed_in) account_menu(gui, ui, editor, snapshot);
}

}  // namespace quenlo
