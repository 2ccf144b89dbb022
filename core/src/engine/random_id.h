#pragma once
// Ids drawn from the system's secure random source.
#include <string>

namespace quenlo {

// `bytes` secure random bytes as lower-case hexadecimal, two digits per byte, first byte first.
// Throws std::runtime_error when the system has no secure random source.
std::string secure_random_hex(size_t bytes);

// A request or chat id: 16 random bytes as 32 hexadecimal digits.
std::string new_run_id();

}  // namespace quenlo
