#pragma once
// Which Cubase project is open: path comparison as the file system means it, the project name
// in Cubase's window title, and whether the open project can be identified at all.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cubase/recent_project.h"

namespace quenlo {

// Compares two paths component by component: repeated and trailing separators and inner "."
// components do not matter ("/a//b/./" equals "/a/b"); a leading "." of a relative path does,
// and so do letter case and "..".
bool paths_equal(std::string_view a, std::string_view b);

// The path without its last component, by the same components ("/p/./Song.cpr/" gives "/p");
// empty when it has none ("Song.cpr", "/").
std::string path_parent(std::string_view path);

// Whether the folder's components are the first components of the path, by the same rules, and
// no ".." after them leads back out. An empty folder holds nothing.
bool path_inside(std::string_view folder, std::string_view path);

// The last component as text, each invalid UTF-8 sequence replaced by U+FFFD; empty when the
// path has none, or ends in "." or "..".
std::string path_last_component(std::string_view path);

// The project name that Cubase's project window title shows ("Cubase Pro Project - Song *"
// gives "Song", "Song.cpr" gives "Song"); none for no title or a blank one.
std::optional<std::string> find_project_name_in_title(const std::optional<std::string>& title);

// The engine fields that tell which project is open (borrowed; read under the engine lock).
struct ProjectClues {
  const std::optional<std::string>& project_path;       // read from Cubase's project window
  const std::optional<std::string>& host_project_path;  // as the engine thread last looked it up
  bool project_file_exists;                             // meaningful only beside host_project_path
  const std::optional<std::string>& window_title;
  const std::vector<RecentProject>& recent_projects;
};

// Whether project_path names the open project: it is known, and the engine thread did not find
// that very file missing.
bool project_path_in_use(const ProjectClues& clues);

// Whether the open project can be identified: by its path, or else by the title's project name
// matching a recent project's name less every trailing ".cpr".
bool project_recognised(const ProjectClues& clues);

// The open project: project_path while it is in use; else the recent project that the title
// names (an exact name first, then one name beginning with the other), else the first recent
// project; none without recent projects.
std::optional<RecentProject> current_project(const ProjectClues& clues);

}  // namespace quenlo
