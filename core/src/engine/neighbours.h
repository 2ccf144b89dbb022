#pragma once
// Work that other parts of the system do for the engine, each on a thread of its own. Until
// those parts are built, the bodies here fail clearly: each reports the failure event its
// caller waits for, so no state is left waiting for an answer that never comes.
#include <atomic>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "jobs/create_run.h"

namespace quenlo {

// Puts one take onto a track in Cubase; ends with InsertFinished. The work itself belongs to the
// host automation, which installs it once per process and works on the engine's seams; without
// it the job fails clearly.
void insert_job_thread(const Seams& seams, InsertJob job, std::optional<std::string> cubase_app,
                       WorkerEventSender tx);
using InsertTakeHook = void (*)(const Seams& seams, const InsertJob& job,
                                const std::optional<std::string>& cubase_app,
                                const WorkerEventSender& tx);
extern std::atomic<InsertTakeHook> INSERT_TAKE_HOOK;
inline constexpr const char* kInsertUnavailable =
    "Putting takes onto tracks isn\u2019t built into this version yet.";

}  // namespace quenlo
