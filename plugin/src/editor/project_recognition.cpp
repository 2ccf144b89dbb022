/*
 * Carries a window read into the engine, copies the resulting project path to a shared slot, and
 * clears the automatic Prepare state for a newly opened window. The two functions that modify the
 * engine raise its change count and return true only when they did so.
 */
#include "editor/project_recognition.h"

#include "engine/current_project.h"
#include "engine/project_paths.h"

namespace quenlo {
namespace {

// A path present on one side only is a change, two missing ones are not; the dereferences are
// reached only with both present.
bool path_changed(const std::optional<std::string>& found, const std::optional<std::string>& had) {
  if (found.has_value() != had.has_value()) return true;
  return found && !paths_equal(*found, *had);
}

}  // namespace

bool store_project_window(Engine& engine, const ProjectWindowRead& read) {
  if (engine.demo) return false;
  bool changed =
      path_changed(read.found_path, engine.project_path) || read.found_title != engine.window_title;
  if (!changed) return false;
  // A read that found nothing also lands here and replaces a known path with none.
  engine.project_path = read.found_path;
  engine.window_title = read.found_title;
  engine.prepare_error.reset();
  ++engine.change_count;
  return true;
}

void publish_known_project_path(const Engine& engine, Guarded<std::optional<std::string>>& slot) {
  std::optional<RecentProject> project = current_project(engine);
  // Set without a project too, so an earlier path does not linger in the slot.
  slot.set(project ? std::optional<std::string>(project->path) : std::nullopt);
}

bool window_open_reset(Engine& engine) {
  bool busy = engine.prepare || engine.export_wait.waiting || engine.export_requested;
  if (engine.demo || !engine.settings.auto_prepare || busy) return false;
  engine.auto_prepare_tried.clear();
  engine.auto_prepare_stop.reset();
  engine.prepare_error.reset();
  ++engine.change_count;
  return true;
}

}  // namespace quenlo
