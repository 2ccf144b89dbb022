#pragma once
// One tick of the engine, run every 150 ms by the engine thread with the engine lock held: the
// host snapshot, the take-audio queue, the status expiry, every pending worker event, and the
// next insert into Cubase.
#include <optional>

#include "engine/engine.h"

namespace quenlo {

void engine_step(Engine& engine, std::optional<HostSnapshot> snapshot);

// The first phase of a step (outside demo mode), the export wait included.
void apply_host_snapshot(Engine& engine, HostSnapshot snapshot);

// Applies one event; the step has already counted it in change_count.
void apply_worker_event(Engine& engine, WorkerEvent event);

}  // namespace quenlo
