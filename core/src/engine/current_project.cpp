#include "engine/current_project.h"

#include "engine/project_paths.h"
#include "engine/text.h"
#include "engine/unicode_text.h"

namespace quenlo {
namespace {

bool one_begins_with_the_other(std::string_view a, std::string_view b) {
  return a.starts_with(b) || b.starts_with(a);
}

// The recent project the title names: an equal name first, then one that is a prefix of the
// other, then simply the newest.
std::optional<RecentProject> recent_project_for_title(const Engine& engine) {
  const auto& recent = engine.recent_projects;
  if (recent.empty()) return std::nullopt;
  std::optional<std::string> name = find_project_name_in_title(engine.window_title);
  if (!name) return recent.front();
  for (const RecentProject& r : recent)
    if (trim_trailing_matches(r.name, ".cpr") == *name) return r;
  for (const RecentProject& r : recent)
    if (one_begins_with_the_other(trim_trailing_matches(r.name, ".cpr"), *name)) return r;
  return recent.front();
}

}  // namespace

std::optional<RecentProject> current_project(const Engine& engine) {
  ProjectClues clues{engine.project_path, engine.host_project_path, engine.project_file_exists,
                     engine.window_title, engine.recent_projects};
  if (!project_path_in_use(clues)) return recent_project_for_title(engine);
  std::filesystem::path path(*engine.project_path);
  return RecentProject{path_text(path.filename()), *engine.project_path};
}

std::string owner_key(const Engine& engine) {
  auto session = session_snapshot(engine);
  return session ? "oauth:" + session->user_id : std::string();
}

std::optional<LinkedProject> current_linked_project(const Engine& engine) {
  auto project = current_project(engine);
  if (!project) return std::nullopt;
  std::string path = path_text(std::filesystem::path(project->path));
  std::string owner = owner_key(engine);
  for (const LinkedProject& link : engine.links)
    if (link.cpr_path == path && link.owner_key == owner) return link;
  return std::nullopt;
}

}  // namespace quenlo
