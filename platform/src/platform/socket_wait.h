#pragma once
// Socket seam: a server that waits for its sockets waits through a SocketWait, so tests on a fake
// clock can step its time instead of waiting.
#include <chrono>
#include <vector>

namespace quenlo {

// Waits until one of the sockets has something to read (or was closed by its peer), or until
// the time is up; returns at once when one already has. Tests on a fake clock replace it.
class SocketWait {
 public:
  virtual ~SocketWait() = default;
  virtual void wait(const std::vector<int>& fds, std::chrono::milliseconds limit) = 0;
};
// poll(2) on the sockets; shared, never destroyed.
SocketWait& system_socket_wait();

}  // namespace quenlo
