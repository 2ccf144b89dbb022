/*
 * Plays the sign-in server for an authorization-code flow with PKCE. authorize() checks the query,
 * stores a grant under a fresh code and redirects with that code; redeem() later looks the code
 * up, uses it up and checks the redirect address and verifier against the grant. A decision set
 * beforehand can turn the redirect into an error or change the state it carries. One mutex guards
 * the decision, the grants and both counters.
 */
#include "fake_lyvo/fake_oauth.h"

#include <openssl/sha.h>

#include <array>

namespace quenlo::fake {
namespace {

std::string value_of(const FormValues& form, const std::string& name) {
  auto it = form.find(name);
  return it == form.end() ? std::string() : it->second;
}

// Written apart from the app's own encoders, so the fake checks them rather than repeats them.
std::string query_encode(const std::string& text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    // The table lookups below need an unsigned value: where char is signed, a byte above 127 would
    // be negative and index before the table.
    auto c = static_cast<unsigned char>(ch);
    // These are the unreserved characters of URLs. Anything else becomes a percent sign and two
    // hex digits, so a space turns into "%20" and not into "+".
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// The PKCE "S256" transform: the SHA-256 of the verifier in URL-safe base64 without padding. The
// 32 bytes give 256 bits, which is 42 groups of six and four bits over, so the result has 43
// characters.
std::string s256(const std::string& verifier) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::array<unsigned char, SHA256_DIGEST_LENGTH> d{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), d.data());
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (unsigned char b : d) {
    // Bits already written out stay in the upper part and fall off the top as more are shifted in,
    // which is well defined for unsigned; the mask below picks the six that count.
    bits = (bits << 8) | b;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += alphabet[(bits >> count) & 63];
    }
  }
  // The four bits left after the last byte are moved up by two, so zeros fill the low end of the
  // last character.
  if (count > 0) out += alphabet[(bits << (6 - count)) & 63];
  return out;
}

// The port between the two fixed ends isn't compared, so whichever one the app listens on passes.
bool is_loopback_callback(const std::string& uri) {
  const std::string prefix = "http://127.0.0.1:";
  return uri.starts_with(prefix) && uri.ends_with("/oauth/callback");
}

Reply redirect_to(const std::string& location) {
  Reply reply = text_reply(302, "");
  reply.headers.emplace_back("Location", location);
  return reply;
}

Reply refusal(int status, const std::string& error, const std::string& description) {
  return json_reply(status, {{"error", error}, {"error_description", description}});
}

}  // namespace

Reply FakeOAuth::authorize(const FormValues& query) {
  const std::string redirect = value_of(query, "redirect_uri");
  // 43 is the length s256() produces, so a challenge of another length could not match in
  // redeem(). The state has to be present but may be empty.
  if (value_of(query, "response_type") != "code" || value_of(query, "client_id") != CLIENT_ID ||
      !is_loopback_callback(redirect) || value_of(query, "code_challenge_method") != "S256" ||
      value_of(query, "code_challenge").size() != 43 || !query.contains("state"))
    return refusal(400, "invalid_request", "Not a valid authorisation request.");
  std::lock_guard lock(mutex_);
  // A state in the decision replaces the one from the request, which lets a test send the app a
  // state it didn't ask for.
  std::string state = decision_.state.value_or(value_of(query, "state"));
  // An error decision returns before a code is issued, so it leaves no grant behind and issued_
  // doesn't move.
  if (!decision_.error.empty()) {
    std::string location = redirect + "?error=" + query_encode(decision_.error);
    if (decision_.error_description)
      location += "&error_description=" + query_encode(*decision_.error_description);
    return redirect_to(location + "&state=" + query_encode(state));
  }
  std::string code = "code-" + std::to_string(++issued_);
  grants_[code] = {redirect, value_of(query, "code_challenge")};
  return redirect_to(redirect + "?code=" + query_encode(code) + "&state=" + query_encode(state));
}

std::optional<Reply> FakeOAuth::redeem(const FormValues& form) {
  std::lock_guard lock(mutex_);
  auto grant = grants_.find(value_of(form, "code"));
  if (grant == grants_.end()) return refusal(400, "invalid_grant", "Unknown or used code.");
  // Copied because the erase destroys the stored grant. Erasing before the checks means that a
  // failed attempt uses the code up too, and a second try gets "Unknown or used code."
  Grant g = grant->second;
  grants_.erase(grant);
  if (value_of(form, "redirect_uri") != g.redirect_uri)
    return refusal(400, "invalid_grant", "The redirect address differs.");
  if (s256(value_of(form, "code_verifier")) != g.challenge)
    return refusal(400, "invalid_grant", "PKCE verification failed.");
  // Reached after both checks have passed, so refused exchanges don't count.
  ++verified_;
  return std::nullopt;
}

void FakeOAuth::set_decision(const AuthorizeDecision& decision) {
  std::lock_guard lock(mutex_);
  decision_ = decision;
}

int FakeOAuth::verified_exchanges() const {
  std::lock_guard lock(mutex_);
  return verified_;
}

}  // namespace quenlo::fake
