#pragma once
// Drags a take's file from the plug-in window into the host as if it came from Finder: a real
// AppKit file drag from the plug-in view under the pointer, with the file's icon under it. The
// editor notices the gesture during a frame while the button is down. Main thread.
#include <cstddef>
#include <optional>
#include <string>

#include "appkit/view.h"

namespace quenlo {

inline constexpr const char* kDragSourceClass = "LyvoQuenloCubaseDragSource1";
inline constexpr size_t kDragWindowLimit = 128;
inline constexpr int kDragViewChain = 17;  // the hit view and 16 superviews
inline constexpr double kDragImageSize = 32.0;

// None when the drag is under way, else the text the user is shown.
std::optional<std::string> start_file_drag(const std::string& path);
// The process's one drag source, made the first time a drag starts.
appkit::Object* register_drag_source();
// The view a drag starts from: the first of the chain from `hit` whose class name begins with
// "PluginNSView", else the 17th; nullptr when the chain ends before either.
appkit::View* drag_view_from(appkit::View* hit);

}  // namespace quenlo
