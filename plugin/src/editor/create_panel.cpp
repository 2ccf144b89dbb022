/*
 * Draws the panel that starts a Create and turns its fields into the engine's input. The form's
 * fields write straight into EditorUiState, and the chosen instrument decides whether the custom
 * name and the lyrics are shown. On a press, create_input joins that state with the host timing
 * read at the start of the panel, and start_create gets the result under the engine lock. Several
 * rows paint at positions they work out themselves and then place a Dummy, so that ImGui's layout
 * counts the space they took.
 */
#include "editor/create_panel.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <variant>

#include "base/log.h"
#include "base/unicode_text.h"
#include "editor/panel_paint.h"
#include "editor/text_field.h"
#include "editor/widgets.h"
#include "engine/engine_deps.h"
#include "gui/interact.h"
#include "gui/panels.h"
#include "input/field_filters.h"
#include "jobs/take_label.h"
#include "json/json_writer.h"
#include "lib/editor_object.h"
#include "lib/plugin_shared.h"
#include "text/text_edit.h"

namespace quenlo {
namespace {

constexpr gui::Color32 kIconFill = gui::rgb(46, 46, 51);
constexpr gui::Color32 kBusyWord = gui::rgb(244, 154, 208);
constexpr gui::Color32 kWhite = gui::rgb(255, 255, 255);
constexpr float kRowHeight = 30.0f;

ImDrawList* painter() {
  return ImGui::GetWindowDrawList();
}

void project_icon(gui::Vec2 at) {
  painter()->AddRectFilled(ImVec2(at.x, at.y), ImVec2(at.x + 14, at.y + 18),
                           gui::to_painter_color(kIconFill), 2.0f);
  const gui::Color32 lines[] = {gui::rgb(232, 74, 90), gui::rgb(74, 196, 138),
                                gui::rgb(139, 124, 246)};
  for (int i = 0; i < 3; ++i) {
    float y = at.y + 4.0f * static_cast<float>(i + 1);
    painter()->AddLine(ImVec2(at.x + 3, y), ImVec2(at.x + 11, y), gui::to_painter_color(lines[i]),
                       2.0f);
  }
}

void busy_bars(gui::Vec2 at, float t) {
  const float phases[] = {0.0f, 1.3f, 2.6f, 3.9f};
  float cy = at.y + 9.0f;
  for (int i = 0; i < 4; ++i) {
    float x = at.x + 2.0f + 4.0f * static_cast<float>(i);
    // The sine is brought into 0 to 1, so half a bar is 3 to 7 px and the bars stay between 2 and
    // 16 px below the top. The phases keep the four from moving in step.
    float half = 3.0f + 4.0f * (0.5f + 0.5f * std::sin(7.0f * t + phases[i]));
    painter()->AddLine(ImVec2(x, cy - half), ImVec2(x, cy + half),
                       gui::to_painter_color(look::kAccent), 1.6f);
  }
}

void controls_icon(gui::Context& gui, EditorUiState& ui, gui::RectF area) {
  gui::Response r = gui::interact(gui, "Controls", area, gui::Sense::Click);
  gui::Color32 c = ui.settings_open || r.hovered ? kWhite : look::kDimText;
  gui::Vec2 centre = area.center();
  float top = area.min.y + 8, bottom = area.max.y - 8, length = bottom - top;
  // Each knob's place as a fraction of its line: in a 30 px high area the line is 14 px long, and
  // 0.30 puts the knob 4.2 px below its top.
  const float knobs[] = {0.30f, 0.65f, 0.45f};
  for (int i = 0; i < 3; ++i) {
    float x = centre.x + 6.0f * static_cast<float>(i - 1);
    painter()->AddLine(ImVec2(x, top), ImVec2(x, bottom), gui::to_painter_color(c), 1.5f);
    float y = top + knobs[i] * length;
    painter()->AddLine(ImVec2(x - 2.5f, y), ImVec2(x + 2.5f, y), gui::to_painter_color(c), 2.2f);
  }
  gui::tooltip_on_hover(r, "Controls");
  if (r.clicked) {
    ui.settings_open = !ui.settings_open;
    // Opening asks for one scroll to the settings; closing withdraws a request that has not been
    // carried out yet.
    ui.scroll_to_settings = ui.settings_open;
  }
}

// A text in the row, centred on its height; answers its response for the hover text.
gui::Response row_text(gui::Context& gui, std::string_view text, float size, gui::Color32 color,
                       float& x, float top) {
  gui::Vec2 e = text_extent(gui, text, size);
  gui::RectF rect = gui::rect_from_size({x, top + (kRowHeight - e.y) / 2}, e);
  gui::Response r = gui::interact(gui, text, rect, gui::Sense::Hover);
  paint_text(gui, text, size, rect.min, color);
  // Moves x past the text and one item gap, so calls in a row place their texts side by side.
  x += e.x + ImGui::GetStyle().ItemSpacing.x;
  return r;
}

void tempo_card_left(gui::Context& gui, const FrameSnapshot& s, const HostTiming& timing,
                     gui::RectF left) {
  // Keeps a long project name or tempo text from running under the icons on the right. The clip
  // stays in force until the PopClipRect at the end.
  ImGui::PushClipRect(ImVec2(left.min.x, left.min.y), ImVec2(left.max.x, left.max.y), true);
  float x = left.min.x, top = left.min.y, gap = ImGui::GetStyle().ItemSpacing.x;
  project_icon({x, top + 6});
  x += 14 + gap;
  std::string label = project_label(s.current_project);
  gui::Response name = row_text(gui, cut_project_label(label), 14.0f, look::kText, x, top);
  // The visible label may be cut, so the hover text is built from the full one.
  gui::tooltip_on_hover(name, project_hover_text(label, s.project_recognised));
  // The divider is left out when 30 px or less remain. The text after it is drawn all the same and
  // cut by the clip.
  if (left.max.x - x > 30.0f) {
    painter()->AddRectFilled(ImVec2(x, top + 6), ImVec2(x + 1, top + 24),
                             gui::to_painter_color(look::kOffTrack));
    x += 1 + gap;
  }
  if (s.create_running) {
    auto t = static_cast<float>(gui.input_time());
    busy_bars({x, top + 6}, t);
    x += 16 + gap;
    row_text(gui, busy_word(t), 13.0f, kBusyWord, x, top);
  } else {
    gui::Response r = row_text(gui, tempo_and_cycle_text(timing), 13.0f, look::kTertiary, x, top);
    gui::tooltip_on_hover(r, "Cubase's tempo and cycle (loop)");
  }
  ImGui::PopClipRect();
}

void tempo_card(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor, const FrameSnapshot& s,
                const HostTiming& timing) {
  ImVec2 start = ImGui::GetCursorScreenPos();
  float w = ImGui::GetContentRegionAvail().x;
  // Wider panels keep more room free on the right: 500 px leave 500 - 142 - 8 = 350 for the left
  // part, 400 px leave 400 - 68 - 8 = 324.
  float reserved = w > 430.0f ? 142.0f : 68.0f;
  float left_w = std::max(w - reserved - 8.0f, 40.0f);
  tempo_card_left(gui, s, timing, {{start.x, start.y}, {start.x + left_w, start.y + kRowHeight}});
  float right = start.x + w;
  controls_icon(gui, ui, {{right - 30, start.y}, {right, start.y + 30}});
  // prepare_busy reads several engine fields, so they are read under one lock, which is released
  // before the spinner is drawn.
  bool busy = [&] {
    std::lock_guard lock(editor.engine()->mutex);
    return prepare_busy(editor.engine()->engine);
  }();
  if (busy) spinner(gui, look::kDimText, {right - 36 - 10, start.y + 15}, 7.0f);
  // Everything above was painted at fixed positions. Going back to the start and placing one item
  // of the row's full size gives the surrounding card its height.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(w, kRowHeight));
}

void instrument_row(gui::Context& gui, EditorUiState& ui) {
  ImGui::PushFont(gui.font(15.0f));
  std::string shown = instrument_display_name(ui.instrument);
  float combo_w = 150.0f;
  // The card's 8 px padding on both sides, the icon, an 8 px gap and the combo box.
  float width = 16.0f + text_extent(gui, "▦", 13.0f).x + 8.0f + combo_w;
  card(gui, 8.0f, look::kInnerFill, 20.0f, width, [&] {
    ImVec2 at = ImGui::GetCursorScreenPos();
    float line = ImGui::GetFrameHeight();
    gui::Vec2 icon = text_extent(gui, "▦", 13.0f);
    paint_text(gui, "▦", 13.0f, {at.x, at.y + (line - icon.y) / 2}, look::kDimText);
    ImGui::SetCursorScreenPos(ImVec2(at.x + icon.x + 8.0f, at.y));
    ImGui::SetNextItemWidth(combo_w);
    bool open = ImGui::BeginCombo("##instrument", shown.c_str());
    record_last_item(gui, shown, gui::Sense::Click, true);
    // ImGui wants EndCombo only when BeginCombo returned true. This return leaves just the card's
    // content, so the PopFont below still runs.
    if (!open) return;
    for (std::string_view family : INSTRUMENT_FAMILIES) {
      std::string entry = instrument_display_name(family);
      // The family itself is stored, not its display name; the rest of the panel compares against
      // the family, for example with "Custom".
      if (ImGui::Selectable(entry.c_str(), family == ui.instrument)) ui.instrument = family;
      record_last_item(gui, entry, gui::Sense::Click, true);
    }
    ImGui::EndCombo();
  });
  ImGui::PopFont();
}

// Whether the lyrics editor, while it is edited, has its caret in right-to-left text. Its state
// keeps one unit per character and counts the caret in those units.
bool lyrics_caret_in_rtl_text(ImGuiID id) {
  const ImGuiInputTextState* state = ImGui::GetInputTextState(id);
  // ImGui keeps one input state for the field being edited, so it tells something about the lyrics
  // only while their id is the active one.
  if (ImGui::GetActiveID() != id || state == nullptr) return false;
  // Both the length and the caret are held within the buffer, so the copy and the index passed on
  // can't reach past its end.
  int units = std::clamp(state->CurLenW, 0, state->TextW.Size);
  std::u32string chars(state->TextW.Data, state->TextW.Data + units);
  return win::arrows_swapped_in_rtl_text(
      static_cast<size_t>(std::clamp(state->Stb.cursor, 0, units)), chars);
}

void lyrics_editor(gui::Context& gui, EditorUiState& ui) {
  ImGui::PushFont(gui.font(14.0f));
  float height = 3.0f * ImGui::GetTextLineHeight() + 2.0f * ImGui::GetStyle().FramePadding.y;
  // The toolkit's editor reads the arrows through its key map: in right-to-left text Left and
  // Right trade places there for this editor's call alone, so the caret moves the way they point.
  ImGuiIO& io = ImGui::GetIO();
  // Asked before the editor is drawn, so it goes by the text and caret the last frame left. The id
  // has to be made in the same window and id stack as the editor's, or the two would not match.
  bool swapped = lyrics_caret_in_rtl_text(ImGui::GetID("##lyrics"));
  if (swapped) std::swap(io.KeyMap[ImGuiKey_LeftArrow], io.KeyMap[ImGuiKey_RightArrow]);
  // The size passed is the string's capacity plus one for the closing zero. When the text needs
  // more, ImGui calls the function below to get a larger buffer.
  ImGui::InputTextMultiline(
      "##lyrics", ui.lyrics.data(), ui.lyrics.capacity() + 1,
      ImVec2(ImGui::GetContentRegionAvail().x, height), ImGuiInputTextFlags_CallbackResize,
      [](ImGuiInputTextCallbackData* d) {
        auto* text = static_cast<std::string*>(d->UserData);
        // Resizing may move the string's storage, so ImGui must be given the new address before it
        // goes on writing.
        text->resize(static_cast<size_t>(d->BufTextLen));
        d->Buf = text->data();
        return 0;
      },
      &ui.lyrics);
  // Undone straight after the call and by the same flag; otherwise the arrows would stay swapped
  // for other fields and for the next frame.
  if (swapped) std::swap(io.KeyMap[ImGuiKey_LeftArrow], io.KeyMap[ImGuiKey_RightArrow]);
  ImGui::PopFont();
  record_last_item(gui, "Lyrics (optional)", gui::Sense::Click, true);
  // The placeholder is painted over the empty editor at the place where the text would begin, and
  // goes as soon as the editor is active.
  if (ui.lyrics.empty() && !ImGui::IsItemActive()) {
    ImVec2 at = ImGui::GetItemRectMin();
    ImVec2 pad = ImGui::GetStyle().FramePadding;
    paint_text(gui, "Lyrics (optional)", 14.0f, {at.x + pad.x, at.y + pad.y},
               gui::rgb(128, 128, 128));
  }
}

void press_create(ChannelEditor& editor, EditorUiState& ui, const HostTiming& timing) {
  std::lock_guard lock(editor.engine()->mutex);
  Engine& engine = editor.engine()->engine;
  // Stored and saved before the start, so the chosen instrument is remembered even when the Create
  // is refused.
  engine.settings.last_instrument = ui.instrument;
  save_settings_to(engine_data_dir(engine.deps), engine.settings);
  auto started = start_create(engine, create_input(ui, timing, engine.settings.stems));
  // A start that succeeds also clears the text of an earlier refusal.
  ui.action_error = started ? std::string() : started.error();
}

// On only when the data folder variable is set as well as the named one, so one of them alone
// changes nothing.
bool style_hook_on(const ChannelEditor& editor, const char* variable) {
  const Env& env = editor.engine()->engine.deps.seams.env;
  return env.get(DATA_DIR_VAR) && env.get(variable);
}

std::string optional_text(const auto& value) {
  return value ? fmt::format("{}", *value) : std::string("none");
}

// What the style field holds and where its caret stands, whenever typing touched it: a run in a
// host shows from the log whether the keys and the right-to-left caret did what they should.
void log_style_text(gui::Context& gui, ChannelEditor& editor, const std::string& text,
                    const gui::Response& field) {
  if (!field.has_focus) return;
  bool key_pressed = std::ranges::any_of(gui.input().events, [](const gui::InputEvent& e) {
    const auto* k = std::get_if<gui::KeyEvent>(&e);
    return k != nullptr && k->pressed;
  });
  // A key press counts without a change of text, so caret moves with the arrows are logged too.
  if (!field.changed && !key_pressed) return;
  if (!style_hook_on(editor, "LYVO_QUENLO_TEST_LOG_TEXT")) return;
  TextFieldPlace place = text_field_place(gui, "style");
  log_line(editor.engine()->engine.deps.seams.env,
           fmt::format("style text: {} (cursor at {} of {}; caret drawn at {}; field {}..{})",
                       json_quote(text), optional_text(place.index), win::char_count(text),
                       optional_text(place.caret_x), place.left, place.right));
}

void style_and_create_row(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                          const FrameSnapshot& s, const HostTiming& timing) {
  ImVec2 start = ImGui::GetCursorScreenPos();
  float avail = ImGui::GetContentRegionAvail().x;
  // Leaves 60 px for the button: of 500 px the card takes 440, and the 46 px disc starts at 454.
  // In a very narrow window the card keeps 80 px.
  gui::RectF frame = card(gui, 11.0f, look::kInnerFill, 22.0f, std::max(avail - 60.0f, 80.0f), [&] {
    ImVec2 at = ImGui::GetCursorScreenPos();
    float inner = ImGui::GetContentRegionAvail().x - 22.0f;
    gui::Vec2 icon = text_extent(gui, "♪", 15.0f);
    paint_text(gui, "♪", 15.0f, {at.x, at.y + 2}, look::kDimText);
    ImGui::SetCursorScreenPos(ImVec2(at.x + icon.x + 8.0f, at.y));
    within_width(inner - icon.x - 8.0f, [&] {
      // The flag is set along with the request, so the focus is asked for once and isn't pulled
      // back in later frames.
      if (!ui.style_focus_done && style_hook_on(editor, "LYVO_QUENLO_TEST_FOCUS_STYLE")) {
        ui.style_focus_done = true;
        focus_text_field(gui, "style", ui.styles);
      }
      gui::Response field =
          wrapping_text_field(gui, "style", ui.styles, "Style", 15.0f, 5, false, false);
      log_style_text(gui, editor, ui.styles, field);
    });
  });
  CreateButton state = create_button({s.project_prepared && s.signed_in, timing.cycle_valid,
                                      timing.tempo_valid, ui.instrument, ui.custom_instrument,
                                      s.create_running, s.settings.stems, s.credits_per_create});
  // The disc is placed beside the finished card, centred on its height, which grows with the style
  // text. The cursor kept here then returns the layout to the position below the card.
  ImVec2 after = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(
      ImVec2(start.x + avail - 46.0f, frame.min.y + (frame.height() - 46.0f) / 2));
  gui::Response r = create_disc_button(gui, state.enabled);
  gui::tooltip_on_hover(r, state.hover_text);
  if (r.clicked && state.enabled) press_create(editor, ui, timing);
  ImGui::SetCursorScreenPos(after);
  // Where the disc reaches lower than the layout's position, an item of the missing height keeps
  // what follows from overlapping it.
  ImGui::Dummy(ImVec2(0, std::max(0.0f, r.rect.max.y - after.y)));
}

}  // namespace

HostTiming host_timing(const PluginShared& shared) {
  // The values are given by position, so their order must follow HostTiming's members. Each is
  // loaded on its own, and the tempo and the cycle count only together with their valid flags.
  return {shared.tempo_valid.load(),         shared.host_tempo.load(),
          shared.cycle_valid.load(),         shared.cycle_start_beats.load(),
          shared.cycle_end_beats.load(),     shared.time_sig_numerator.load(),
          shared.time_sig_denominator.load()};
}

CreateInput create_input(const EditorUiState& ui, const HostTiming& timing, uint32_t stems) {
  CreateInput in;
  in.origin = ui.instance_id;
  in.instrument = ui.instrument == "Custom" ? std::string(trim_white_space(ui.custom_instrument))
                                            : ui.instrument;
  in.styles = ui.styles;
  // Lyrics typed earlier stay in the editor's state when the family changes, but go along only
  // with a family that has lyrics.
  if (family_has_lyrics(ui.instrument)) in.lyrics = ui.lyrics;
  // Without a valid cycle or tempo the fields keep CreateInput's own defaults, so stale host
  // values don't reach the engine.
  if (timing.cycle_valid) {
    in.start_beats = timing.cycle_start;
    in.end_beats = timing.cycle_end;
  }
  if (timing.tempo_valid) in.tempo = timing.tempo;
  in.stems = stems;
  // Both parts must be at least 1 before the cast to unsigned, where -1 would become 4294967295.
  if (timing.ts_num >= 1 && timing.ts_den >= 1) {
    in.ts_num = static_cast<uint32_t>(timing.ts_num);
    in.ts_den = static_cast<uint32_t>(timing.ts_den);
  }
  return in;
}

// Covers the whole span from a requested export through the wait for it to the Prepare itself. The
// caller holds the engine lock.
bool prepare_busy(const Engine& engine) {
  return engine.prepare.has_value() || engine.export_wait.waiting || engine.export_requested;
}

void create_panel(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                  const FrameSnapshot& s) {
  // Read once per frame, so the tempo and cycle on display are the ones a press in the same frame
  // sends.
  HostTiming timing = host_timing(*editor.shared());
  space(8.0f);
  card(gui, 10.0f, look::kCardFill, 18.0f, std::nullopt,
       [&] { tempo_card(gui, ui, editor, s, timing); });
  space(8.0f);
  card(gui, 10.0f, look::kCardFill, 22.0f, std::nullopt, [&] {
    instrument_row(gui, ui);
    if (ui.instrument == "Custom") {
      space(6.0f);
      wrapping_text_field(gui, "custom_instrument", ui.custom_instrument, "Type any instrument",
                          14.0f, 3, true, true);
    }
    if (family_has_lyrics(ui.instrument)) {
      space(6.0f);
      lyrics_editor(gui, ui);
    }
    space(8.0f);
    style_and_create_row(gui, ui, editor, s, timing);
  });
}

}  // namespace quenlo
