#pragma once
// Reading what Cubase's windows say about the open project, through AppKit on the main thread.
// Only the first 64 windows of the list are asked anything.
#include <optional>
#include <string>
#include <string_view>

#include "editor/project_window_read.h"

namespace quenlo {

CubaseWindows read_cubase_windows();

// NSURL path: the URL's path, percent escapes decoded and a trailing "/" dropped; none for a
// text without a scheme.
std::optional<std::string> url_path(std::string_view url);

}  // namespace quenlo
