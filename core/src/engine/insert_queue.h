#pragma once
// Takes put onto tracks in Cubase strictly one at a time.
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.h"

namespace quenlo {

// Marks the take Adding and queues its insert; nothing when the take or its WAV is missing.
// `origin` names the window asking; empty means the window that started the run.
void queue_insert(Engine& engine, std::string_view request_id, std::string_view clip_id,
                  std::optional<std::string> label, std::string_view origin = {});

// The last phase of a step: starts the first queued job when none runs.
void start_next_insert(Engine& engine);

}  // namespace quenlo
