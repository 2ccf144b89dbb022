#pragma once
// The judgement calls the frame makes before it draws: which project Cubase has open and whether
// to prepare it by itself, the check of the project's take files, and which take plays in this
// channel at what gain. Each step takes the engine lock only for its own short sections; the
// decisions themselves are the plain functions of project_recognition.h, auto_prepare.h,
// channel_take_upkeep.h and run_removal.h.
#include <vector>

#include "editor/editor_ui_state.h"
#include "engine/chats.h"
#include "engine/engine.h"
#include "gui/context.h"

namespace quenlo {

class ChannelEditor;

// Reads Cubase's windows at most once a second; then stores what it found, publishes the
// project's path, gives the automatic Prepare its fresh start after an opening and decides it.
void project_window_step(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor);

// At most every 3 s, hands the project's new take files to the volume worker for a check.
void take_file_check_step(gui::Context& gui, ChannelEditor& editor);

// Takes that could not go into Cubase, Auto insert, the playback gain, take_added and the stop
// of a take on its way into the project. `runs` are the frame's listed runs.
void channel_take_upkeep_step(EditorUiState& ui, ChannelEditor& editor,
                              const std::vector<Request>& runs, bool auto_insert);

// Clears a pending removal whose run is not listed (nothing to ask about); true while the
// confirmation is to be shown.
bool removal_awaits_answer(EditorUiState& ui, const std::vector<Request>& runs);

// The user answered "Remove": the run's take leaves this channel and the run leaves the history
// (a running run stays). `runs` are the frame's listed runs. True when the run was removed.
bool remove_pending_run(EditorUiState& ui, ChannelEditor& editor, const std::vector<Request>& runs);

// A Prepare started from the editor (a notice button or the automatic decision): its refusal
// goes to action_error, where the status line shows it.
void start_prepare_from_editor(const SharedEngine& engine, EditorUiState& ui);

}  // namespace quenlo
