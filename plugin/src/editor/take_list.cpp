/*
 * Draws the title as one label, whose returned response then drives a tooltip that holds the same
 * title.
 */
#include "editor/take_list.h"

#include "editor/panel_paint.h"
#include "editor/widgets.h"
#include "gui/panels.h"

namespace quenlo {

void take_list(gui::Context& gui, EditorUiState&, ChannelEditor&, const Request&,
               const std::string& title, const RunPlayback&) {
  gui::tooltip_on_hover(text_label(gui, title, 14.0f, look::kText), title);
}

}  // namespace quenlo
