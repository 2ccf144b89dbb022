#pragma once
// The host's transport as the last processed block of any plug-in instance saw it. Every
// instance's audio thread writes these; the DAW automation and the Prepare run read them on
// their own threads, and judge staleness by the write times (wall-clock ms since 1970).
// Plain globals with constant initialisation: never destroyed, so detached threads may read
// them during process exit.
#include <atomic>
#include <cstdint>

#include "base/wall_clock.h"
#include "platform/clock.h"

namespace quenlo {

static_assert(std::atomic<double>::is_always_lock_free, "the audio thread needs lock-free doubles");

inline std::atomic<double> HOST_TEMPO{0.0};
inline std::atomic<uint64_t> HOST_TEMPO_AT_MS{0};
inline std::atomic<double> HOST_POSITION_BEATS{0.0};
inline std::atomic<uint64_t> HOST_POSITION_AT_MS{0};
inline std::atomic<bool> HOST_CYCLE_VALID{false};
inline std::atomic<double> HOST_CYCLE_START_BEATS{0.0};
inline std::atomic<bool> HOST_PLAYING{false};

}  // namespace quenlo
