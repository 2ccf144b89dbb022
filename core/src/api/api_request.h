#pragma once
// One call of the service's JSON API with the signed-in user's token: 30 s per attempt, up to
// three attempts for a GET with pauses of 1 s and 2 s, one forced token refresh after a 401 to a
// GET, and every failure turned into one ApiError.
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "api/api_context.h"
#include "api/api_error.h"
#include "api/session.h"

namespace quenlo {

// `path` is appended to the API base, unless it is an absolute address ("http..."), which must
// then be on the API base's own origin: the bearer token goes nowhere else. Blocks the caller,
// pauses included; call it on worker threads only. A complete body that is not one JSON value
// (or is larger than ANSWER_MAX_BYTES, or nests deeper than the records) gives null; a body cut
// short or timed out is a failed transfer, status 0, under the same retry rule as no answer.
std::expected<nlohmann::json, ApiError> api_request(const SharedSession& session,
                                                    std::string_view method, std::string_view path,
                                                    const std::optional<nlohmann::json>& body,
                                                    const ApiContext& ctx);

// A job keeps the sign-in it started under (the slot's generation then) and asks nothing more
// once the user signed out or in as someone else, since its calls would go out under another
// account while its results are kept for the first: the message of a signed-out call when the
// sign-in changed, else none.
std::optional<std::string> sign_in_changed(const SessionSlot& slot, uint64_t generation);

}  // namespace quenlo
