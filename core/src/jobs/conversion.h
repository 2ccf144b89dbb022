#pragma once
// After the upload: telling Lyvo the package is complete, then polling its conversion into a
// studio project until it completes, fails or takes too long. Runs on the Prepare run's thread.
#include <atomic>
#include <chrono>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "api/api_context.h"
#include "api/api_error.h"
#include "api/session.h"
#include "jobs/prepare_progress.h"

namespace quenlo {

inline constexpr int CONVERSION_MAX_POLLS = 900;
inline constexpr std::chrono::seconds CONVERSION_POLL_PAUSE{2};
// However slowly each poll is answered, the wait ends here.
inline constexpr std::chrono::minutes CONVERSION_DEADLINE{60};
// The progress bar reaches its ceiling this long into the wait.
inline constexpr double CONVERSION_FULL_BAR_SECONDS = 300.0;

inline constexpr const char* CONVERSION_TOO_LONG =
    "Lyvo is taking too long to prepare this project. Try again later.";
inline constexpr const char* CONVERSION_FAILED = "Lyvo couldn't convert this project.";

struct ConversionResult {
  std::optional<std::string> project_url;  // when the completed reply gave a text
  std::string studio_version_id;
  std::map<std::string, std::string> receipt;  // the known audio with Lyvo's receipt merged in
};

// POST upload-complete; a 409 saying the upload "already been submitted" counts as done.
std::expected<void, std::string> complete_upload(const SharedSession& session,
                                                 std::string_view job_id, const ApiContext& api);

std::expected<nlohmann::json, ApiError> get_conversion_status(const SharedSession& session,
                                                              std::string_view job_id,
                                                              const ApiContext& api);

struct ConversionWait {
  const SharedSession* session = nullptr;
  const ApiContext* api = nullptr;  // its seams' clock and sleeper time the polls
  const std::atomic<bool>* cancel = nullptr;
  PrepareProgressFn progress;
};

std::expected<ConversionResult, std::string> wait_for_conversion(
    std::string_view job_id, const std::map<std::string, std::string>& known_audio,
    const ConversionWait& wait);

// "Processing audio… (12.5 s)" and 0.55 + 0.4 x the share of 300 s passed (at most 0.95).
ProgressReport conversion_progress(const nlohmann::json& reply, double elapsed_seconds);

// "error", "complete", "pending" or "processing".
std::string_view conversion_state(const nlohmann::json& reply);
std::string_view stage_label(std::string_view stage);
std::optional<std::string> conversion_error_text(const nlohmann::json& error);

}  // namespace quenlo
