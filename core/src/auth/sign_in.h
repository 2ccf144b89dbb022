#pragma once
// Signing in through the user's browser: OAuth 2.0 authorisation code with PKCE, a loopback
// callback, the code exchange and the user's profile.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "api/api_context.h"
#include "api/session.h"
#include "auth/callback_server.h"
#include "auth/sign_in_events.h"
#include "base/cancel_flag.h"

namespace quenlo {

inline constexpr std::string_view SIGN_IN_SCOPE =
    "profile:read create:upload studio:write create:generate create:read";

inline constexpr std::string_view OPENING_BROWSER_TEXT = "Opening browser\u2026";
inline constexpr std::string_view WAITING_FOR_BROWSER_TEXT =
    "Waiting for sign-in in your browser\u2026";
inline constexpr std::string_view FINISHING_UP_TEXT = "Finishing up\u2026";

// "http://127.0.0.1:<port>/oauth/callback"
std::string redirect_address(uint16_t port);
// The authorisation page with its seven query pairs, in the order the service documents.
std::string authorize_address(std::string_view api_base, std::string_view redirect,
                              std::string_view state, std::string_view challenge);

// The user's text for a callback that brought no code.
std::string callback_error_text(const CallbackError& error, uint16_t port);
// The profile fields of a user-info answer, into the session; members of other types count as
// absent.
void apply_user_info(const nlohmann::json& info, Session& session);

// The body of the sign-in thread; the context gives the service, its callback port and every
// seam (the opener shows the page, the spawner runs the callback server). Reports SignInProgress,
// then exactly one SignedIn or SignInFailed. The cancel flag stops the wait for the browser.
void run_sign_in(const SignInSink& report, CancelFlag cancel, const ApiContext& api);

}  // namespace quenlo
