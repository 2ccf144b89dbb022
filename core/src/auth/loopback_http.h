#pragma once
// Plain POSIX plumbing for the sign-in's loopback server: a listener on 127.0.0.1 and the
// requests arriving on it, read without ever blocking the server's wait loop.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/socket_wait.h"

namespace quenlo {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// A non-blocking listening socket on 127.0.0.1:port (never on other interfaces); nothing when
// the port cannot be had.
std::optional<UniqueFd> listen_on_loopback(uint16_t port);

struct IncomingRequest {
  UniqueFd connection;
  std::string target;  // the request target exactly as received
};

// Connections accepted from a listener, each kept until its request head is complete. A browser
// may open connections that it never uses, so no single connection can hold up the others.
class RequestQueue {
 public:
  RequestQueue(int listen_fd, const Clock& clock) : listen_fd_(listen_fd), clock_(clock) {}
  // The first connection (in arrival order) whose request head has fully arrived; never waits.
  std::optional<IncomingRequest> next();
  // Waits up to `limit` for a new connection or for bytes on one that is still coming in.
  void wait(SocketWait& waiter, std::chrono::milliseconds limit) const;

 private:
  struct Pending {
    UniqueFd fd;
    std::string head;
    MonoTime accepted_at;
  };
  void accept_waiting();
  // False when the connection is finished with (closed, broken, oversized or idle too long).
  bool read_available(Pending& pending);

  int listen_fd_;
  const Clock& clock_;
  std::deque<Pending> pending_;
};

// Sends the bytes (a failure is ignored: the browser may have gone) and closes the connection.
void answer_and_close(UniqueFd connection, std::string_view bytes);

}  // namespace quenlo
