/*
 * Picks the open project's path and title out of the windows' answers. One pass looks for both
 * independently, so they may come from different windows, and the first match of each is kept.
 */
#include "editor/project_window_read.h"

#include <algorithm>

#include "base/text.h"

namespace quenlo {
namespace {

std::optional<std::string> project_path_of(const WindowAnswers& window) {
  // The file name is consulted only when the URL path is missing or is not a project file.
  if (window.represented_url_path && is_project_file_path(*window.represented_url_path))
    return window.represented_url_path;
  if (window.represented_filename && is_project_file_path(*window.represented_filename))
    return window.represented_filename;
  return std::nullopt;
}

}  // namespace

bool window_read_due(const std::optional<MonoTime>& last_read, MonoTime now) {
  return !last_read || now - *last_read > kWindowReadPeriod;
}

bool is_project_file_path(std::string_view path) {
  // The file system reads a path only up to a NUL, so one inside would name another file.
  if (path.find('\0') != std::string_view::npos) return false;
  return ends_with_ascii_nocase(path, ".cpr") || ends_with_ascii_nocase(path, ".npr");
}

bool is_project_title(std::string_view title) {
  // The phrase may stand anywhere but must match in case; only the ending ignores case.
  return title.find("Project - ") != std::string_view::npos ||
         ends_with_ascii_nocase(title, ".cpr");
}

ProjectWindowRead read_project_window(const CubaseWindows& cubase) {
  ProjectWindowRead read;
  if (!cubase.windows) return read;
  const auto& windows = *cubase.windows;
  size_t n = std::min(windows.size(), kMaxWindowsRead);
  for (size_t i = 0; i < n; ++i) {
    // An empty entry still uses up one of the 64 places, since the limit counts indexes.
    if (!windows[i]) continue;
    const WindowAnswers& window = *windows[i];
    if (!read.found_path) read.found_path = project_path_of(window);
    if (!read.found_title && window.title && is_project_title(*window.title))
      read.found_title = window.title;
  }
  // This fallback skips is_project_title, but an empty title still leaves found_title none.
  if (!read.found_title && cubase.main_window_title && !cubase.main_window_title->empty())
    read.found_title = cubase.main_window_title;
  return read;
}

}  // namespace quenlo
