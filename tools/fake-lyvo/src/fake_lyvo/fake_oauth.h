#pragma once
// The browser half of the fake service's sign-in: the authorisation page, which sends the browser
// back to the app's loopback callback with a code (or an error), and the code exchange, which
// checks the PKCE verifier against the challenge the page was given.
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "fake_lyvo/fake_lyvo.h"

namespace quenlo::fake {

inline constexpr const char* AUTHORIZE_PATH = "/api/v2/external/oauth/authorize/";

using FormValues = std::map<std::string, std::string>;

class FakeOAuth {
 public:
  // GET of the authorisation page with its query already decoded: a 302 to the redirect address
  // with "code" and "state" (or "error", "error_description" and "state"), or a 400 when the
  // query is not a valid authorisation request (as for a request without any query).
  Reply authorize(const FormValues& query);
  // The authorization_code grant: nothing when the code is good (single use, same redirect
  // address, SHA-256 of the verifier equal to the challenge), else the refusal to send.
  std::optional<Reply> redeem(const FormValues& form);

  void set_decision(const AuthorizeDecision& decision);
  int verified_exchanges() const;

 private:
  struct Grant {
    std::string redirect_uri;
    std::string challenge;
  };
  mutable std::mutex mutex_;
  AuthorizeDecision decision_;
  std::map<std::string, Grant> grants_;  // by code
  int issued_ = 0;
  int verified_ = 0;
};

}  // namespace quenlo::fake
