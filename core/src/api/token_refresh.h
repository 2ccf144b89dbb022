#pragma once
// Access tokens for API calls: the stored one while it has five minutes left, otherwise a fresh
// one from the OAuth token endpoint. Refreshes are serialised process-wide; a refusal by the
// service ends the session, a passing failure keeps a still-valid token in use.
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/api_context.h"
#include "api/api_error.h"
#include "api/session.h"

namespace quenlo {

inline constexpr const char* OAUTH_CLIENT_ID = "lyvo-link";
inline constexpr int64_t REFRESH_MARGIN_MS = 300'000;
inline constexpr int64_t DEFAULT_TOKEN_LIFETIME_MS = 3'600'000;

struct TokenResponse {
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<double> expires_in;  // seconds, any JSON number
  std::optional<std::string> scope;
};

// Every member optional, null as absent, unknown members skipped; a member given twice or of the
// wrong type makes the answer unreadable.
std::expected<TokenResponse, std::string> read_token_response(std::string_view body);

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// POSTs the form to the token endpoint: up to three attempts for transport failures and 5xx
// answers, no redirects followed, no Authorization header. Errors: "invalid_client",
// "HTTP {}: {}", "HTTP {}", "Failed to read JSON: {}" or the client's own description.
std::expected<TokenResponse, std::string> post_token_request(const FormPairs& form,
                                                             const ApiContext& ctx);

// TOKEN_REFRESH_LOCK: held from the second look at the session to the end of a refresh. Taken
// before the session's own mutex, never while holding it.
std::mutex& token_refresh_lock();

std::expected<std::string, ApiError> access_token_for_request(const SharedSession& session,
                                                              bool force, const ApiContext& ctx);

// expires_in seconds as milliseconds, truncated toward zero and kept within 64 bits; one hour
// when absent.
int64_t token_lifetime_ms(std::optional<double> expires_in);

}  // namespace quenlo
