#pragma once
// Ids and secrets drawn from the system's secure random source.
#include <cstddef>
#include <string>
#include <vector>

namespace quenlo {

// Bytes from the system's secure random source; throws std::runtime_error if it has none.
std::vector<unsigned char> secure_random_bytes(size_t count);

// `bytes` secure random bytes as lower-case hexadecimal, two digits per byte, first byte first.
// Throws std::runtime_error when the system has no secure random source.
std::string secure_random_hex(size_t bytes);

// A request or chat id: 16 random bytes as 32 hexadecimal digits.
std::string new_run_id();

}  // namespace quenlo
