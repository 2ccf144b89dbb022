#include "engine/neighbours.h"

#include "engine/engine_start.h"
#include "engine/status.h"

namespace quenlo {

void insert_job_thread(InsertJob job, std::optional<std::string>, WorkerEventSender tx) {
  send_worker_event(tx, InsertFinished{job.request_id, job.clip_id,
                                       "Putting takes onto tracks isn\u2019t built into this "
                                       "version yet."});
}

}  // namespace quenlo
