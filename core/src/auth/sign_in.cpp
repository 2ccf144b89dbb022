#include "auth/sign_in.h"

#include <fmt/format.h>

#include "auth/callback_server.h"
#include "api/url.h"

namespace quenlo {

std::string redirect_address(uint16_t port) {
  return fmt::format("http://127.0.0.1:{}{}", port, CALLBACK_PATH);
}

std::string authorize_address(std::string_view api_base, std::string_view redirect,
                              std::string_view state, std::string_view challenge) {
  std::vector<std::pair<std::string, std::string>> query{{"response_type", "code"},
                  {"client_id", std::string(SIGN_IN_CLIENT_ID)},
                  {"redirect_uri", std::string(redirect)},
                  {"scope", std::string(SIGN_IN_SCOPE)},
                  {"state", std::string(state)},
                  {"code_challenge", std::string(challenge)},
                  {"code_challenge_method", "S256"}};
  return fmt::format("{}{}?{}", api_base, AUTHORIZE_PATH, form_urlencode(query));
}

}  // namespace quenlo
