/*
 * Inserts wait in a first-in, first-out queue, and insert_running is the gate that lets one
 * through at a time. Starting a job closes the gate; here it opens again only when the thread is
 * refused, so after a successful start the next job waits until the flag is cleared elsewhere.
 */
#include "engine/insert_queue.h"

#include "engine/background.h"
#include "engine/engine_lock.h"

namespace quenlo {

void queue_insert(Engine& engine, std::string_view request_id, std::string_view clip_id,
                  std::optional<std::string> label, std::string_view origin) {
  assert_engine_locked(engine, "queue_insert");
  Take* take = find_take(engine, request_id, clip_id);
  if (take == nullptr || take->wav_path.empty()) return;
  take->status = TakeStatus::Adding;
  std::string job_origin(origin);
  // Relies on the take having been found under this same request id, so the request is taken to
  // exist.
  if (job_origin.empty()) job_origin = find_request(engine, request_id)->origin;
  engine.insert_queue.push_back(InsertJob{.request_id = std::string(request_id),
                                          .clip_id = std::string(clip_id),
                                          .wav_path = take->wav_path,
                                          .label = std::move(label),
                                          .origin = std::move(job_origin)});
  ++engine.change_count;
}

void start_next_insert(Engine& engine) {
  if (engine.insert_running || engine.insert_queue.empty()) return;
  InsertJob job = std::move(engine.insert_queue.front());
  engine.insert_queue.pop_front();
  engine.insert_running = true;
  engine.running_insert_origin = job.origin;
  std::optional<std::string> app;
  // The first install in the list is the one used; with none, the job gets no name.
  if (!engine.cubase_installs.empty()) app = engine.cubase_installs.front().name;
  try {
    // The thread keeps its own copy of the engine's seams: the engine may go before it ends.
    start_worker_thread(engine, [seams = engine.deps.seams, job, app, tx = engine.event_tx] {
      insert_job_thread(seams, job, app, tx);
    });
  } catch (const ThreadStartError&) {
    // Back to waiting, so a later step tries again.
    engine.insert_running = false;
    // The thread's closure took a copy of the job, so this one is still whole; at the front it
    // keeps its turn.
    engine.insert_queue.push_front(std::move(job));
    throw;
  }
}

}  // namespace quenlo
