#include "engine/session_digest.h"

#include <fmt/format.h>
#include <openssl/evp.h>

namespace quenlo {

std::string session_digest(const Session& session) {
  // The NUL keeps ("ab", "c") and ("a", "bc") apart.
  std::string material = session.access_token + '\0' + session.refresh_token;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(material.data(), material.size(), md, &len, EVP_sha256(), nullptr) != 1) return {};
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", md[i]);
  return hex;
}

}  // namespace quenlo
