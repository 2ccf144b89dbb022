#pragma once
// Signing in through the user's browser: OAuth 2.0 authorisation code with PKCE, a loopback
// callback, the code exchange and the user's profile.
#include <cstdint>
#include <string>
#include <string_view>

namespace quenlo {

inline constexpr std::string_view SIGN_IN_CLIENT_ID = "lyvo-link";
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

}  // namespace quenlo
