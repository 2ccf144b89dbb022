#pragma once
// Sending the upload package to the storage address Lyvo hands out: one multipart/form-data POST
// streamed from disk, with the service's form fields first and the zip last, reported as it
// goes, up to three attempts. Runs on the Prepare run's thread and blocks it.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "api/api_context.h"
#include "jobs/prepare_progress.h"
#include "platform/clock.h"

namespace quenlo {

inline constexpr int UPLOAD_ATTEMPTS = 3;
inline constexpr std::chrono::seconds UPLOAD_RETRY_PAUSE{1};
// The shortest time-out of an upload; a bigger zip gets as long as 5 Mbit/s would take.
inline constexpr std::chrono::milliseconds UPLOAD_MIN_TIMEOUT{300'000};
inline constexpr uint64_t UPLOAD_BYTES_PER_SECOND = 625'000;

inline constexpr const char* UPLOAD_ADDRESS_REFUSED =
    "Lyvo sent an upload address that isn't allowed.";
inline constexpr const char* UPLOAD_FORM_REFUSED = "Lyvo sent an upload form that isn't allowed.";

struct UploadContext {
  ApiContext api;  // the service (its CA and loopback mappings in tests), the clock, the sleeper
  MonoTime started_at{};  // the remaining time is judged from here
  PrepareProgressFn progress;
  std::chrono::milliseconds min_timeout = UPLOAD_MIN_TIMEOUT;
};

// POSTs the zip with `fields` (an object, members in key order; anything else: no fields) to
// `url`, which must be an https address on Amazon S3: nothing is sent anywhere else. Nothing on
// success, else the error text.
std::expected<void, std::string> upload_package(std::string_view url, const nlohmann::json& fields,
                                                const std::filesystem::path& zip,
                                                const UploadContext& ctx);

// The pieces of the request body, for one boundary: "----LyvoCubaseQuenlo" and the wall-clock
// milliseconds since 1970 when the upload starts.
std::string upload_boundary(int64_t wall_ms_now);
// One part per field, then the file part's header. Refuses (UPLOAD_FORM_REFUSED) a name or file
// name holding CR, LF or '"', and a value holding CR, LF or the boundary: none can be escaped.
std::expected<std::string, std::string> multipart_head(const nlohmann::json& fields,
                                                       std::string_view boundary,
                                                       std::string_view file_name);
std::string multipart_tail(std::string_view boundary);

std::chrono::milliseconds upload_timeout(uint64_t zip_bytes,
                                         std::chrono::milliseconds floor = UPLOAD_MIN_TIMEOUT);

// "Uploading 3 of 12 MB (25%), about 18 s left" and 0.4 + 0.15 x the share sent.
ProgressReport upload_progress(uint64_t sent, uint64_t total, double elapsed_seconds);

}  // namespace quenlo
