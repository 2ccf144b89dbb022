/*
 * Hashes the bytes in one EVP call and spells the digest as hexadecimal digits.
 */
#include "base/sha256.h"

#include <openssl/evp.h>

namespace quenlo {

std::string sha256_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * len);
  for (unsigned int i = 0; i < len; ++i) {
    // High half first, with leading zeros kept: 0x0f gives "0f".
    hex += DIGITS[md[i] >> 4];
    hex += DIGITS[md[i] & 15];
  }
  return hex;
}

}  // namespace quenlo
