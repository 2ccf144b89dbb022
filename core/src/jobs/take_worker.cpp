/*
 * Follows each new take on a thread of its own until its clip is ready or has failed.
 * start_take_workers copies the shared run data into one job per clip id and hands back futures;
 * take_worker polls the clip, posts one event and returns whether the take is ready. The jobs hold
 * a bare pointer to the ApiContext, which must outlive the threads.
 */
#include "jobs/take_worker.h"

#include <fmt/format.h>

#include <exception>
#include <system_error>

#include "base/log.h"
#include "jobs/run_errors.h"

namespace quenlo {
namespace {

// A start time later than the clock's present reading gives 0, not a negative time.
double seconds_since(const ApiContext& api, MonoTime since) {
  auto elapsed = api.seams.clock.mono_now() - since;
  return elapsed.count() < 0 ? 0.0 : std::chrono::duration<double>(elapsed).count();
}

// The log keeps the raw error, while the event carries the message classify_error makes of it.
void report_failed(const ApiContext& api, const WorkerEventSender& tx,
                   const std::string& request_id, const std::string& clip_id,
                   const std::string& error) {
  log_line(api.seams.env, fmt::format("take {}: {}", clip_id, error));
  post_event(tx, TakeFailed{.request_id = request_id,
                            .clip_id = clip_id,
                            .error = classify_error(error, "take").message});
}

// The shared state outlives the promise, so the caller can get() this future like that of a real
// worker, without waiting.
std::future<bool> not_ready() {
  std::promise<bool> done;
  done.set_value(false);
  return done.get_future();
}

}  // namespace

void post_event(const WorkerEventSender& tx, WorkerEvent event) {
  send_worker_event(tx, std::move(event));
}

bool take_worker(const TakeWorkerJob& job) {
  // Starts as an error so that it can't pass for a finished clip before poll_clip has assigned it.
  std::expected<nlohmann::json, std::string> polled = std::unexpected(std::string());
  try {
    polled = poll_clip(job.session, job.session_generation, job.clip_id, *job.cancel, *job.api);
  } catch (const std::exception& e) {
    // An exception would otherwise end up in the future and no event would be sent; as an error
    // text it takes the normal failure path.
    polled = std::unexpected(fmt::format("The take's worker stopped: {}", e.what()));
  }
  if (!polled) {
    report_failed(*job.api, job.event_tx, job.request_id, job.clip_id, polled.error());
    return false;
  }
  log_line(job.api->seams.env,
           fmt::format("create: take {} ready {:.1f} s after Create", job.take_number,
                       seconds_since(*job.api, job.started_at)));
  post_event(
      job.event_tx,
      TakeReady{.request_id = job.request_id, .clip_id = job.clip_id, .wav_path = {}, .peaks = {}});
  return true;
}

std::vector<std::future<bool>> start_take_workers(const std::vector<std::string>& clip_ids,
                                                  uint32_t& take_number_counter,
                                                  const TakeWorkerShared& shared) {
  std::vector<std::future<bool>> results;
  for (const std::string& clip_id : clip_ids) {
    // Counted before the thread starts, so a take that fails to start uses up its number too. From
    // a counter of 3, two ids become takes 4 and 5 and the counter stays at 5.
    ++take_number_counter;
    TakeWorkerJob job{.clip_id = clip_id,
                      .take_number = take_number_counter,
                      .request_id = shared.request_id,
                      .session = shared.session,
                      .session_generation = shared.session_generation,
                      .cancel = shared.cancel,
                      .event_tx = shared.event_tx,
                      .started_at = shared.started_at,
                      .api = shared.api};
    try {
      // A future from std::async waits for its thread when destroyed, so dropping the returned
      // vector blocks until the workers are done.
      results.push_back(
          std::async(std::launch::async, [job = std::move(job)] { return take_worker(job); }));
    } catch (const std::system_error& e) {
      // Reads from shared and clip_id because job may already have been moved into the lambda.
      report_failed(*shared.api, shared.event_tx, shared.request_id, clip_id,
                    fmt::format("The take's worker couldn't start: {}", e.what()));
      // Keeps one result per id, in id order.
      results.push_back(not_ready());
    }
  }
  return results;
}

}  // namespace quenlo
