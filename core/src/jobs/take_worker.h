#pragma once
// One thread per take of a stem: waits until the service has finished the take's clip and tells
// the engine that the take is ready, or that it failed. Exactly one event per take.
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "api/api_context.h"
#include "api/session.h"
#include "jobs/clip_poll.h"
#include "jobs/worker_events.h"
#include "platform/clock.h"

namespace quenlo {

struct TakeWorkerJob {
  std::string clip_id;
  uint32_t take_number = 0;  // 1 for the run's first take, counting across stems
  std::string request_id;
  SharedSession session;
  uint64_t session_generation = 0;  // the run's sign-in
  CancelFlag cancel;
  WorkerEventSender event_tx;
  MonoTime started_at;              // when the run began; the log counts seconds from it
  const ApiContext* api = nullptr;  // the run's, which waits for its workers before it ends
};

// Polls the clip and sends TakeReady or TakeFailed; true when the take became ready. A fault
// inside the worker is reported as the take's failure, so the take never stays pending.
bool take_worker(const TakeWorkerJob& job);

// What start_take_workers shares with every worker of a stem.
struct TakeWorkerShared {
  std::string request_id;
  SharedSession session;
  uint64_t session_generation = 0;
  CancelFlag cancel;
  WorkerEventSender event_tx;
  MonoTime started_at;
  const ApiContext* api = nullptr;
};

// One unnamed thread per clip id, numbered on from `take_number_counter`; their results in id
// order. A take whose thread cannot start is reported failed at once and counts as not ready.
std::vector<std::future<bool>> start_take_workers(const std::vector<std::string>& clip_ids,
                                                  uint32_t& take_number_counter,
                                                  const TakeWorkerShared& shared);

// Sends an event; one to an engine that is gone is dropped.
void post_event(const WorkerEventSender& tx, WorkerEvent event);

}  // namespace quenlo
