#pragma once
// SHA-256 digests as the records and the service write them.
#include <string>
#include <string_view>

namespace quenlo {

// 64 lower-case hexadecimal digits; empty when the digest could not be made.
std::string sha256_hex(std::string_view bytes);

}  // namespace quenlo
