/*
 * Finds the open project from clues the engine already holds, then its link by two keys together:
 * the project's path and the signed-in owner. Both copying lookups end in find_linked_project, and
 * their copies stay usable after the engine lock is released.
 */
#include "engine/current_project.h"

#include "base/unicode_text.h"

namespace quenlo {

ProjectClues project_clues(const Engine& engine) {
  return ProjectClues{.project_path = engine.project_path,
                      .host_project_path = engine.host_project_path,
                      .project_file_exists = engine.project_file_exists,
                      .window_title = engine.window_title,
                      .recent_projects = engine.recent_projects};
}

std::optional<RecentProject> current_project(const Engine& engine) {
  return current_project(project_clues(engine));
}

std::string owner_key(const Engine& engine) {
  std::optional<Session> session = session_snapshot(engine);
  // A link stored with an empty owner key matches only while nobody is signed in.
  return session ? "oauth:" + session->user_id : std::string();
}

std::optional<LinkedProject> current_linked_project(const Engine& engine) {
  return linked_project_of(engine, current_project(engine));
}

std::optional<LinkedProject> linked_project_of(const Engine& engine,
                                               const std::optional<RecentProject>& project) {
  if (const LinkedProject* link = find_linked_project(engine, project)) return *link;
  return std::nullopt;
}

const LinkedProject* find_linked_project(const Engine& engine,
                                         const std::optional<RecentProject>& project) {
  if (!project) return nullptr;
  // The path is turned into valid UTF-8 first because links keep it as text; raw bytes that are
  // not UTF-8 would not compare equal.
  std::string path = to_valid_utf8(project->path);
  std::string owner = owner_key(engine);
  for (const LinkedProject& link : engine.links)
    if (link.cpr_path == path && link.owner_key == owner) return &link;
  return nullptr;
}

}  // namespace quenlo
