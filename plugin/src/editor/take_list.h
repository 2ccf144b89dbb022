#pragma once
// One Create run's card contents: its title and its takes.
#include <string>

#include "editor/editor_frame.h"
#include "lib/channel_info.h"

namespace quenlo {

// What the take list needs of the plug-in instance, read one lock at a time.
struct RunPlayback {
  std::string loaded_take_id;
  std::string requested_take_id;
  ChannelKind channel;
};

// Draws the run's title (as its hover text too) and its takes. This form shows the title only;
// the take list replaces it.
void take_list(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor, const Request& run,
               const std::string& title, const RunPlayback& playback);

}  // namespace quenlo
