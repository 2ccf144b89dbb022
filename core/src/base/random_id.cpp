/*
 * Draws bytes from getrandom and spells them as hexadecimal, throwing when the source fails.
 */
#include "base/random_id.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace quenlo {

std::vector<unsigned char> secure_random_bytes(size_t count) {
  std::vector<unsigned char> bytes(count);
  size_t filled = 0;
  while (filled < count) {
    ssize_t n = ::getrandom(bytes.data() + filled, count - filled, 0);
    // A signal may interrupt the call, and a call may return fewer bytes than asked; the loop goes
    // on from filled.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("No secure random source is available.");
    filled += static_cast<size_t>(n);
  }
  return bytes;
}

std::string secure_random_hex(size_t bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : secure_random_bytes(bytes)) {
    // High half first: 0x3A gives "3a".
    out += HEX[b >> 4];
    out += HEX[b & 0x0F];
  }
  return out;
}

std::string new_run_id() {
  return secure_random_hex(16);
}

}  // namespace quenlo
