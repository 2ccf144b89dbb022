#include "engine/engine_step.h"

#include "engine/background.h"
#include "engine/engine_lock.h"
#include "engine/export_wait.h"
#include "engine/insert_queue.h"
#include "engine/neighbours.h"
#include "engine/project_paths.h"
#include "engine/session_digest.h"
#include "engine/status.h"
#include "engine/take_audio_queue.h"

namespace quenlo {
namespace {

bool same_recent_projects(const std::vector<RecentProject>& a,
                          const std::vector<RecentProject>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || !paths_equal(a[i].path, b[i].path)) return false;
  return true;
}

void apply_project_file(Engine& engine, const HostSnapshot& snapshot) {
  if (!snapshot.project_path) return;
  bool same = engine.host_project_path &&
              paths_equal(*engine.host_project_path, *snapshot.project_path) &&
              engine.project_file_exists == snapshot.project_file_exists;
  if (same) return;
  engine.host_project_path = snapshot.project_path;
  engine.project_file_exists = snapshot.project_file_exists;
  ++engine.change_count;
}

// Takes up a session that another process (or an earlier run) stored while nobody is signed in
// here. A session the service has just signed out is not taken up again: its refresh would only
// sign it out once more, every 2 s.
void adopt_stored_session(Engine& engine, std::optional<Session> stored) {
  if (!stored || session_snapshot(engine) || engine.sign_in_state) return;
  if (engine.signed_out_session_digest == session_digest(*stored)) return;
  replace_session(*engine.session, std::move(stored));
  start_account_refresh(engine);
  ++engine.change_count;
}

}  // namespace

void apply_host_snapshot(Engine& engine, HostSnapshot snapshot) {
  if (snapshot.project_export) engine.project_export = std::move(snapshot.project_export);
  apply_project_file(engine, snapshot);
  if (!same_recent_projects(engine.recent_projects, snapshot.recent_projects)) {
    engine.recent_projects = std::move(snapshot.recent_projects);
    ++engine.change_count;
  }
  adopt_stored_session(engine, std::move(snapshot.stored_session));
  run_export_wait(engine);
}

void engine_step(Engine& engine, std::optional<HostSnapshot> snapshot) {
  assert_engine_locked(engine, "engine_step");
  if (snapshot && !engine.demo) apply_host_snapshot(engine, std::move(*snapshot));
  run_take_audio_queue(engine);
  expire_status(engine);
  // One event at a time: a fault leaves the events not yet taken in the channel.
  while (std::optional<WorkerEvent> event = engine.event_rx.try_receive()) {
    ++engine.change_count;
    apply_worker_event(engine, std::move(*event));
  }
  start_next_insert(engine);
}

}  // namespace quenlo
