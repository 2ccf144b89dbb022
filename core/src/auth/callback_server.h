#pragma once
// The loopback HTTP server that the browser comes back to after the user signed in at Lyvo. One
// server runs per sign-in; it hands the sign-in exactly one result: the authorisation code, or
// why there is none.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/service_config.h"
#include "auth/loopback_http.h"
#include "auth/one_shot.h"
#include "base/cancel_flag.h"
#include "base/seams.h"

namespace quenlo {

extern const std::string_view EXPIRED_PAGE;
extern const std::string_view SIGNED_IN_PAGE;

enum class CallbackErrorKind { Cancelled, Unavailable, Other, TimedOut, PortUnavailable };

struct CallbackError {
  CallbackErrorKind kind = CallbackErrorKind::Other;
  std::string text;  // only for Other: the service's description of its error
  bool operator==(const CallbackError&) const = default;
};

// The authorisation code, or why none came.
using CallbackResult = std::expected<std::string, CallbackError>;

struct PageAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
  bool operator==(const PageAnswer&) const = default;
};

// A whole page as a 200 answer of type "text/html; charset=utf-8".
PageAnswer html_response(std::string_view page);
PageAnswer not_found_response();
// The bytes sent on the wire, closing the connection after the body.
std::string serialize_response(const PageAnswer& response);

// What one request does: the answer to send (none: drop it unanswered) and, when it ends the
// wait, the server's result.
struct CallbackStep {
  std::optional<PageAnswer> answer;
  std::optional<CallbackResult> result;
};
CallbackStep handle_callback_request(std::string_view target, std::string_view expected_state);

// Serves until a result is decided, closes the port, then sends the result. Besides the cancel
// flag, the server also stops when nobody waits for its result any more (the sign-in has ended),
// so the port never stays taken by a sign-in that is over. `listening` is told, once the binds
// are over, whether the server listens: the browser must not be sent before it does. The seams
// give the clock, the pause before the second bind and the wait on the sockets.
void run_callback_server(OneShotSender<CallbackResult> tx, std::string expected_state,
                         CancelFlag cancel, uint16_t port, Seams seams,
                         std::optional<OneShotSender<bool>> listening = std::nullopt);

}  // namespace quenlo
