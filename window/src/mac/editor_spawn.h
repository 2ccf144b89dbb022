#pragma once
// Opening the plug-in window inside the host's parent NSView: the plug-in view, the OpenGL view
// over it, the window's drawing and the 15 ms frame timer on the main run loop.
#include <expected>
#include <memory>
#include <string>

#include "appkit/view.h"
#include "shell/editor_window.h"

namespace quenlo::mac {

// The handle closes the window when dropped: timer off, views out of the parent and freed, the
// OpenGL context and the toolkit state released.
std::expected<std::unique_ptr<shell::EditorWindowHandle>, std::string> editor_spawn(
    appkit::View& parent, shell::EditorWindowSpec spec);

}  // namespace quenlo::mac
