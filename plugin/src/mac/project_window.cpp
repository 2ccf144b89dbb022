/*
 * Narrows the host's window list to the visible windows that may show a project and picks one of
 * them. find_project_window compares represented paths with KNOWN_PROJECT_PATH before it tries
 * titles, while the lookup by title starts from the main window. Both return plain pointers, so a
 * caller that lets the host run code while it uses the window must hold a reference of its own.
 */
#include "mac/project_window.h"

#include <filesystem>

#include "appkit/application.h"
#include "editor/cubase_windows.h"
#include "editor/project_window_read.h"
#include "lib/lower_case.h"
#include "mac/appkit_text.h"

namespace quenlo {

namespace {

// The represented URL's path; a window that has none may still name its file.
std::optional<std::string> represented_path(const appkit::Window& window) {
  std::optional<std::string> path;
  // A represented URL decides alone: when it yields no project path, the file name isn't tried.
  if (window.represented_url)
    path = url_path(*window.represented_url);
  else if (!window.represented_filename.empty())
    path = window.represented_filename;
  if (path && is_project_file_path(*path)) return path;
  return std::nullopt;
}

// The first windows of the list, visible ones only.
std::vector<appkit::Window*> visible_windows() {
  std::vector<appkit::Window*> out;
  const auto& windows = appkit::app().windows();
  // The limit counts places in the list, hidden windows included, not the windows kept.
  for (size_t i = 0; i < windows.size() && i < kProjectWindowLimit; ++i)
    if (windows[i] && windows[i]->visible) out.push_back(windows[i].get());
  return out;
}

}  // namespace

std::string nswindow_title(const appkit::Window& window) {
  return nsstring_to_string(window.title).value_or("");
}

bool title_names_project(const std::string& lower_title, const std::string& lower_stem) {
  // For the stem "song", "cubase project - song" matches and "cubase project - song 2" doesn't.
  return lower_title.ends_with("- " + lower_stem) ||
         lower_title.ends_with("- " + lower_stem + ".cpr") ||
         lower_title.ends_with(lower_stem + ".cpr");
}

std::vector<ProjectWindowCandidate> project_window_candidates() {
  appkit::expect_main_thread("find_project_window");
  std::vector<ProjectWindowCandidate> out;
  for (appkit::Window* w : visible_windows()) {
    ProjectWindowCandidate c{w, nswindow_title(*w), represented_path(*w)};
    if (is_project_title(c.title) || c.represented_path) out.push_back(std::move(c));
  }
  return out;
}

appkit::Window* find_project_window() {
  std::optional<std::string> known = KNOWN_PROJECT_PATH.get();
  std::vector<ProjectWindowCandidate> candidates = project_window_candidates();
  if (!known) return candidates.size() == 1 ? candidates.front().window : nullptr;
  for (const auto& c : candidates)
    if (c.represented_path == known) return c.window;
  std::string stem = lower_case(std::filesystem::path(*known).stem().string());
  // An empty stem would match every title that ends in ".cpr".
  if (stem.empty()) return nullptr;
  appkit::Window* found = nullptr;
  for (const auto& c : candidates) {
    if (!title_names_project(lower_case(c.title), stem)) continue;
    if (found != nullptr) return nullptr;  // two match equally: no guessing
    found = c.window;
  }
  return found;
}

appkit::Window* find_project_window_by_title() {
  appkit::expect_main_thread("find_project_window_by_title");
  appkit::Window* main = appkit::app().main_window();
  // The main window is taken without the visibility test and the list limit that the others must
  // pass.
  if (main != nullptr && is_project_title(nswindow_title(*main))) return main;
  for (appkit::Window* w : visible_windows())
    if (is_project_title(nswindow_title(*w))) return w;
  return nullptr;
}

}  // namespace quenlo
