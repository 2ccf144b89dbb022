#pragma once
// Which of the host's windows shows the current project: first by the project file the window
// represents, then by its title. One lookup knows the project's path and never guesses between
// look-alikes; the other needs no path and takes the main window or the first project-like one.
// Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "appkit/window.h"
#include "lib/plugin_shared.h"

namespace quenlo {

// The current project's path as the editor last learnt it (the editor writes it, the lookup
// reads it). Taken after the engine lock when both are held.
extern Guarded<std::optional<std::string>>& KNOWN_PROJECT_PATH;

// Windows after the first 128 are never looked at.
inline constexpr size_t kProjectWindowLimit = 128;

struct ProjectWindowCandidate {
  appkit::Window* window = nullptr;
  std::string title;
  std::optional<std::string> represented_path;  // kept only for ".cpr" and ".npr" files
};

// The window's title as UTF-8 (invalid sequences replaced); empty without one.
std::string nswindow_title(const appkit::Window& window);
// A title that contains "Project - ", or that ends with ".cpr" in any letter case.
bool looks_like_project_title(const std::string& title);
// The lower-cased title ends with "- {stem}", "- {stem}.cpr" or "{stem}.cpr".
bool title_names_project(const std::string& lower_title, const std::string& lower_stem);
// The visible windows that may show a project, in window order.
std::vector<ProjectWindowCandidate> project_window_candidates();

appkit::Window* find_project_window();
appkit::Window* find_project_window_by_title();

}  // namespace quenlo
