/*
 * Draws one run of the take list and the dialog that confirms its removal. show_run works from the
 * copied run: header first, then stage and error lines, then the takes. Clicks act in different
 * ways: "Create again" and "Cancel" go to the engine under its lock, while the bin only stores the
 * run's id in pending_removal. removal_dialog picks that id up, finds the run in the frame's
 * snapshot, and either forgets the id or hands the removal on.
 */
#include "editor/run_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <mutex>

#include "base/log.h"
#include "editor/editor_decisions.h"
#include "editor/take_actions.h"
#include "editor/take_preview.h"
#include "editor/widgets.h"
#include "engine/start_create.h"
#include "gui/interact.h"
#include "gui/panels.h"
#include "jobs/take_label.h"
#include "lib/editor_object.h"

namespace quenlo {
namespace {

constexpr gui::Color32 kErrorRed = gui::rgb(248, 68, 27);
constexpr gui::Color32 kDialogText = gui::rgb(194, 194, 193);
constexpr gui::Color32 kDialogFill = gui::rgb(24, 24, 26);
constexpr gui::Color32 kDialogStroke = gui::rgb(66, 66, 73);
// Rows shown for a running run that has no takes yet.
constexpr int kPlaceholders = 2;

ImU32 col(gui::Color32 c) {
  return gui::to_painter_color(c);
}

// A text of `size` points in the layout, wrapped at the available width; answers its response.
gui::Response label(gui::Context& gui, const std::string& text, float size, gui::Color32 colour) {
  ImFont* font = gui.font(size);
  // At least 1, because ImGui takes a wrap width of 0 as no wrapping at all.
  float wrap = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // Without a font the label still takes up one line's height, so the layout below keeps its
  // place, but no text is drawn.
  ImVec2 extent = font ? font->CalcTextSizeA(size, FLT_MAX, wrap, text.c_str()) : ImVec2(0, size);
  gui::RectF rect = gui::allocate({wrap, extent.y});
  gui::Response r = gui::interact(gui, text, rect, gui::Sense::Hover);
  if (font)
    ImGui::GetWindowDrawList()->AddText(font, size, ImVec2(rect.min.x, rect.min.y), col(colour),
                                        text.c_str(), nullptr, wrap);
  return r;
}

// Lid, handle, open-topped body and two ribs, all as offsets within 6.5 points of the centre. The
// armed icon is white to stand out on the red disc that remove_icon paints beneath it.
void bin_icon(gui::Vec2 c, bool armed) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImU32 ink = armed ? IM_COL32_WHITE : col(look::kText);
  dl->AddLine(ImVec2(c.x - 6.5f, c.y - 4.5f), ImVec2(c.x + 6.5f, c.y - 4.5f), ink, 1.5f);
  ImVec2 handle[] = {ImVec2(c.x - 2.5f, c.y - 4.5f), ImVec2(c.x - 2.5f, c.y - 6.5f),
                     ImVec2(c.x + 2.5f, c.y - 6.5f), ImVec2(c.x + 2.5f, c.y - 4.5f)};
  dl->AddPolyline(handle, 4, ink, ImDrawFlags_None, 1.5f);
  ImVec2 body[] = {ImVec2(c.x - 5, c.y - 3), ImVec2(c.x - 4, c.y + 6.5f),
                   ImVec2(c.x + 4, c.y + 6.5f), ImVec2(c.x + 5, c.y - 3)};
  dl->AddPolyline(body, 4, ink, ImDrawFlags_None, 1.5f);
  dl->AddLine(ImVec2(c.x - 1.6f, c.y - 1), ImVec2(c.x - 1.4f, c.y + 4.5f), ink, 1.1f);
  dl->AddLine(ImVec2(c.x + 1.6f, c.y - 1), ImVec2(c.x + 1.4f, c.y + 4.5f), ink, 1.1f);
}

void remove_icon(gui::Context& gui, EditorUiState& ui, const Request& run) {
  // Without a pending removal this is false for every run, as an empty optional equals no id. The
  // bin stays red while the dialog asks about its run.
  bool armed = ui.pending_removal == run.id;
  gui::Response r =
      gui::allocate_and_interact(gui, "Remove from the list", {30, 30}, gui::Sense::Click);
  gui::Vec2 c = r.rect.center();
  // The disc goes into the draw list before the icon, since later shapes cover earlier ones.
  if (armed)
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(c.x, c.y), 15.0f, col(kErrorRed), 32);
  else if (r.hovered)
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(c.x, c.y), 15.0f, col(look::kWhite14), 32);
  bin_icon(c, armed);
  gui::tooltip_on_hover(r, "Remove from the list");
  // Nothing is removed here; the id waits for the dialog's answer.
  if (r.clicked) ui.pending_removal = run.id;
}

// Starts a new run from an old one's instrument, styles, lyrics and beat range. Tempo and time
// signature come from the host as it is now, and one stem is asked for however many takes the old
// run had.
void create_again(ChannelEditor& editor, const EditorUiState& ui, const Request& run) {
  const PluginShared& shared = *editor.shared();
  CreateInput input;
  input.origin = ui.instance_id;
  input.instrument = run.instrument;
  input.styles = run.styles;
  input.lyrics = run.lyrics;
  input.start_beats = run.start_beats;
  input.end_beats = run.end_beats;
  // The run's stored tempo serves only while the host has given no valid one.
  input.tempo = shared.tempo_valid.load() ? shared.host_tempo.load() : run.tempo;
  input.stems = 1;
  int32_t num = shared.time_sig_numerator.load(), den = shared.time_sig_denominator.load();
  // Both parts must be positive, otherwise both are replaced: 3/0 becomes 4/4, not 3/4.
  bool have = num > 0 && den > 0;
  input.ts_num = have ? static_cast<uint32_t>(num) : 4u;
  input.ts_den = have ? static_cast<uint32_t>(den) : 4u;
  // The engine is locked only from here, after the input is complete, and stays locked through
  // start_create.
  std::lock_guard lock(editor.engine()->mutex);
  auto started = start_create(editor.engine()->engine, input);
  if (!started) log_line(editor.log_env(), started.error());
}

void cancel_run(ChannelEditor& editor, const std::string& id) {
  std::lock_guard lock(editor.engine()->mutex);
  auto& runs = editor.engine()->engine.running_runs;
  // Only raises the run's flag and leaves its entry in running_runs. The drawn run is a copy, so
  // the real one may have left the map by now; that case and a null flag do nothing.
  if (auto it = runs.find(id); it != runs.end() && it->second) it->second->store(true);
}

void header_row(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                const RunViewInputs& in) {
  float avail = ImGui::GetContentRegionAvail().x;
  float right = ImGui::GetCursorScreenPos().x + avail;
  // The 104 points kept free hold the run buttons: with 400 available the title gets 296, and
  // "Create again" starts at 336. The title never gets less than 40.
  float width = std::max(avail - 104.0f, 40.0f);
  gui::RectF rect = gui::allocate({width, 22});
  gui::Response r = gui::interact(gui, in.title, rect, gui::Sense::Hover);
  if (ImFont* font = gui.font(14.0f)) {
    ImVec2 extent = font->CalcTextSizeA(14.0f, FLT_MAX, 0.0f, in.title.c_str());
    // A long title is cut at this rectangle instead of running under the buttons; the tooltip
    // shows it whole.
    ImVec4 clip(rect.min.x, rect.min.y, rect.max.x, rect.max.y);
    ImGui::GetWindowDrawList()->AddText(
        font, 14.0f, ImVec2(rect.min.x, std::round(rect.center().y - extent.y / 2)),
        col(look::kText), in.title.c_str(), nullptr, 0.0f, &clip);
  }
  gui::tooltip_on_hover(r, in.title);
  // The run buttons, right to left from the card's right edge.
  const Request& run = in.run;
  // A finished run can be removed or repeated, a running one only cancelled, so the bin never
  // appears on a run that is still going.
  if (run.done) {
    ImGui::SameLine(0, 0);
    ImGui::SetCursorScreenPos(ImVec2(right - 30.0f, rect.min.y - 4.0f));
    remove_icon(gui, ui, run);
    ImGui::SameLine(0, 0);
    ImGui::SetCursorScreenPos(ImVec2(right - 64.0f, rect.min.y - 4.0f));
    if (icon_button(gui, "\u21BB", "Create again", true, false).clicked)
      create_again(editor, ui, run);
  } else {
    ImFont* font = gui.font(gui::kBodyFontSize);
    // The text is measured so that the link can be set back from the right edge by its own width;
    // 40 stands in when there is no font.
    float w = font ? font->CalcTextSizeA(gui::kBodyFontSize, FLT_MAX, 0.0f, "Cancel").x : 40.0f;
    ImGui::SameLine(0, 0);
    ImGui::SetCursorScreenPos(ImVec2(right - w - 8.0f, rect.min.y - 2.0f));
    if (link_button(gui, "Cancel").clicked) cancel_run(editor, run.id);
  }
}

std::optional<std::string> existing(const std::string& path) {
  std::error_code ec;
  // The error code overload reports failure as false instead of throwing, so a path that cannot be
  // examined counts as no file.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

void action_row(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor, const Request& run,
                const Take& take) {
  bool wav_in_flight = false, midi_in_flight = false;
  {
    // The lock covers just these two lookups and is released before the row is drawn.
    std::lock_guard lock(editor.engine()->mutex);
    const auto& in_flight = editor.engine()->engine.downloads_in_flight;
    wav_in_flight = in_flight.contains(DownloadKey{run.id, take.clip_id, "wav"});
    midi_in_flight = in_flight.contains(DownloadKey{run.id, take.clip_id, "midi"});
  }
  ChannelKind channel = classify_channel(editor.shared()->channel_info.get());
  // Filled by position: WAV comes before MIDI in both the paths and the flags, and swapping a pair
  // would still compile.
  ActionRowInputs inputs{run,
                         take,
                         std::move(channel),
                         take.status.kind == TakeStatus::Adding,
                         existing(take.wav_path),
                         existing(take.midi_path),
                         wav_in_flight,
                         midi_in_flight};
  take_actions_row(gui, ui, editor, inputs);
}

}  // namespace

void show_run(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
              const RunViewInputs& in) {
  const Request& run = in.run;
  // Scopes ImGui ids by run, and below by entry index, so that equal labels in different runs or
  // takes do not yield the same id. Each push needs its pop on every way out.
  ImGui::PushID(run.id.c_str());
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  header_row(gui, ui, editor, in);
  if (!run.done && !run.stage.empty()) label(gui, run.stage, 11.0f, look::kGrey);
  if (run.error) label(gui, *run.error, 12.0f, kErrorRed);
  // A running run without takes gets 2 entries, a finished one without takes gets 0, and otherwise
  // there is one per take.
  size_t entries = run.takes.empty() && !run.done ? kPlaceholders : run.takes.size();
  for (size_t i = 0; i < entries; ++i) {
    ImGui::PushID(static_cast<int>(i));
    // Null for a placeholder, which the preview row is given as it is; the action row needs a real
    // take.
    const Take* take = i < run.takes.size() ? &run.takes[i] : nullptr;
    take_preview_row(
        gui, ui, editor,
        PreviewRowInputs{run, i, take, in.requested_take_id, in.loaded_take_id, in.input_time});
    if (take && take_arrived(*take)) action_row(gui, ui, editor, run, *take);
    ImGui::PopID();
  }
  ImGui::PopID();
}

// Zero takes read as the plural, here and in the explanation.
std::string remove_question(size_t take_count) {
  return take_count == 1 ? "Remove this take from the list?" : "Remove these takes from the list?";
}

std::string remove_explanation(size_t take_count) {
  return take_count == 1
             ? "It will only disappear from Quenlo. It stays in your Lyvo account, and anything "
               "you already put in your project stays there."
             : "They will only disappear from Quenlo. They stay in your Lyvo account, and "
               "anything you already put in your project stays there.";
}

// Writes the answer only on a click, so the caller must start it at None.
void remove_dialog_body(gui::Context& gui, float width, size_t take_count, const std::string& title,
                        RemoveAnswer& answer) {
  ImGui::PushItemWidth(width);
  label(gui, remove_question(take_count), 16.0f, look::kText);
  // One item spacing is taken off the spacer's height, because ImGui adds its own spacing between
  // items.
  ImGui::Dummy(ImVec2(0, 6.0f - ImGui::GetStyle().ItemSpacing.y));
  label(gui, title, 13.0f, look::kText);
  ImGui::Dummy(ImVec2(0, 6.0f - ImGui::GetStyle().ItemSpacing.y));
  label(gui, remove_explanation(take_count), 12.0f, kDialogText);
  ImGui::Dummy(ImVec2(0, 14.0f - ImGui::GetStyle().ItemSpacing.y));
  float right = ImGui::GetCursorScreenPos().x + width;
  // Read once before the buttons, since drawing the first moves the cursor and the second would
  // land lower.
  float y = ImGui::GetCursorScreenPos().y;
  auto button = [&](const char* text, float x, gui::Color32 fill, gui::Color32 ink) {
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    gui::Response r = gui::allocate_and_interact(gui, text, {90, 28}, gui::Sense::Click);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(r.rect.min.x, r.rect.min.y),
                                              ImVec2(r.rect.max.x, r.rect.max.y), col(fill), 14.0f);
    centred_text(gui, text, gui::kBodyFontSize, r.rect.center(), ink);
    return r.clicked;
  };
  if (button("Remove", right - 90.0f, kErrorRed, gui::rgb(255, 255, 255)))
    answer = RemoveAnswer::Remove;
  // 186 is two buttons of 90 and a gap of 6: Cancel ends at right - 96 and Remove starts at right
  // - 90.
  if (button("Cancel", right - 186.0f, look::kButtonFill, look::kText))
    answer = RemoveAnswer::Cancel;
  ImGui::PopItemWidth();
}

void removal_dialog(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                    const FrameSnapshot& snapshot) {
  if (!ui.pending_removal) return;
  auto run = std::find_if(snapshot.runs.begin(), snapshot.runs.end(),
                          [&](const Request& r) { return r.id == *ui.pending_removal; });
  // A run that is not in this frame's snapshot gets no dialog, and past this line the iterator is
  // valid.
  if (run == snapshot.runs.end()) return;
  gui::Vec2 screen = gui.screen_size();
  // Drawn before the dialog so that the darkening lies behind it.
  gui::floating_area(gui, "remove_backdrop", {0, 0}, screen, [&] {
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(screen.x, screen.y),
                                              IM_COL32(0, 0, 0, 150));
  });
  // Leaves 24 points on each side where it can: a screen 360 wide gives 312, one of 800 stops at
  // 400, and one of 200 still gives 240.
  float width = std::clamp(screen.x - 48.0f, 240.0f, 400.0f);
  // A reference to the size kept between frames. The contents can only be measured once drawn, so
  // a frame uses the height measured by the one before, and the first assumes 180.
  gui::Vec2& size = gui.remembered_size("remove_dialog");
  float height = size.y > 0 ? size.y : 180.0f;
  gui::Vec2 at{std::round((screen.x - width) / 2), std::round((screen.y - height) / 2)};
  std::string title = instrument_display_name(run->instrument);
  if (!run->styles.empty()) title += " \u00B7 " + run->styles;
  RemoveAnswer answer = RemoveAnswer::None;
  gui::floating_area(gui, "remove_dialog", at, {width, height}, [&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(at.x, at.y), ImVec2(at.x + width, at.y + height), col(kDialogFill),
                      20.0f);
    dl->AddRect(ImVec2(at.x, at.y), ImVec2(at.x + width, at.y + height), col(kDialogStroke), 20.0f,
                0, 1.0f);
    ImGui::SetCursorScreenPos(ImVec2(at.x + 16, at.y + 16));
    // Grouped so that the item rectangle afterwards spans the whole body; the added 32 is the
    // 16-point margin above and below.
    ImGui::BeginGroup();
    remove_dialog_body(gui, width - 32, run->takes.size(), title, answer);
    ImGui::EndGroup();
    float measured = ImGui::GetItemRectSize().y + 32;
    // Compared before size is overwritten, or the difference would always be 0. A changed height
    // asks for another frame to draw the box correctly, and the half-point tolerance keeps tiny
    // differences from repainting forever.
    if (std::fabs(measured - size.y) > 0.5f) gui.request_repaint();
    size = {width, measured};
  });
  // Read after the buttons, so Escape wins over a click on "Remove" in the same frame.
  for (const gui::InputEvent& event : gui.input().events)
    if (auto* key = std::get_if<gui::KeyEvent>(&event);
        key && key->key == gui::Key::Escape && key->pressed)
      answer = RemoveAnswer::Cancel;
  if (answer == RemoveAnswer::Cancel) ui.pending_removal.reset();
  // pending_removal is still set at this point, so remove_pending_run receives the id through ui.
  if (answer == RemoveAnswer::Remove) remove_pending_run(ui, editor, snapshot.runs);
}

}  // namespace quenlo
