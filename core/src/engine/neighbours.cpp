/*
 * Passes an insert job to the installed hook or, with none, answers at once with an InsertFinished
 * that carries an error.
 */
#include "engine/neighbours.h"

#include "engine/engine_start.h"
#include "engine/status.h"

namespace quenlo {

std::atomic<InsertTakeHook> INSERT_TAKE_HOOK{nullptr};

void insert_job_thread(const Seams& seams, InsertJob job, std::optional<std::string> cubase_app,
                       WorkerEventSender tx) {
  // Loaded once, so the test and the call use the same pointer.
  if (InsertTakeHook hook = INSERT_TAKE_HOOK.load()) return hook(seams, job, cubase_app, tx);
  send_worker_event(
      tx, InsertFinished{
              .request_id = job.request_id, .clip_id = job.clip_id, .error = kInsertUnavailable});
}

}  // namespace quenlo
