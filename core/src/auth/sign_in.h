#pragma once
// Signing in through the user's browser: OAuth 2.0 authorisation code with PKCE, a loopback
// callback, the code exchange and the user's profile.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "api/api_context.h"
#include "auth/callback_server.h"
#include "auth/session.h"
#include "engine/worker_events.h"
#include "platform/opener.h"
#include "platform/threads.h"

namespace quenlo {

inline constexpr std::string_view SIGN_IN_SCOPE =
    "profile:read create:upload studio:write create:generate create:read";
inline constexpr std::string_view AUTHORIZE_PATH = "/api/v2/external/oauth/authorize/";
inline constexpr std::string_view USER_INFO_PATH = "/api/v2/external/oauth/user-info";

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

// What a sign-in works through; copied into its thread, so the pointers must outlive it.
struct SignInDeps {
  ApiContext api = default_api_context();  // the service, its callback port, clock and sleeper
  Opener* opener = &system_opener();
  ThreadSpawner* spawner = &system_spawner();
};

// One sign-in: where its events go, the id they carry, and the flag that cancels it.
struct SignInJob {
  WorkerEventSender events;
  JobId id = 0;
  CancelFlag cancel;
};

// The body of the sign-in thread: reports SignInProgress, then exactly one SignedIn or
// SignInFailed, each with the job's id. The cancel flag stops the wait for the browser.
void run_sign_in(SignInJob job, SignInDeps deps = {});

}  // namespace quenlo
