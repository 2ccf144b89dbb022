#pragma once
// The plug-in view a host gets for the editor: it opens the window inside the host's parent
// NSView, follows the host's sizes and scale, and closes the window when removed.
#include "vst3/view.h"

namespace quenlo {

class ChannelEditor;

// A new view with one reference; it holds one on `owner` (the plug-in object that keeps the
// editor, when given) until it goes.
vst3::IPlugView* create_editor_view(ChannelEditor& editor, vst3::FUnknown* owner = nullptr);

// The size the host may give the view: each side brought into the allowed range.
void constrain_view_rect(vst3::ViewRect& rect);

}  // namespace quenlo
