/*
 * Each pass takes the engine lock twice and does its file reads between the two, so a slow disk
 * doesn't hold up other users of the cell's mutex. The first section copies the few facts the
 * reads depend on; the second hands the snapshot to the step, or none when no refresh was due. The
 * engine can change in between, so the snapshot may describe a state that has just passed, and the
 * step compares it with the engine before using it.
 */
#include "engine/engine_thread.h"

#include <sys/stat.h>

#include <mutex>

#include "api/session_store.h"
#include "base/log.h"
#include "engine/current_project.h"
#include "engine/engine_lock.h"
#include "engine/engine_step.h"
#include "engine/project_exports.h"
#include "engine/project_paths.h"

namespace quenlo {
namespace fs = std::filesystem;

namespace {

// A lookup that follows symbolic links, so a dangling link counts as missing.
bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

RefreshInputs refresh_inputs(const Engine& engine) {
  assert_engine_locked(engine, "refresh_inputs");
  RefreshInputs inputs;
  inputs.signed_in = session_snapshot(engine).has_value();
  if (std::optional<RecentProject> project = current_project(engine))
    inputs.project_folder = fs::path(path_parent(project->path));
  inputs.export_waiting = engine.export_wait.waiting;
  inputs.project_path = engine.project_path;
  return inputs;
}

bool host_refresh_due(const std::optional<MonoTime>& last_refresh_at, MonoTime now,
                      bool export_waiting) {
  if (!last_refresh_at) return true;
  if (now < *last_refresh_at) return false;
  auto interval = export_waiting ? HOST_REFRESH_INTERVAL_EXPORT : HOST_REFRESH_INTERVAL;
  // Strictly more than the interval: with passes that take no time, 13 ticks make 1,950 ms and the
  // 14th, at 2,100 ms, refreshes. During an export wait it is the 4th, at 600 ms.
  return now - *last_refresh_at > interval;
}

HostSnapshot read_host_snapshot(const EngineDeps& deps, const RefreshInputs& inputs) {
  HostSnapshot snapshot;
  snapshot.recent_projects = read_recent_projects(engine_home_dir(deps));
  if (!inputs.signed_in) snapshot.stored_session = load_stored_session(api_context(deps));
  if (inputs.project_folder)
    snapshot.project_export =
        ProjectExport{*inputs.project_folder, newest_export_in(*inputs.project_folder)};
  snapshot.project_path = inputs.project_path;
  snapshot.project_file_exists = inputs.project_path && file_exists(*inputs.project_path);
  return snapshot;
}

void engine_thread_pass(EngineCell& cell, EngineThreadState& state) {
  // Fixed when the engine was made, so it is read without the lock.
  const EngineDeps& deps = cell.engine.deps;
  try {
    RefreshInputs inputs;
    {
      std::lock_guard lock(cell.mutex);
      inputs = refresh_inputs(cell.engine);
    }
    std::optional<HostSnapshot> snapshot;
    MonoTime now = deps.seams.clock.mono_now();
    if (host_refresh_due(state.last_refresh_at, now, inputs.export_waiting)) {
      // Stamped before the read, so a read that throws waits out the interval instead of being
      // repeated on every tick.
      state.last_refresh_at = now;
      snapshot = read_host_snapshot(deps, inputs);
    }
    std::lock_guard lock(cell.mutex);
    engine_step(cell.engine, std::move(snapshot));
  } catch (...) {
    // The lock was released as the fault unwound; the state stays as the fault left it.
    log_line_in(engine_data_dir(deps), "engine tick panicked; continuing");
  }
}

void engine_thread_loop(std::weak_ptr<EngineCell> weak, Sleeper& sleeper) {
  EngineThreadState state;
  for (;;) {
    sleeper.sleep_for(ENGINE_TICK);
    // The strong reference lasts for one pass and is not held during the sleep, so this thread
    // alone doesn't keep the engine alive.
    SharedEngine cell = weak.lock();
    if (!cell) return;
    engine_thread_pass(*cell, state);
  }
}

}  // namespace quenlo
