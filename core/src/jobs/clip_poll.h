#pragma once
// Waiting for the service to finish a clip: asked about once a second until it is complete,
// fails, 360 s pass or the run is cancelled.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "api/api_context.h"
#include "api/session.h"
#include "base/cancel_flag.h"

namespace quenlo {

inline constexpr std::chrono::seconds CLIP_POLL_LIMIT{360};
inline constexpr std::chrono::seconds CLIP_POLL_EVERY{1};
inline constexpr std::chrono::seconds CLIP_POLL_RATE_LIMIT_PAUSE{60};

// The clip's JSON object once its status is "complete", or the error text: "Cancelled",
// "Take did not finish in time.", "Generation failed: {}" or a request's message (a signed-out
// one once the session's generation is no longer `session_generation`).
std::expected<nlohmann::json, std::string> poll_clip(const SharedSession& session,
                                                     uint64_t session_generation,
                                                     std::string_view clip_id,
                                                     const std::atomic<bool>& cancel,
                                                     const ApiContext& ctx);

}  // namespace quenlo
