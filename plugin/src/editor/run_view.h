#pragma once
// One Create run in the take list: its header with the run buttons, its stage and error lines,
// and an entry per take (the preview row, and the action row once the take arrived); and the
// dialog that confirms removing a run from the list.
#include <cstdint>
#include <string>

#include "editor/editor_frame.h"
#include "editor/editor_ui_state.h"
#include "engine/chats.h"
#include "gui/context.h"

namespace quenlo {

class ChannelEditor;

// What the central panel hands the run view, read once per run.
struct RunViewInputs {
  const Request& run;
  std::string title;
  std::string requested_take_id;  // copies taken under their locks
  std::string loaded_take_id;
  float input_time = 0.0f;  // seconds, for the waiting takes' animation
};

// Draws the run inside its card.
void show_run(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor, const RunViewInputs& in);

// The removal question, by the number of takes the run has.
std::string remove_question(size_t take_count);
std::string remove_explanation(size_t take_count);

// The answer of the dialog: none yet, Remove, or Cancel.
enum class RemoveAnswer : uint8_t { Cancel = 0, Remove = 1, None = 2 };

// The dialog's contents at its width; the buttons set the answer.
void remove_dialog_body(gui::Context& gui, float width, size_t take_count, const std::string& title,
                        RemoveAnswer& answer);

// The whole dialog over the window for the run named by pending_removal; Escape cancels it,
// "Remove" removes the run. The frame calls it while a removal waits for its answer.
void removal_dialog(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                    const FrameSnapshot& snapshot);

}  // namespace quenlo
