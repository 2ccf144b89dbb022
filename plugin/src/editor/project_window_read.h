#pragma once
// Which project Cubase has open, worked out from what its windows answer: the represented file
// of the project window and the project's name in a window title. Plain functions of what was
// read; the AppKit side (cubase_windows.h) does the reading.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace quenlo {

// Reading Cubase's windows costs more than a frame should: at most once a second, 64 windows.
inline constexpr std::chrono::seconds kWindowReadPeriod{1};
inline constexpr size_t kMaxWindowsRead = 64;

// What one window answered; none where it does not respond to the selector or answers nil.
struct WindowAnswers {
  std::optional<std::string> represented_url_path;  // the path of its representedURL
  std::optional<std::string> represented_filename;
  std::optional<std::string> title;
};

// What the application answered. `windows` is none without an application or a window list; an
// entry is none where the list had no window at that index.
struct CubaseWindows {
  std::optional<std::vector<std::optional<WindowAnswers>>> windows;
  std::optional<std::string> main_window_title;  // none without a main window or its title
};

struct ProjectWindowRead {
  std::optional<std::string> found_path;
  std::optional<std::string> found_title;
  bool operator==(const ProjectWindowRead&) const = default;
};

// Whether the windows are to be read in this frame: never read yet, or more than a second ago
// (a clock that went backwards counts as not yet).
bool window_read_due(const std::optional<MonoTime>& last_read, MonoTime now);

// A Cubase project file by its name, in any letter case (".cpr", ".npr"), and without a NUL.
bool is_project_file_path(std::string_view path);
// A project window's title: it names "Project - " or ends in ".cpr" in any letter case.
bool is_project_title(std::string_view title);

// The first project file and the first project title among the first 64 windows; the main
// window's title, whatever it says, when no title was found.
ProjectWindowRead read_project_window(const CubaseWindows& windows);

}  // namespace quenlo
