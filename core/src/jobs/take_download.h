#pragma once
// A take's audio from the service: its download address (waiting while the service prepares the
// file) and its WAV, fetched in ranged parts with a one-piece fallback.
#include <expected>
#include <string>
#include <string_view>

#include "api/api_context.h"
#include "api/session.h"
#include "audio/bytes.h"
#include "jobs/ranged_download.h"

namespace quenlo {

// Answers the service gives while the file is not ready yet are asked again after a pause; these
// bound the asking.
inline constexpr int MAX_PROCESSING_ANSWERS = 90;
inline constexpr int MAX_UNCLEAR_ANSWERS = 30;

// The clip's address in `format` ("wav" or "mp3"), accepted only on a known media host.
std::expected<std::string, std::string> resolve_download_url(const SharedSession& session,
                                                             std::string_view clip_id,
                                                             std::string_view format,
                                                             const ApiContext& ctx);

// The take's WAV bytes, checked to be a WAV file.
std::expected<Bytes, std::string> download_take_wav(const SharedSession& session,
                                                    std::string_view clip_id,
                                                    const ApiContext& ctx);

}  // namespace quenlo
