#pragma once
// Proof Key for Code Exchange (method S256) and the state that ties a browser callback to the
// sign-in that asked for it.
#include <span>
#include <string>
#include <string_view>

namespace quenlo {

struct Pkce {
  std::string verifier;   // 43 characters of base64url
  std::string challenge;  // base64url of the verifier's SHA-256 digest
};

// Base64 with "-" and "_" for "+" and "/", no padding.
std::string base64url(std::span<const unsigned char> bytes);
std::string s256_challenge(std::string_view verifier);
// A fresh verifier of 32 random bytes and its challenge.
Pkce make_pkce();
// 16 random bytes as 32 lower-case hexadecimal digits.
std::string make_state();

}  // namespace quenlo
