/*
 * Draws bytes from getrandom and spells them as hexadecimal text.
 */
#include "engine/random_id.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace quenlo {

std::string secure_random_hex(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  size_t filled = 0;
  while (filled < bytes) {
    ssize_t n = ::getrandom(raw.data() + filled, bytes - filled, 0);
    // A signal interrupted the call before it delivered bytes, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("No secure random source is available.");
    // A call may deliver fewer bytes than asked; the next one continues behind them.
    filled += static_cast<size_t>(n);
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : raw) {
    // High half first: byte 0x3F becomes "3f".
    out += HEX[b >> 4];
    out += HEX[b & 0x0F];
  }
  return out;
}

std::string new_run_id() {
  return secure_random_hex(16);
}

}  // namespace quenlo
