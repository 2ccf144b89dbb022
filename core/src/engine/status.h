#pragma once
// The status line: one short text the editor shows, cleared by itself 8 s after it was set.
// Every status text is also a line of the log.
#include <chrono>
#include <string>
#include <string_view>

#include "engine/engine.h"

namespace quenlo {

inline constexpr std::chrono::seconds STATUS_LIFETIME{8};

void set_status(Engine& engine, std::string_view text);
void set_status_message(Engine& engine, std::string text);

// Clears a status older than its lifetime (exactly 8 s is not older). Part of every step.
void expire_status(Engine& engine);

// log_line into the engine's data folder.
void engine_log(const Engine& engine, std::string_view message);

}  // namespace quenlo
