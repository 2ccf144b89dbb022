/*
 * Drives the editor window from opening to each drawn frame. editor_build prepares the style and
 * fonts and resets the per-window state; editor_update then wraps every editor_frame in a fault
 * guard and times it. A frame handles input, schedules its successor, refreshes the project state,
 * and then copies what it needs into a FrameSnapshot under the engine lock. The upkeep step, the
 * panels and the removal dialog all work from that one snapshot, so they agree with each other
 * even if the engine moves on while they run.
 */
#include "editor/editor_frame.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "base/log.h"
#include "editor/editor_decisions.h"
#include "editor/editor_style.h"
#include "editor/engine_section.h"
#include "editor/frame_pacing.h"
#include "editor/keyboard_upkeep.h"
#include "editor/notice_choice.h"
#include "editor/resize_grip.h"
#include "editor/test_hooks.h"
#include "engine/current_project.h"
#include "engine/project_paths.h"
#include "framework/text16.h"
#include "gui/panels.h"
#include "lib/editor_object.h"
#include "lib/neighbours.h"
#include "look/font_set.h"

namespace quenlo {
namespace {

constexpr auto kFontRetry = std::chrono::milliseconds(50);
constexpr int64_t kSlowFrameMs = 30;
constexpr int64_t kDefaultCreditsPerCreate = 10;

// The chosen model's own cost wins, then the engine's general create_cost, then 10. A chosen model
// without a cost also falls through to the general value.
int64_t credits_per_create(const Engine& engine) {
  for (const auto& m : engine.models)
    if (m.key == engine.settings.model && m.credit_cost) return *m.credit_cost;
  return engine.create_cost.value_or(kDefaultCreditsPerCreate);
}

// The settings a frame shows and edits, without the lists and the project that are only stored
// and written back: a settings.json planted with millions of list entries made each frame's copy
// take half a second, under the engine lock.
Settings frame_settings(const Settings& from) {
  return Settings{.completed_first_run = from.completed_first_run,
                  .accepted_upload_terms = from.accepted_upload_terms,
                  .auto_insert = from.auto_insert,
                  .weirdness = from.weirdness,
                  .style_influence = from.style_influence,
                  .audio_influence = from.audio_influence,
                  .stems = from.stems,
                  .model = from.model,
                  .last_instrument = from.last_instrument,
                  .tutorial_seen_for = {},
                  .automate_cubase = from.automate_cubase,
                  .selected_project = std::nullopt,
                  .auto_prepared = {},
                  .auto_prepare = from.auto_prepare};
}

// The runs are chosen by reference and only the newest are copied: a long history would
// otherwise be copied whole, waveforms and all, under the engine lock at every frame.
std::vector<Request> runs_of_current_project(const Engine& engine, const std::string& owner) {
  // Without a current project the list is empty, even if the history holds runs.
  std::optional<RecentProject> project = current_project(engine);
  if (!project) return {};
  std::vector<const Request*> found =
      requests_for_project(engine.chats.chats, fw::utf8_lossy(project->path), owner);
  // Sorting moves only pointers into the engine's chats, which stay valid because the lock is
  // held. Runs with an equal created_at keep the order in which they were found.
  std::stable_sort(found.begin(), found.end(), [](const Request* a, const Request* b) {
    return a->created_at < b->created_at;
  });
  // With 25 runs found, first is 5 and entries 5 to 24 are copied; with 20 or fewer it is 0. The
  // test also keeps the unsigned subtraction from wrapping.
  size_t first = found.size() > kMaxRunsShown ? found.size() - kMaxRunsShown : 0;
  std::vector<Request> runs;
  runs.reserve(found.size() - first);
  for (size_t i = first; i < found.size(); ++i) runs.push_back(*found[i]);
  return runs;
}

void pace_frame(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor) {
  EngineActivity activity = engine_section(editor.engine(), [](const Engine& e) {
    return EngineActivity{!e.running_runs.empty() || !e.downloads_in_flight.empty(),
                          e.change_count};
  });
  MonoTime now = gui.now();
  const PluginShared& shared = *editor.shared();
  // The third flag is filled in below only when nothing is playing, so the requested take's id is
  // not fetched while playback already answers the question.
  PlaybackActivity playback{shared.preview_playing.load(), shared.playing_in_channel.load(), false};
  if (!playback.preview_playing && !playback.playing_in_channel)
    playback.take_requested = !shared.requested_take_id.get().empty();
  // Only a moved change count has something new to show; the other reasons keep frames coming
  // for what may move (work running, playback, the moments after input).
  bool changed = activity.change_count != ui.last_change_count;
  // Even an idle window gets another frame after kIdleFramePeriod, and the steps that poll, such
  // as the read of Cubase's windows, depend on that.
  if (frame_pacing(ui, now, frame_had_input(gui.input()), activity, playback) == Redraw::AtNextTick)
    changed ? gui.request_repaint() : gui.request_animation_frame();
  else
    gui.request_repaint_after(kIdleFramePeriod);
}

void draw_panels(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                 const FrameSnapshot& snapshot) {
  const EditorPanels& panels = editor.panels();
  // Calling an empty std::function would throw, so a panel without contents is still laid out but
  // stays blank.
  auto run = [&](const PanelContents& contents) {
    return [&] {
      if (contents) contents(gui, ui, editor, snapshot);
    };
  };
  gui::Frame frame{kPanelMargin, kPanelFill};
  gui::top_panel(gui, "top_panel", frame, run(panels.header));
  gui::bottom_panel(gui, "bottom_panel", frame, run(panels.create_panel));
  resize_grip(gui, *editor.window());
  gui::central_panel(gui, "central_panel", frame, run(panels.central));
}

void draw_removal_dialog(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                         const FrameSnapshot& snapshot) {
  later_editor_step(LaterEditorStep::RemovalDialog);
  if (const PanelContents& dialog = editor.panels().removal_dialog)
    dialog(gui, ui, editor, snapshot);
}

}  // namespace

// Everything is copied into the result, which can therefore be used after the lock is released.
// The order of some lines counts: runs needs owner_key, and the linked project is looked up from
// current_project.
FrameSnapshot take_frame_snapshot(const Engine& engine) {
  FrameSnapshot s;
  std::optional<Session> session = session_snapshot(engine);
  s.signed_in = session.has_value();
  if (session)
    s.account_display = session->display_name.empty() ? session->handle : session->display_name;
  s.credits = engine.credits;
  s.credits_per_create = credits_per_create(engine);
  s.notice = choose_notice(engine);
  s.owner_key = owner_key(engine);
  s.runs = runs_of_current_project(engine, s.owner_key);
  s.current_project = current_project(engine);
  s.project_recognised = project_recognised(project_clues(engine));
  // This pointer leads into the engine and must not leave the locked section; only the yes or no
  // derived from it does. A linked project with an empty studio_project_id counts as not prepared.
  const LinkedProject* linked = find_linked_project(engine, s.current_project);
  s.project_prepared = linked != nullptr && !linked->studio_project_id.empty();
  s.create_running = !engine.running_runs.empty();
  if (engine.status) s.status_line = engine.status->text;
  s.settings = frame_settings(engine.settings);
  s.models = engine.models;
  return s;
}

// Runs again for each opening on the same EditorUiState, so whatever belongs to one window is
// reset here. If the fonts fail to install, editor_update tries again.
void editor_build(gui::Context& gui, EditorUiState& ui, const Seams& seams) {
  log_timing_mark(seams.env, "editor: window opened");
  apply_editor_style(gui);
  ui.fonts_installed = install_fonts(gui, seams);
  ui.logo_texture.reset();  // textures belong to the window that closed
  ui.maker_texture.reset();
  // project_window_step picks this up after its next due read of the windows, not necessarily in
  // the first frame.
  ui.window_opened = true;
  ui.last_auto_prepare_decision = AutoPrepareDecision::NoneYet;
  ui.first_frame_drawn = false;
}

void editor_frame(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor) {
  const EngineDeps& deps = editor.engine()->engine.deps;  // fixed at creation: read unlocked
  test_input_log(gui, deps.seams.env);
  text_field_focus_step(gui, *editor.shared(), deps.seams);
  host_keys_step(gui, *editor.shared());
  run_test_hooks(gui, ui, TestHookDeps{deps.seams, *editor.window()});
  // The next frame is requested before the work below, so a frame that throws later on still has a
  // successor.
  pace_frame(gui, ui, editor);
  project_window_step(gui, ui, editor);
  take_file_check_step(gui, editor);
  // Taken after the project step, so a project stored in this frame already shows in it.
  FrameSnapshot snapshot =
      engine_section(editor.engine(), [](const Engine& e) { return take_frame_snapshot(e); });
  // The stored instrument fills the field once for this ui state; later frames leave alone what
  // the user has typed or chosen.
  if (!ui.instrument_initialised) {
    ui.instrument_initialised = true;
    ui.instrument = snapshot.settings.last_instrument;
  }
  channel_take_upkeep_step(ui, editor, snapshot.runs, snapshot.settings.auto_insert);
  draw_panels(gui, ui, editor, snapshot);
  // Checked after the panels are drawn, so a removal requested in a panel during this frame can
  // open its dialog at once.
  if (removal_awaits_answer(ui, snapshot.runs)) draw_removal_dialog(gui, ui, editor, snapshot);
  release_undrawn_field_focus(gui);
  pointer_cursor_step(gui);
}

void editor_update(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor) {
  const Clock& clock = editor.timing_clock();
  MonoTime start = clock.mono_now();
  if (!ui.fonts_installed) {
    ui.fonts_installed = install_fonts(gui, editor.seams());
    // The frame below is drawn even without the fonts; the request only brings the next attempt
    // about 50 ms later.
    if (!ui.fonts_installed) gui.request_repaint_after(kFontRetry);
  }
  bool faulted = false;
  // An exception would otherwise leave this function and reach the caller. Catching it skips the
  // rest of this frame, and the next frame starts from the state left behind.
  try {
    editor_frame(gui, ui, editor);
  } catch (...) {
    faulted = true;  // the frame ends here; what it changed stays changed
  }
  // The count drops fractions, so 30.9 ms becomes 30 and is not reported as slow; 31 ms is. The
  // time covers the font attempt as well as the frame.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.mono_now() - start).count();
  // The first frame after an opening is logged whatever it took, and also when it faulted; it
  // never counts as a slow frame.
  if (!ui.first_frame_drawn) {
    ui.first_frame_drawn = true;
    log_timing_mark(editor.log_env(), fmt::format("editor: first frame drawn in {} ms", ms));
  } else if (ms > kSlowFrameMs) {
    log_line(editor.log_env(), fmt::format("plugin window: slow frame {} ms", ms));
  }
  if (faulted) log_line(editor.log_env(), "plugin window: recovered from an error while drawing");
}

}  // namespace quenlo
