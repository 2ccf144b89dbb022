/*
 * Draws a take's action row: the import pill, the WAV and MIDI pills, and the volume as a fader
 * and a dB box. Clicks change the engine under its lock through with_engine, which queues an
 * insert or starts a download or a MIDI job. A volume being changed lives in ui.volume_edits,
 * keyed by clip id, and overrides the take's own gain on screen. It is stored in the engine when
 * the gesture or the typing ends, and dropped once the take reports the same gain. The fader
 * therefore runs before the box, which shows what the fader just set.
 */
#include "editor/take_actions.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>

#include "base/log.h"
#include "editor/widgets.h"
#include "engine/background.h"
#include "engine/current_project.h"
#include "engine/insert_queue.h"
#include "engine/status.h"
#include "engine/take_import.h"
#include "engine/take_volume.h"
#include "gui/interact.h"
#include "gui/panels.h"
#include "jobs/take_file_name.h"
#include "jobs/take_label.h"
#include "jobs/take_midi.h"
#include "lib/editor_object.h"
#include "lib/neighbours.h"
#include "mac/export_automation.h"
#include "mac/file_drag.h"
#include "platform/env.h"

namespace quenlo {
namespace {

constexpr std::string_view kFaderHover =
    "Volume of this take (its preview and its WAV): drag in 1 dB steps, hold \u21E7 for 0.1 dB, "
    "double-click for 0 dB.";
constexpr std::string_view kDbBoxHover =
    "Volume in dB: drag (1 dB steps, \u21E7 for 0.1 dB), or click and type a number";

ImU32 col(gui::Color32 c) {
  return gui::to_painter_color(c);
}

// The error_code overload makes a failed lookup count as "no file" instead of throwing while the
// row is drawn. A folder at that path is no file either.
bool file_exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The lock is held for the whole of f, so keep f short and let no reference into the engine
// outlive it. Callers don't nest it.
template <typename F>
void with_engine(ChannelEditor& editor, F&& f) {
  std::lock_guard lock(editor.engine()->mutex);
  std::forward<F>(f)(editor.engine()->engine);
}

// The next item goes on this line when it fits, else on the next.
void next_item(float width) {
  // SameLine comes first because it moves the cursor behind the last item, which makes the
  // available width mean the rest of this line. NewLine then gives that place up when the item
  // would not fit.
  ImGui::SameLine();
  if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
}

void import_click(EditorUiState& ui, ChannelEditor& editor, const ActionRowInputs& in,
                  const ImportPill& pill) {
  // The preview is stopped and the take disarmed before the insert is asked for, and outside the
  // engine lock.
  editor.shared()->preview_playing = false;
  editor.shared()->take_armed = false;
  InsertWish wish(pill.new_track, ui.instance_id);
  with_engine(editor, [&](Engine& e) {
    // Looked up afresh under the lock, and the file is checked on disk as well as in the record. A
    // WAV that is there is queued for insertion; without a record or a file, the same wish goes to
    // import_take_wav instead.
    auto info = find_take_file(e.chats.chats, in.run.id, in.take.clip_id);
    if (info && file_exists(info->wav_path))
      queue_insert(e, in.run.id, in.take.clip_id, wish.label, wish.origin);
    else
      import_take_wav(e, in.run.id, in.take.clip_id, wish);
  });
}

// A file pill: a click makes the file, or, once it exists, a drag takes it into Cubase.
void file_pill(gui::Context& gui, EditorUiState& ui, const std::optional<std::string>& file,
               std::string_view kind, std::string_view make_hover, std::string_view drag_hover,
               bool busy, const std::function<void()>& make) {
  if (file) {
    gui::Response r = take_pill(gui, fmt::format("\u2261 {}", kind), drag_hover, true, false);
    // Acts on the frame the drag starts, so one gesture begins one file drag. An error is put into
    // the UI state rather than thrown.
    if (drag_edges(r).started)
      if (std::optional<std::string> error = start_file_drag(*file)) ui.action_error = *error;
    return;
  }
  gui::Response r = take_pill(gui, fmt::format("\u2913 {}", kind), make_hover, false, busy);
  // A busy pill ignores clicks, so a second click can't start the same file twice.
  if (r.clicked && !busy) make();
}

void paint_fader(gui::RectF rect, float v, bool lit) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The track runs from 18 points inside the left edge, leaving room for the speaker, to 6 points
  // inside the right one, room for the knob's radius. volume_fader uses the same two insets for
  // dragging; change them together.
  float x0 = rect.min.x, x1 = rect.max.x, cy = rect.center().y;
  float bx = x0 + 8.0f;
  ImVec2 speaker[] = {ImVec2(bx - 5, cy - 2.5f), ImVec2(bx - 2, cy - 2.5f),
                      ImVec2(bx + 2, cy - 6),    ImVec2(bx + 2, cy + 6),
                      ImVec2(bx - 2, cy + 2.5f), ImVec2(bx - 5, cy + 2.5f)};
  dl->AddConvexPolyFilled(speaker, 6, col(look::kDimText));
  float t0 = x0 + 18.0f, t1 = x1 - 6.0f, width = t1 - t0;
  dl->AddRectFilled(ImVec2(t0, cy - 2), ImVec2(t1, cy + 2), col(look::kWhite30), 2.0f);
  // 0 dB sits at (0 + 40) / (6 + 40) = 40 / 46 = 0.8695652 of the track. The factor has to change
  // with the -40 to +6 range.
  float zero = t0 + 0.8695652f * width;
  dl->AddLine(ImVec2(zero, cy - 5), ImVec2(zero, cy + 5), col(gui::Color32{133, 133, 133, 60}),
              1.0f);
  // Maps -40 to 0 and +6 to 1. For example -17 dB gives 23 / 46 = 0.5, the middle of the track;
  // values beyond the range stay at its ends.
  float level = t0 + std::clamp((v + 40.0f) / 46.0f, 0.0f, 1.0f) * width;
  dl->AddRectFilled(ImVec2(t0, cy - 2), ImVec2(level, cy + 2),
                    col(gui::Color32{175, 175, 175, 110}), 2.0f);
  dl->AddCircleFilled(ImVec2(level, cy), 6.0f, lit ? IM_COL32_WHITE : col(look::kText), 20);
}

void store_gain(ChannelEditor& editor, const ActionRowInputs& in, float db) {
  with_engine(editor, [&](Engine& e) { set_take_gain(e, in.run.id, in.take.clip_id, db); });
}

// Answers whether the fader is pressed.
bool volume_fader(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                  const ActionRowInputs& in, float v) {
  const std::string& clip = in.take.clip_id;
  gui::Response r =
      gui::allocate_and_interact(gui, kFaderHover, {140, 22}, gui::Sense::ClickAndDrag);
  // Filled by position, so the order must follow FaderSettings. After the track's ends and the
  // value come the range of -40 to +6 dB, the 1 dB step, the 0.1 dB fine step and the 0 dB for a
  // double-click.
  FaderSettings s{false, r.rect.min.x + 18, r.rect.max.x - 6, v, -40.0f, 6.0f, 1.0f, 0.1f,
                  0.0f,  &editor.log_env()};
  auto [changed, next] = fader_drag(gui, r, s);
  DragEdges edges = drag_edges(r);
  if (changed) v = next;
  // While the drag goes on, the value is kept only in the UI state, so moving the fader doesn't
  // take the engine lock in every frame.
  if (r.dragged || changed) ui.volume_edits[clip] = v;
  // The end of the gesture stores the value. Click and double-click are listed because they can
  // end without a drag having stopped.
  if (edges.stopped || r.clicked || r.double_clicked) {
    ui.volume_edits[clip] = v;
    store_gain(editor, in, v);
  }
  paint_fader(r.rect, v, r.hovered || r.pointer_down_on);
  gui::tooltip_on_hover(r, kFaderHover);
  return r.pointer_down_on;
}

// What the box is doing this frame. Either flag makes volume_controls keep the pending edit.
struct DbBoxState {
  bool focused = false;
  bool dragged = false;
};

void commit_edit(EditorUiState& ui, ChannelEditor& editor, const ActionRowInputs& in) {
  auto it = ui.volume_edits.find(in.take.clip_id);
  // No pending edit means nothing was changed: leaving the box untouched stores nothing.
  if (it == ui.volume_edits.end()) return;
  // The rounded value also replaces the pending one, so that it can match the gain the engine
  // reports later. With -3.14 left in place and -3.1 stored, the two would differ by more than the
  // 0.01 that volume_controls allows.
  it->second = round_to_tenth_db(it->second);
  store_gain(editor, in, it->second);
}

// The box while it is typed into: the toolkit's one-line text field, all of it selected when it
// gains focus; leaving it (Enter, a click elsewhere) stores what was typed.
DbBoxState db_box_typing(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                         const ActionRowInputs& in, gui::RectF rect) {
  const std::string& clip = in.take.clip_id;
  ImGui::PushID(clip.c_str());
  ImGui::SetNextItemWidth(rect.width());
  ImGuiStorage* storage = ImGui::GetStateStorage();
  ImGuiID asked = ImGui::GetID("db-box-focus-asked");
  // Kept in the toolkit's storage across frames, under an id that includes the clip. Focus is
  // asked for once per opening; asking in every frame would pull it back whenever the person
  // clicked elsewhere.
  if (!storage->GetBool(asked, false)) {
    ImGui::SetKeyboardFocusHere();
    storage->SetBool(asked, true);
  }
  // std::string::copy adds no terminator. The zeroed array and the limit of one less than its size
  // provide it; text beyond 31 characters is cut.
  char buffer[32] = {};
  ui.db_box_text.copy(buffer, sizeof buffer - 1);
  bool edited = ImGui::InputText("##db", buffer, sizeof buffer, ImGuiInputTextFlags_AutoSelectAll);
  gui.widgets().add(gui::WidgetEntry{std::string(kDbBoxHover), rect, gui::Sense::Click, true});
  // Both questions are about the toolkit's last item, so they have to stay ahead of any other
  // widget.
  bool active = ImGui::IsItemActive();
  bool left = ImGui::IsItemDeactivated();
  ImGui::PopID();
  if (edited) {
    ui.db_box_text = buffer;
    // Text that is no number yet, such as a lone "-", leaves the last good value in place while
    // the text itself is kept.
    if (std::optional<float> typed = parse_typed_db(ui.db_box_text)) ui.volume_edits[clip] = *typed;
  }
  // The second condition closes a box that isn't active, by a click anywhere, as such a box sends
  // no deactivation. Clearing the flag lets the next opening ask for focus again.
  if (left || (!active && storage->GetBool(asked, false) && ImGui::IsMouseClicked(0))) {
    storage->SetBool(asked, false);
    ui.db_box_typing.reset();
    commit_edit(ui, editor, in);
  }
  return {active, false};
}

DbBoxState db_box(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                  const ActionRowInputs& in, float v) {
  const std::string& clip = in.take.clip_id;
  gui::RectF rect = gui::allocate({68, 22});
  if (ui.db_box_typing == clip) return db_box_typing(gui, ui, editor, in, rect);
  gui::Response r = gui::interact(gui, kDbBoxHover, rect, gui::Sense::ClickAndDrag);
  // fader_drag gets an altered copy; r keeps the true state for the click, the drag's end and the
  // hover below.
  gui::Response drag = r;
  drag.double_clicked = false;  // a double-click selects the text, it sets no value
  // Only a drag moves the value; any other frame forgets the anchor, so the next drag starts
  // from the value this one left rather than from where this one began.
  drag.pointer_down_on = r.dragged && r.pointer_down_on;
  float width = 46.0f;  // points over the whole range: 1 dB per point
  FaderSettings s{false, rect.min.x, rect.min.x + width, v, -40.0f, 6.0f, 0.1f,
                  0.01f, 0.0f,       &editor.log_env()};
  auto [changed, next] = fader_drag(gui, drag, s);
  DragEdges edges = drag_edges(r);
  if (changed) {
    v = next;
    ui.volume_edits[clip] = v;
  }
  // Rounds to 0.1 dB and stores, once per drag.
  if (edges.stopped) commit_edit(ui, editor, in);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(rect.min.x, rect.min.y), ImVec2(rect.max.x, rect.max.y),
                    col(r.hovered ? look::kWhite18 : look::kWhite8), 4.0f);
  centred_text(gui, fmt::format("{:.1f} dB", v), 12.0f, rect.center(),
               r.hovered ? look::kText : look::kDimText);
  if (r.hovered) gui.set_cursor(gui::Cursor::ResizeHorizontal);
  gui::tooltip_on_hover(r, kDbBoxHover);
  // The typing form appears in the next frame, since this frame has already drawn the number;
  // hence the repaint. It starts with the number as shown, for instance "-3.1".
  if (r.clicked) {  // click and type
    ui.db_box_typing = clip;
    ui.db_box_text = fmt::format("{:.1f}", v);
    gui.request_repaint();
  }
  return {false, r.dragged};
}

// Logs only when both variables are set; the values themselves don't matter.
bool fader_log_on(const Env& env) {
  return env.get(DATA_DIR_VAR).has_value() && env.get("LYVO_QUENLO_TEST_LOG_FADER").has_value();
}

void log_db_box(const Env& env, gui::Context& gui, const std::string& clip, float shown, bool edit,
                float stored, bool focus) {
  // The time is left out of this text on purpose: it differs in every frame and would defeat the
  // comparison below.
  std::string state = fmt::format("{:.1f} edit={} t={:.1f} focus={}", shown, edit, stored, focus);
  ImGuiStorage* storage = ImGui::GetStateStorage();
  ImGuiID key = ImHashStr(("db-box-log-" + clip).c_str());
  auto hash = static_cast<int>(ImHashStr(state.c_str()));
  // Only the hash of the last state is remembered, per clip, so a line is written when something
  // changes and not once per frame.
  if (storage->GetInt(key, 0) == hash) return;
  storage->SetInt(key, hash);
  log_line(env, fmt::format("db box: {} t={:.2f}", state, gui.input_time()));
}

void volume_controls(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                     const ActionRowInputs& in) {
  const std::string& clip = in.take.clip_id;
  // The pending edit wins over the take's gain. It is a function because the fader and the box may
  // add an edit in between: calling it again gives the box the fader's new value in the same
  // frame.
  auto shown = [&] {
    auto it = ui.volume_edits.find(clip);
    return it != ui.volume_edits.end() ? it->second : in.take.gain_db;
  };
  next_item(6.0f + 140.0f);
  ImGui::Dummy(ImVec2(6.0f - ImGui::GetStyle().ItemSpacing.x, 0));  // 6 points before the fader
  ImGui::SameLine();
  bool pressed = volume_fader(gui, ui, editor, in, shown());
  next_item(68.0f);
  DbBoxState box = db_box(gui, ui, editor, in, shown());
  // Looked up again after both controls ran, as they can create the entry. It is dropped when the
  // take's gain has caught up and neither control is in use. Dropping it as soon as the value was
  // stored could show the old gain until `in` carries the new one.
  auto it = ui.volume_edits.find(clip);
  if (it != ui.volume_edits.end() && std::fabs(in.take.gain_db - it->second) < 0.01f && !pressed &&
      !box.focused && !box.dragged)
    ui.volume_edits.erase(it);
  if (fader_log_on(editor.log_env()))
    log_db_box(editor.log_env(), gui, clip, shown(), ui.volume_edits.contains(clip),
               in.take.gain_db, box.focused);
}

}  // namespace

ImportPill import_pill(const ChannelKind& channel, std::string_view instrument) {
  std::string track = instrument_display_name(instrument);
  switch (channel.kind) {
    case ChannelKind::Kind::Track:
      return {fmt::format("Import to \u201C{}\u201D", channel.name),
              fmt::format("Puts the take on \u201C{0}\u201D (the track this plugin is on) at the "
                          "cycle start. Cubase imports onto the selected track, so click "
                          "\u201C{0}\u201D in Cubase first.",
                          channel.name),
              std::nullopt};
    case ChannelKind::Kind::NotATrack:
      return {"Import to a new track",
              "This plugin is on the main output: the take goes onto a new track named after the "
              "instrument, at the cycle start.",
              track};
    // An unknown channel gets the same target as the main output, a new track named after the
    // instrument, with texts that claim nothing about where the plug-in sits.
    case ChannelKind::Kind::Unknown:
      break;
  }
  return {"Import to project",
          "Puts the take onto a new track named after the instrument, at the cycle start.", track};
}

float round_to_tenth_db(float db) {
  // A float times ten is exact in double, so a tie stays a tie: -2.25 becomes -22.5, rounds to -23
  // and gives -2.3.
  return static_cast<float>(std::round(static_cast<double>(db) * 10.0) / 10.0);
}

// " +3.5 dB " is trimmed, loses "dB", is trimmed again to "+3.5", loses the plus and gives 3.5.
// "-50" gives -40.
std::optional<float> parse_typed_db(std::string_view text) {
  auto trim = [](std::string_view& t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  };
  trim(text);
  if (text.size() >= 2 && (text.ends_with("dB") || text.ends_with("db"))) {
    text.remove_suffix(2);
    trim(text);
  }
  // from_chars accepts a minus sign but no plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // The number must use up the whole text, so "3,5" fails at the comma and "1e1" at the e, as the
  // fixed format takes no exponent. from_chars does read "inf" and "nan", which the finite check
  // turns away.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value))
    return std::nullopt;
  return static_cast<float>(std::clamp(value, -40.0, 6.0));
}

void start_take_midi(Engine& engine, std::string_view request_id, std::string_view clip_id,
                     int32_t ts_numerator, int32_t ts_denominator) {
  auto info = find_take_file(engine.chats.chats, request_id, clip_id);
  if (!info) return;
  std::optional<RecentProject> project = current_project(engine);
  if (!project) {
    set_status(engine, NO_PROJECT_FOR_MIDI);
    return;
  }
  // Marks this file as being made. The key holds its own strings, so it is still usable after the
  // job has been moved into the thread.
  DownloadKey key{std::string(request_id), std::string(clip_id), "midi"};
  engine.downloads_in_flight.insert(key);
  // Both parts have to be at least 1, or 4/4 is used for both: 0/8 becomes 4/4, not 4/8. The check
  // also keeps a negative number from turning into a huge one in the unsigned casts.
  bool has_time_sig = ts_numerator >= 1 && ts_denominator >= 1;
  MidiJob job;
  job.events = engine.event_tx;
  job.clip_id = key.clip_id;
  job.instrument = info->instrument;
  job.label = info->label;
  job.midi_folder = project_midi_folder(project->path);
  job.request_id = key.request_id;
  job.session = engine.session;
  // Audio already in the cache goes along with the job; otherwise cached_audio stays at its
  // default.
  if (auto cached = engine.take_audio_cache.find(key.clip_id);
      cached != engine.take_audio_cache.end())
    job.cached_audio = cached->second;
  job.tempo_bpm = info->tempo;
  job.time_sig_numerator = has_time_sig ? static_cast<uint32_t>(ts_numerator) : 4u;
  job.time_sig_denominator = has_time_sig ? static_cast<uint32_t>(ts_denominator) : 4u;
  try {
    // The thread owns the job and the API context, both put together here while the caller holds
    // the lock. It captures no reference to the engine.
    start_worker_thread(engine, [job = std::move(job), api = api_context(engine.deps)] {
      save_take_midi(job, api);
    });
  } catch (const ThreadStartError&) {
    // No job exists that could finish, so the mark is taken back before the error goes on to the
    // caller. Left in place, the take would count as in flight with nothing running.
    engine.downloads_in_flight.erase(key);
    throw;
  }
  ++engine.change_count;
}

void take_actions_row(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                      const ActionRowInputs& in) {
  // Fixes the horizontal gap at 8 points for the whole row; the pop is at the end.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, ImGui::GetStyle().ItemSpacing.y));
  // An indent: 20 points here plus the 8 point gap before the first pill make 28.
  ImGui::Dummy(ImVec2(28.0f - 8.0f, 22.0f));
  ImportPill pill = import_pill(in.channel, in.run.instrument);
  next_item(64.0f);
  gui::Response imp = take_pill(gui, "import", fmt::format("{}. {}", pill.label, pill.explanation),
                                false, in.adding);
  if (imp.clicked && !in.adding) import_click(ui, editor, in, pill);
  next_item(64.0f);
  file_pill(gui, ui, in.wav, "WAV",
            "Download the WAV from Lyvo into the project\u2019s Audio folder, then drag it in",
            "Drag onto your Cubase project (it\u2019s in the project\u2019s Audio folder)",
            in.wav_in_flight, [&] {
              with_engine(editor, [&](Engine& e) {
                // No wish is passed: this click is only after the file, while import_click asks
                // for an insert too.
                import_take_wav(e, in.run.id, in.take.clip_id, std::nullopt);
              });
            });
  next_item(64.0f);
  file_pill(gui, ui, in.midi, "MIDI",
            "Make a MIDI file of this take\u2019s notes in the project\u2019s MIDI folder",
            "Drag onto your Cubase project (it\u2019s in the project\u2019s MIDI folder)",
            in.midi_in_flight, [&] {
              // Read before the engine lock is taken. Values below 1 are allowed here, as
              // start_take_midi falls back to 4/4.
              int32_t num = editor.shared()->time_sig_numerator.load();
              int32_t den = editor.shared()->time_sig_denominator.load();
              with_engine(editor, [&](Engine& e) {
                start_take_midi(e, in.run.id, in.take.clip_id, num, den);
              });
            });
  volume_controls(gui, ui, editor, in);
  ImGui::PopStyleVar();
}

}  // namespace quenlo
