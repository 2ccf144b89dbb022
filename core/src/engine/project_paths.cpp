/*
 * Works out which project is open from a path, a window title and the recent projects. The path
 * functions split their input with components and compare or rebuild the pieces, so they work on
 * text alone and never ask the file system. The project functions put a path that is in use first
 * and turn to the name in the title only without one.
 */
#include "engine/project_paths.h"

#include <algorithm>

#include "base/unicode_text.h"

namespace quenlo {
namespace {

// The parts are views into the path that was split, so that text must outlive this value.
struct PathComponents {
  bool rooted = false;
  std::vector<std::string_view> parts;

  bool operator==(const PathComponents&) const = default;
};

// "/p//./q/" gives rooted with "p" and "q", because empty pieces and the inner "." are dropped;
// "./a" keeps both "." and "a".
PathComponents components(std::string_view path) {
  PathComponents out;
  out.rooted = path.starts_with('/');
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    // "." only counts as the very first component of a relative path ("./a" is not "a").
    bool keep = !part.empty() && (part != "." || (start == 0 && !out.rooted));
    if (keep) out.parts.push_back(part);
    start = end + 1;
  }
  return out;
}

}  // namespace

bool paths_equal(std::string_view a, std::string_view b) {
  // The rooted flag is compared too, so "/a" and "a" differ although their parts match.
  return components(a) == components(b);
}

std::string path_parent(std::string_view path) {
  PathComponents parts = components(path);
  if (parts.parts.empty()) return {};
  parts.parts.pop_back();
  // Starting from the root slash makes "/Song.cpr" give "/", while "a/Song.cpr" gives "a".
  std::string parent = parts.rooted ? "/" : "";
  for (size_t i = 0; i < parts.parts.size(); ++i) {
    if (i > 0) parent += '/';
    parent += parts.parts[i];
  }
  return parent;
}

bool path_inside(std::string_view folder, std::string_view path) {
  PathComponents outer = components(folder);
  PathComponents inner = components(path);
  // Without this an empty folder, having no parts to disagree, would match relative paths; "/" has
  // no parts either but is rooted and goes on.
  if (outer.parts.empty() && !outer.rooted) return false;
  if (outer.rooted != inner.rooted || outer.parts.size() > inner.parts.size() ||
      !std::equal(outer.parts.begin(), outer.parts.end(), inner.parts.begin()))
    return false;
  // "/p/../q.wav" begins with "/p" but names a file outside it, which the take-file check would
  // then rewrite.
  auto rest = inner.parts.begin() + static_cast<std::ptrdiff_t>(outer.parts.size());
  return std::find(rest, inner.parts.end(), "..") == inner.parts.end();
}

std::string path_last_component(std::string_view path) {
  PathComponents parts = components(path);
  if (parts.parts.empty() || parts.parts.back() == "." || parts.parts.back() == "..") return {};
  return to_valid_utf8(parts.parts.back());
}

std::optional<std::string> find_project_name_in_title(const std::optional<std::string>& title) {
  if (!title) return std::nullopt;
  std::string_view text = trim_white_space(*title);
  constexpr std::string_view marker = "Project - ";
  // The first marker counts, so "Project - My Project - A" gives "My Project - A"; a title without
  // the marker is taken whole.
  if (size_t at = text.find(marker); at != std::string_view::npos)
    text = text.substr(at + marker.size());
  // ".cpr" goes before " *", so "Song.cpr *" keeps its ".cpr".
  text = trim_trailing_matches(trim_white_space(text), ".cpr");
  text = trim_white_space(trim_trailing_matches(text, " *"));
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

bool project_path_in_use(const ProjectClues& clues) {
  if (!clues.project_path) return false;
  // The file check speaks only for host_project_path. If project_path has changed since that
  // lookup, the two differ and the old result must not rule out the new path.
  bool found_missing = clues.host_project_path &&
                       paths_equal(*clues.host_project_path, *clues.project_path) &&
                       !clues.project_file_exists;
  return !found_missing;
}

bool project_recognised(const ProjectClues& clues) {
  if (project_path_in_use(clues)) return true;
  std::optional<std::string> name = find_project_name_in_title(clues.window_title);
  if (!name) return false;
  // Only an equal name counts here. current_project also accepts a shared beginning or the first
  // recent project, so it can return a project that this function does not recognise.
  for (const RecentProject& recent : clues.recent_projects) {
    if (trim_trailing_matches(recent.name, ".cpr") == *name) return true;
  }
  return false;
}

std::optional<RecentProject> current_project(const ProjectClues& clues) {
  if (project_path_in_use(clues))
    return RecentProject{path_last_component(*clues.project_path), *clues.project_path};
  const std::vector<RecentProject>& recent = clues.recent_projects;
  if (recent.empty()) return std::nullopt;
  if (std::optional<std::string> name = find_project_name_in_title(clues.window_title)) {
    auto stripped = [](const RecentProject& r) { return trim_trailing_matches(r.name, ".cpr"); };
    // The whole list is searched for an equal name first: with "Song" before "Song 2" and the
    // title "Song 2", the looser loop below would stop at "Song".
    for (const RecentProject& r : recent)
      if (stripped(r) == *name) return r;
    for (const RecentProject& r : recent) {
      std::string_view s = stripped(r);
      if (name->starts_with(s) || s.starts_with(*name)) return r;
    }
  }
  return recent.front();
}

}  // namespace quenlo
