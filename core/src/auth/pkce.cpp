/*
 * Makes the random values a sign-in starts with: the PKCE verifier with its S256 challenge, and
 * the state. make_pkce turns random bytes into text and derives the challenge from that text, so
 * the two belong together as a pair.
 */
#include "auth/pkce.h"

#include <openssl/sha.h>

#include <array>

#include "base/random_id.h"

namespace quenlo {

std::string base64url(std::span<const unsigned char> bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // The exact length without padding: 32 bytes give 130 / 3 = 43 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (unsigned{bytes[i]} << 16) | (unsigned{bytes[i + 1]} << 8) | bytes[i + 2];
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One byte left gives 2 characters and two give 3, with zeros for the missing bits: FF becomes
    // "_w".
    unsigned v = unsigned{bytes[i]} << 16;
    if (rest == 2) v |= unsigned{bytes[i + 1]} << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (rest == 2) out += alphabet[(v >> 6) & 63];
  }
  return out;
}

std::string s256_challenge(std::string_view verifier) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  // Hashes the verifier's characters, not the random bytes behind them.
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  return base64url(digest);
}

Pkce make_pkce() {
  Pkce pkce;
  pkce.verifier = base64url(secure_random_bytes(32));
  pkce.challenge = s256_challenge(pkce.verifier);
  return pkce;
}

std::string make_state() {
  return secure_random_hex(16);
}

}  // namespace quenlo
