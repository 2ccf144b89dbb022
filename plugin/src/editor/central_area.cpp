/*
 * Draws the middle of the window, frame by frame, from a FrameSnapshot and the host's current
 * timing. central_area stacks the cards from top to bottom in ImGui's layout order, so the order
 * of its calls is the order on screen. The snapshot is read without a lock; where a part reads or
 * changes the engine's own state, it takes the engine mutex for a short section and lets go of it
 * before it draws. Presses on the notice's buttons go back to the engine as commands, and a
 * refused export leaves its text in EditorUiState for the status line.
 */
#include "editor/central_area.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "editor/create_panel.h"
#include "editor/panel_paint.h"
#include "editor/panel_rules.h"
#include "editor/run_view.h"
#include "editor/settings_panel.h"
#include "editor/widgets.h"
#include "engine/commands.h"
#include "engine/take_audio_queue.h"
#include "gui/interact.h"
#include "gui/panels.h"
#include "lib/editor_object.h"
#include "lib/neighbours.h"
#include "lib/plugin_shared.h"
#include "mac/export_automation.h"

namespace quenlo {
namespace {

constexpr gui::Color32 kBarFill = gui::rgb(232, 74, 46);

// With a progress value the fill grows from the left; without one a segment travels along the bar,
// placed by the input time alone, and a repaint is requested after 30 ms so that it keeps moving
// while the user does nothing.
void progress_bar(gui::Context& gui, const Notice& n) {
  float w = ImGui::GetContentRegionAvail().x;
  gui::RectF bar = gui::allocate({w, 5.0f});
  ImDrawList* p = ImGui::GetWindowDrawList();
  p->AddRectFilled(ImVec2(bar.min.x, bar.min.y), ImVec2(bar.max.x, bar.max.y),
                   gui::to_painter_color(look::kButtonFill), 3.0f);
  // At progress 0.5 and a width of 400 the fill ends 200 px from the left edge. Without a value
  // both ends are replaced just below.
  float from = bar.min.x, to = bar.min.x + progress_fill(n.progress.value_or(0.0f)) * w;
  if (!n.progress) {
    std::tie(from, to) = busy_segment(bar.min.x, w, gui.input_time());
    gui.request_repaint_after(std::chrono::milliseconds(30));
  }
  // The busy segment is cut to nothing at the start of its path, and an empty rectangle is not
  // worth a draw call.
  if (to > from)
    p->AddRectFilled(ImVec2(from, bar.min.y), ImVec2(to, bar.max.y),
                     gui::to_painter_color(kBarFill), 3.0f);
  text_label(gui, "Large projects take a little longer…", 11.0f, look::kGrey);
}

// An export is started with no lock held here, as start_prepare_export gets the shared engine
// rather than a locked one. Other commands run on the engine itself and need the lock around them.
void notice_button_pressed(EditorUiState& ui, ChannelEditor& editor, const std::string& command) {
  if (command == "export") {
    if (auto refusal = start_prepare_export(editor.engine())) ui.action_error = *refusal;
    return;
  }
  std::lock_guard lock(editor.engine()->mutex);
  run_command(editor.engine()->engine, command);
}

// The buttons in one row that wraps when the next one no longer fits.
void notice_buttons(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor, const Notice& n) {
  // The right edge is taken once, before the first button, because the cursor moves with each
  // button drawn.
  float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  ImVec2 pad = ImGui::GetStyle().FramePadding;
  for (size_t i = 0; i < n.buttons.size(); ++i) {
    const auto& [command, label] = n.buttons[i];
    // Only the first button of a notice that hasn't failed gets the filled look. The width
    // estimate follows the look: frame padding on both sides for a filled button, 8 px in all for
    // a link.
    bool light = i == 0 && !n.failed;
    float w = text_extent(gui, label, gui::kBodyFontSize).x + (light ? 2 * pad.x : 8.0f);
    if (i > 0) {
      ImGui::SameLine();
      // SameLine has already put the cursor behind the previous button, so its position plus this
      // button's width shows whether the edge would be crossed; NewLine then starts the next row.
      if (ImGui::GetCursorScreenPos().x + w > right) ImGui::NewLine();
    }
    gui::Response r = light ? light_button(gui, label) : link_button(gui, label);
    if (r.clicked) notice_button_pressed(ui, editor, command);
  }
}

void notice_card(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor, const Notice& n) {
  card(gui, 14.0f, look::kCardFill, 14.0f, std::nullopt, [&] {
    text_label(gui, n.title, 16.0f, look::kText, true);
    text_label(gui, n.body, gui::kBodyFontSize, n.failed ? look::kErrorRed : look::kTertiary, true);
    if (n.progress || n.busy) {
      space(4.0f);
      progress_bar(gui, n);
    }
    if (!n.buttons.empty()) notice_buttons(gui, ui, editor, n);
  });
  space(10.0f);
}

void accessibility_card(gui::Context& gui, ChannelEditor& editor) {
  card(gui, 12.0f, look::kCardFill, 14.0f, std::nullopt, [&] {
    text_label(gui, "Let Cubase place takes on new tracks", 14.0f, look::kText, true);
    text_label(gui,
               "Quenlo presses Cubase's Add Track and Import menus for you. Turn on Cubase in "
               "System Settings › Privacy & Security › Accessibility, then press → again. Until "
               "then takes play in this channel.",
               12.0f, look::kTertiary, true);
    if (light_button(gui, "Open Accessibility settings").clicked)
      (void)editor.engine()->engine.deps.seams.opener.open(
          std::string(ACCESSIBILITY_SETTINGS_LINK));
    ImGui::SameLine();
    if (link_button(gui, "Done").clicked) {
      // central_area asks this flag before it shows the card, so clearing it hides the card from
      // the next frame on, until the flag is set again. The lock covers the flag and the count
      // together.
      std::lock_guard lock(editor.engine()->mutex);
      editor.engine()->engine.accessibility_missing = false;
      ++editor.engine()->engine.change_count;
    }
  });
  space(10.0f);
}

// The project, its track and the cycle, with a waveform, in a 150 x 46 area.
void empty_project_picture(gui::Context& gui) {
  gui::RectF a = gui::allocate({150, 46});
  ImDrawList* p = ImGui::GetWindowDrawList();
  auto t = static_cast<float>(gui.input_time());
  float l = a.min.x, r = a.max.x, top = a.min.y, bottom = a.max.y;
  p->AddRectFilled(ImVec2(l + 38, top), ImVec2(r - 38, top + 6),
                   gui::to_painter_color(gui::rgb(154, 154, 154)), 2.0f);
  p->AddRectFilled(ImVec2(l, top + 10), ImVec2(r, bottom),
                   gui::to_painter_color(gui::rgb(58, 56, 16)), 3.0f);
  p->AddRectFilled(ImVec2(l + 38, top + 10), ImVec2(r - 38, bottom),
                   gui::to_painter_color(gui::rgb(217, 211, 44)));
  float mid = (top + 10 + bottom) / 2, track_h = bottom - (top + 10);
  // Thirty lines between 4 px margins: across 150 px they stand 142 / 29, about 4.9 px, apart.
  // Those over the middle block, from 38 to 112 px, get the dark colour.
  for (int i = 0; i < 30; ++i) {
    auto fi = static_cast<float>(i);
    float x = l + 4 + fi * (a.width() - 8) / 29.0f;
    // The sine's absolute value runs from 0 to 1, so the factor stays between 0.35 and 0.9. With a
    // track 36 px high, half a line is 4.9 to 12.6 px and never leaves the track. Time shifts the
    // phase, which makes the wave move.
    float half = (std::fabs(std::sin(0.9f * fi + 0.6f * t)) * 0.55f + 0.35f) * (track_h - 8) / 2;
    bool inside = x >= l + 38 && x <= r - 38;
    gui::Color32 c = inside ? gui::rgb(48, 46, 8) : gui::rgb(138, 134, 32);
    p->AddLine(ImVec2(x, mid - half), ImVec2(x, mid + half), gui::to_painter_color(c), 2.0f);
  }
}

// Centres an item of width w in the available width.
void centre_next(float w) {
  float avail = ImGui::GetContentRegionAvail().x;
  // With 400 px available and w = 150 the item moves 125 px to the right. An item wider than the
  // space stays at the left edge instead of starting before it.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((avail - w) / 2, 0.0f));
}

void empty_project_hint(gui::Context& gui, const HostTiming& timing) {
  space(60.0f);
  centre_next(150);
  empty_project_picture(gui);
  space(10.0f);
  constexpr std::string_view kTitle = "Mark the section you want to create in";
  centre_next(text_extent(gui, kTitle, 19.0f).x);
  text_label(gui, kTitle, 19.0f, look::kText);
  std::string line = loop_hint_text(timing);
  float avail = ImGui::GetContentRegionAvail().x;
  // Measured with wrapping at the available width, so the area reserved below is as high as all
  // the lines together. The lines are then painted by hand inside it, because a single wrapped
  // text would be left-aligned.
  gui::Vec2 e = text_extent(gui, line, gui::kBodyFontSize, avail);
  centre_next(e.x);
  gui::RectF rect = gui::allocate(e);
  gui::interact(gui, line, rect, gui::Sense::Hover);
  // Each wrapped line centred on its own.
  float y = rect.min.y;
  std::string_view rest = line;
  ImFont* font = gui.font(gui::kBodyFontSize);
  while (font != nullptr && !rest.empty()) {
    // ImGui wants a scale here and not a size, hence the division by the font's own size.
    const char* end = font->CalcWordWrapPositionA(gui::kBodyFontSize / font->FontSize, rest.data(),
                                                  rest.data() + rest.size(), avail);
    // At least one byte is taken on each pass, so the loop ends even when the width has no room
    // for a single character.
    if (end == rest.data()) end = rest.data() + 1;
    std::string_view piece = rest.substr(0, static_cast<size_t>(end - rest.data()));
    gui::Vec2 pe = text_extent(gui, piece, gui::kBodyFontSize);
    float x = rect.min.x + (rect.width() - pe.x) / 2;
    paint_text(gui, piece, gui::kBodyFontSize, {x, y}, look::kTertiary);
    y += pe.y;
    rest.remove_prefix(piece.size());
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
}

void run_card(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor, const Request& run,
              const HostTiming& timing) {
  double per_bar = beats_per_bar(timing.ts_num, timing.ts_den);
  std::string title = run_title(run, per_bar);
  RunViewInputs in{run, title, editor.shared()->requested_take_id.get(),
                   editor.shared()->loaded_take_id.get(), static_cast<float>(gui.input_time())};
  {
    // Ready and Added takes without a waveform are queued in every frame until the snapshot brings
    // one. The lock ends with this block, before show_run gets the editor and with it the same
    // engine.
    std::lock_guard lock(editor.engine()->mutex);
    for (const Take& take : run.takes) {
      bool shown = take.status.kind == TakeStatus::Ready || take.status.kind == TakeStatus::Added;
      if (shown && take.wave.empty())
        queue_take_audio_fetch(editor.engine()->engine, take.clip_id, false);
    }
  }
  card(gui, 14.0f, look::kCardFill, 14.0f, std::nullopt, [&] { show_run(gui, ui, editor, in); });
  space(8.0f);
}

void status_and_settings(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                         const FrameSnapshot& s) {
  if (auto line = status_line_text(s.status_line, ui.action_error))
    text_label(gui, *line, 12.0f, look::kTertiary, true);
  if (!ui.settings_open) return;
  space(8.0f);
  ImVec2 top = ImGui::GetCursorScreenPos();
  settings_panel(gui, s.settings, s.models, ui, editor.engine());
  // The first frame after an opening doesn't know the docked panels' heights yet.
  if (!ui.scroll_to_settings || !ui.first_frame_drawn) return;
  // Cleared before scrolling, so one opening scrolls once and the user can scroll away afterwards.
  ui.scroll_to_settings = false;
  // Rounds to the nearest 1/32 of a pixel: 10.02 becomes 10.03125.
  auto snap = [](float v) { return std::round(v * 32.0f) / 32.0f; };
  ImRect rect(ImVec2(snap(top.x), snap(top.y)),
              ImVec2(snap(ImGui::GetItemRectMax().x), snap(ImGui::GetCursorScreenPos().y)));
  ImGui::ScrollToBringRectIntoView(ImGui::GetCurrentWindow(), rect);
  gui.request_repaint();  // the scroll takes effect in the next frame
}

}  // namespace

std::optional<std::string> status_line_text(const std::optional<std::string>& status,
                                            std::string_view action_error) {
  if (status && !status->empty()) return *status;
  if (!action_error.empty()) return std::string(action_error);
  return std::nullopt;
}

float progress_fill(float progress) {
  // Tested before the clamp, which would hand NaN back unchanged and turn positive infinity into a
  // full bar.
  if (!std::isfinite(progress)) return 0.03f;
  return std::clamp(progress, 0.03f, 1.0f);
}

// The segment is 28 % of the bar and crosses it 0.6 times a second. For left 0, width 400 and t =
// 1 it is 112 wide, the phase is 0.6, and it runs from -112 + 512 * 0.6 = 195.2 to 307.2.
std::pair<float, float> busy_segment(float left, float width, double t) {
  float s = 0.28f * width;
  double phase = 0.6 * t;
  // The whole turns are removed in double, before narrowing to float, so the motion stays smooth
  // when t is large.
  auto c = static_cast<float>(phase - std::floor(phase));
  float from = left - s + (width + s) * c;
  return {std::clamp(from, left, left + width), std::clamp(from + s, left, left + width)};
}

void central_area(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                  const FrameSnapshot& s) {
  HostTiming timing = host_timing(*editor.shared());
  if (s.notice) notice_card(gui, ui, editor, *s.notice);
  // The flag is copied and the lock released before the card is drawn, since the card's Done
  // button takes the same mutex.
  bool accessibility = [&] {
    std::lock_guard lock(editor.engine()->mutex);
    return editor.engine()->engine.accessibility_missing;
  }();
  if (accessibility) accessibility_card(gui, editor);
  if (s.runs.empty() && !s.notice) empty_project_hint(gui, timing);
  for (const Request& run : s.runs) run_card(gui, ui, editor, run, timing);
  status_and_settings(gui, ui, editor, s);
}

}  // namespace quenlo
