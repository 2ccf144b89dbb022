/*
 * Carries out the steps a frame takes around its drawing: following the open project, queueing
 * take files, keeping this channel's take up to date and removing a run. Lambdas passed to
 * engine_section do the engine work and bring plain values out, which then change EditorUiState or
 * PluginShared. project_window_step runs before the frame's snapshot, while the upkeep and removal
 * steps work on that snapshot's runs, which are copies.
 */
#include "editor/editor_decisions.h"

#include <algorithm>
#include <chrono>

#include "base/log.h"
#include "editor/auto_prepare.h"
#include "editor/channel_take_upkeep.h"
#include "editor/choose_channel_take.h"
#include "editor/cubase_windows.h"
#include "editor/engine_section.h"
#include "editor/known_project_path.h"
#include "editor/project_recognition.h"
#include "editor/run_removal.h"
#include "lib/editor_object.h"
#include "lib/neighbours.h"
#include "mac/export_automation.h"

namespace quenlo {
namespace {

constexpr auto kSlowStep = std::chrono::milliseconds(5);

// A step whose duration is logged only when it took 5 ms or more.
template <typename F>
auto timed_step(const ChannelEditor& editor, std::string_view label, F&& work) {
  // The time includes any wait for the engine lock when the work enters an engine section.
  const Clock& clock = editor.timing_clock();
  MonoTime start = clock.mono_now();
  auto result = std::forward<F>(work)();
  auto took = clock.mono_now() - start;
  if (took >= kSlowStep) log_timed_step(editor.log_env(), label, took);
  return result;
}

// The result points into runs, so it must not outlive that vector or a change to it.
const Request* listed_run(const std::vector<Request>& runs, const std::string& id) {
  auto it = std::find_if(runs.begin(), runs.end(), [&](const Request& r) { return r.id == id; });
  return it == runs.end() ? nullptr : &*it;
}

void place_takes(ChannelEditor& editor, const std::vector<Request>& runs,
                 const std::vector<TakeChoice>& choices) {
  for (const TakeChoice& c : choices)
    choose_channel_take(*editor.params(), editor.shared(), runs[c.run_index], c.take_index,
                        editor.take_loader());
}

}  // namespace

void start_prepare_from_editor(const SharedEngine& engine, EditorUiState& ui) {
  if (std::optional<std::string> refusal = start_prepare_export(engine))
    ui.action_error = std::move(*refusal);
}

void project_window_step(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor) {
  MonoTime now = gui.now();
  if (!window_read_due(ui.last_window_read, now)) return;
  // Noted before the read, so a read that throws also waits for its next turn instead of being
  // tried again in the following frame.
  ui.last_window_read = now;
  ProjectWindowRead read = timed_step(editor, "window: Cubase's project window read",
                                      [] { return read_project_window(read_cubase_windows()); });
  const SharedEngine& engine = editor.engine();
  // The order matters: the project is stored first, so that publishing its path, the reset after
  // an opening and the automatic decision all work from what this read found.
  engine_section(engine, [&](Engine& e) { return store_project_window(e, read); });
  engine_section(engine,
                 [](const Engine& e) { publish_known_project_path(e, KNOWN_PROJECT_PATH); });
  if (ui.window_opened) {
    // Cleared here so that the reset runs once for each time editor_build sets it.
    ui.window_opened = false;
    engine_section(engine, [](Engine& e) { return window_open_reset(e); });
  }
  decide_auto_prepare(engine, ui.last_auto_prepare_decision,
                      [&] { start_prepare_from_editor(engine, ui); });
}

void take_file_check_step(gui::Context& gui, ChannelEditor& editor) {
  MonoTime now = gui.now();
  timed_step(editor, "window: project's take files queued for checking", [&] {
    engine_section(editor.engine(),
                   [now](Engine& e) { check_project_take_files(e, now, *e.gain_queue); });
    // timed_step keeps the result in a variable, so the work has to return something; the value is
    // unused.
    return true;
  });
}

void channel_take_upkeep_step(EditorUiState& ui, ChannelEditor& editor,
                              const std::vector<Request>& runs, bool auto_insert) {
  std::vector<ManualImport> imports = engine_section(
      editor.engine(), [&ui](Engine& e) { return take_manual_imports(e, ui.instance_id); });
  place_takes(editor, runs, manual_import_choices(runs, imports));
  if (auto_insert && !runs.empty())
    place_takes(editor, runs, auto_insert_choices(runs, ui.instance_id, ui.auto_inserted_runs));

  PluginShared& shared = *editor.shared();
  // Gathered after the placements above, so the playback decision sees what they changed in
  // shared.
  ChannelPlaybackFacts facts{shared.requested_take_id.get(), shared.loaded_take_id.get(),
                             shared.take_gain_db.load()};
  ChannelPlayback playback = channel_playback(runs, ui.volume_edits, ui.importing_takes, facts);
  shared.take_added = playback.take_added;
  if (playback.stop) {
    shared.preview_playing = false;
    shared.take_armed = false;
  }
  // The set goes into channel_playback and its successor comes back, which is how it carries over
  // from frame to frame.
  ui.importing_takes = std::move(playback.importing);
  shared.take_gain = playback.take_gain;
}

// The pending id is dropped once its run is no longer listed, for instance after the project
// changed, so the dialog cannot come back for it later.
bool removal_awaits_answer(EditorUiState& ui, const std::vector<Request>& runs) {
  if (!ui.pending_removal) return false;
  if (listed_run(runs, *ui.pending_removal) != nullptr) return true;
  ui.pending_removal.reset();
  return false;
}

bool remove_pending_run(EditorUiState& ui, ChannelEditor& editor,
                        const std::vector<Request>& runs) {
  // Taken out of ui first, so an answer counts once, even when the run has gone; a second call
  // finds nothing and returns false.
  std::optional<std::string> id = std::exchange(ui.pending_removal, std::nullopt);
  if (!id) return false;
  const Request* run = listed_run(runs, *id);
  if (run == nullptr) return false;
  // The run is a copy from the frame's snapshot, so it can be used here without the engine lock.
  release_run_takes(*run, *editor.shared(), *editor.params());
  return engine_section(editor.engine(), [&id](Engine& e) { return remove_run(e, *id); });
}

}  // namespace quenlo
