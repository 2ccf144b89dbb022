#pragma once
// The strip at the top of the window: the service's logo, the plug-in's name and its maker,
// and for a signed-in user the account badge, which opens the account menu under the row.
#include <string_view>

#include "editor/editor_frame.h"

namespace quenlo {

inline constexpr std::string_view MAKER_NAME = "Quenlo Studio";

void header(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
            const FrameSnapshot& snapshot);

}  // namespace quenlo
