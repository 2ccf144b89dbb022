#include "platform/socket_wait.h"

#include <poll.h>

namespace quenlo {
namespace {

class PollWait final : public SocketWait {
 public:
  void wait(const std::vector<int>& fds, std::chrono::milliseconds limit) override {
    std::vector<pollfd> polled;
    polled.reserve(fds.size());
    for (int fd : fds) polled.push_back({fd, POLLIN, 0});
    // An interrupted wait just ends the step early; the caller looks again.
    (void)::poll(polled.data(), polled.size(), static_cast<int>(limit.count()));
  }
};

}  // namespace

SocketWait& system_socket_wait() {
  static auto* waiter = new PollWait();
  return *waiter;
}

}  // namespace quenlo
