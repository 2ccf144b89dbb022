#pragma once
// Work that other parts of the system do for the engine, each on a thread of its own. Until
// those parts are built, the bodies here fail clearly: each reports the failure event its
// caller waits for, so no state is left waiting for an answer that never comes.
#include <optional>
#include <string>

#include "engine/engine.h"
#include "jobs/create_run.h"

namespace quenlo {

// Puts one take onto a track in Cubase; ends with InsertFinished.
void insert_job_thread(InsertJob job, std::optional<std::string> cubase_app, WorkerEventSender tx);

}  // namespace quenlo
