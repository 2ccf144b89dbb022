/*
 * While a wait is on, each look takes the project's newest export and starts the upload once a
 * file newer than the request shows the same size on two looks in a row. The wait's state lives in
 * engine.export_wait and carries over from step to step. When the worker thread is refused, each
 * layer puts back the state it had changed and passes the ThreadStartError on.
 */
#include "engine/export_wait.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/unicode_text.h"
#include "base/wall_clock.h"
#include "engine/background.h"
#include "engine/current_project.h"
#include "engine/host_transport.h"
#include "engine/project_exports.h"
#include "engine/project_paths.h"
#include "engine/status.h"

namespace quenlo {
namespace {

constexpr double BYTES_PER_MB = 1'048'576.0;

// Written after the request (a request before 1970 is older than every file).
bool written_after(const ExportFile& file, int64_t asked_at_ms) {
  // The sign is tested first, since a negative time cast to unsigned would become a huge number
  // that no file time exceeds. A file stamped in the very millisecond of the request doesn't count
  // as fresh.
  return asked_at_ms < 0 || file.modified_ms > static_cast<uint64_t>(asked_at_ms);
}

void check_time_out(Engine& engine) {
  ExportWait& wait = engine.export_wait;
  // At exactly 180,000 ms the wait still goes on. This is reached only from a look without a fresh
  // export, so an export that is still growing isn't timed out, however long it takes.
  if (wall_ms(engine.deps.seams.clock) - wait.export_asked_at_ms <= EXPORT_WAIT_LIMIT.count())
    return;
  wait.waiting = false;
  wait.last_export_size.reset();
  engine.prepare_error =
      "Cubase didn\u2019t save the project export. Press Try again, or choose File \u203a Export "
      "\u203a DAWproject in Cubase and save it next to your project.";
  ++engine.change_count;
}

// The export has stopped growing: the wait ends and the upload starts. Should the upload's
// thread be refused, the wait stands again, so the next look retries.
void end_wait_with_upload(Engine& engine, uint64_t size) {
  ExportWait& wait = engine.export_wait;
  wait.waiting = false;
  wait.last_export_size.reset();
  try {
    start_prepare_upload(engine);
  } catch (const ThreadStartError&) {
    wait.waiting = true;
    // With the size put back, the next look at an unchanged file matches at once and retries;
    // without it, one more look would be spent recording the size again.
    wait.last_export_size = size;
    throw;
  }
}

// A fresh export seen while the upload may start: its size is logged and compared with the
// last look's.
void follow_export(Engine& engine, const ExportFile& file) {
  double mb = static_cast<double>(file.size) / BYTES_PER_MB;
  log_timing_mark_in(engine_data_dir(engine.deps),
                     fmt::format("prepare: Cubase's export is {:.0f} MB so far", mb));
  engine.export_wait.export_mb = mb;
  // Looks at 0, 40, 95 and 95 MB start the upload on the fourth. An empty file is remembered but
  // can't end the wait, even if it is seen empty twice.
  if (file.size != 0 && engine.export_wait.last_export_size == file.size)
    end_wait_with_upload(engine, file.size);
  else
    engine.export_wait.last_export_size = file.size;
}

}  // namespace

std::optional<ExportFile> find_project_export(const Engine& engine, std::string_view project_path) {
  std::string folder = path_parent(project_path);
  // A kept scan that found no file answers too, with none, so the folder isn't read again here.
  if (engine.project_export && paths_equal(folder, engine.project_export->folder.native()))
    return engine.project_export->file;
  return newest_export_in(folder);
}

PrepareJob prepare_job(const Engine& engine, const RecentProject& project,
                       const ExportFile& export_file, CancelFlag cancel, JobId id) {
  const EngineDeps& deps = engine.deps;
  return PrepareJob{
      .job = id,
      .event_tx = engine.event_tx,
      .dawproject_path = export_file.path,
      .cpr_path = to_valid_utf8(project.path),
      .owner_key = owner_key(engine),
      .linked = current_linked_project(engine),
      .wake = {},
      .cancel = std::move(cancel),
      .session = engine.session,
      .session_generation = session_generation(*engine.session),
      .seams = {.api = api_context(deps),
                .installs = deps.installs,
                .read_export = deps.read_export,
                .host_tempo =
                    [] {
                      // Runs when the job asks, not when it is built, so it gives the tempo of
                      // that moment; the atomics need no engine lock.
                      return HostTempoReading{HOST_TEMPO.load(std::memory_order_relaxed),
                                              HOST_TEMPO_AT_MS.load(std::memory_order_relaxed)};
                    }},
  };
}

void start_prepare_upload(Engine& engine) {
  std::optional<RecentProject> project = current_project(engine);
  if (!project) return;
  std::optional<ExportFile> export_file = find_project_export(engine, project->path);
  if (!export_file) {
    set_status(engine, "Export the project first (Prepare project).");
    return;
  }
  // Tested after the export lookup, so a missing export is reported even when the terms aren't
  // accepted or a run is going.
  if (!engine.settings.accepted_upload_terms || engine.prepare) return;
  CancelFlag cancel = new_cancel_flag();
  JobId id = new_job_id();
  // Kept aside so that a refused thread can restore the message the user was seeing.
  std::optional<std::string> earlier_error = std::move(engine.prepare_error);
  // Set before the thread starts, which blocks a second run. The state and the job share one id
  // and one cancel flag.
  engine.prepare = PrepareState{"Reading your Cubase project\u2026", cancel, 0.02f, id};
  engine.prepare_error.reset();
  PrepareJob job = prepare_job(engine, *project, *export_file, std::move(cancel), id);
  try {
    start_worker_thread(engine, [job = std::move(job)]() mutable { run_prepare(std::move(job)); });
  } catch (const ThreadStartError&) {
    // Not running after all.
    engine.prepare.reset();
    engine.prepare_error = std::move(earlier_error);
    throw;
  }
}

void run_export_wait(Engine& engine) {
  std::optional<RecentProject> project = current_project(engine);
  if (!engine.export_wait.waiting || !project) return;
  std::optional<ExportFile> first = find_project_export(engine, project->path);
  if (!first || !written_after(*first, engine.export_wait.export_asked_at_ms))
    check_time_out(engine);
  std::optional<ExportFile> second = find_project_export(engine, project->path);
  if (!second) return;
  // The waiting flag is read again because check_time_out may just have cleared it; otherwise a
  // file found only by the second lookup could start an upload right after the wait had given up.
  bool may_start = engine.export_wait.waiting &&
                   written_after(*second, engine.export_wait.export_asked_at_ms) &&
                   !engine.prepare && engine.settings.accepted_upload_terms;
  if (may_start) follow_export(engine, *second);
}

}  // namespace quenlo
