#pragma once
// Which of the host's windows shows the current project: first by the project file the window
// represents, then by its title. One lookup knows the project's path and never guesses between
// look-alikes; the other needs no path and takes the main window or the first project-like one.
// Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "appkit/window.h"
#include "editor/known_project_path.h"

namespace quenlo {

// Windows after the first 128 are never looked at.
inline constexpr size_t kProjectWindowLimit = 128;

struct ProjectWindowCandidate {
  appkit::Window* window = nullptr;
  std::string title;
  // The path of its represented URL (else its represented file name), kept only for ".cpr" and
  // ".npr" files.
  std::optional<std::string> represented_path;
};

// The window's title as UTF-8 (invalid sequences replaced); empty without one.
std::string nswindow_title(const appkit::Window& window);
// The lower-cased title ends with "- {stem}", "- {stem}.cpr" or "{stem}.cpr".
bool title_names_project(const std::string& lower_title, const std::string& lower_stem);
// The visible windows that may show a project, in window order.
std::vector<ProjectWindowCandidate> project_window_candidates();

appkit::Window* find_project_window();
appkit::Window* find_project_window_by_title();

}  // namespace quenlo
