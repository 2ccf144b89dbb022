#include "auth/loopback_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

namespace quenlo {
namespace {

constexpr size_t MAX_HEAD_BYTES = 16 * 1024;
constexpr size_t MAX_OPEN_CONNECTIONS = 32;
constexpr auto MAX_IDLE = std::chrono::seconds(30);

// Gives the position just past the blank line that ends the head, or npos while that line is
// missing. Bare LF line ends are accepted too.
size_t head_end(const std::string& head) {
  size_t crlf = head.find("\r\n\r\n");
  if (crlf != std::string::npos) return crlf + 4;
  size_t lf = head.find("\n\n");
  return lf == std::string::npos ? std::string::npos : lf + 2;
}

// "GET /path?query HTTP/1.1" gives "/path?query"; nothing when the line is not of that shape.
std::optional<std::string> request_target(const std::string& head) {
  std::string_view line(head);
  line = line.substr(0, line.find_first_of("\r\n"));
  // For "GET / HTTP/1.1" the blanks are at 3 and 5, which leaves the one character "/". The method
  // isn't checked.
  size_t first = line.find(' ');
  if (first == std::string_view::npos || first == 0) return std::nullopt;
  size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos || second == first + 1) return std::nullopt;
  if (line.substr(second + 1).rfind("HTTP/", 0) != 0) return std::nullopt;
  return std::string(line.substr(first + 1, second - first - 1));
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // On self-assignment, reset would close the very descriptor that should be kept.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<UniqueFd> listen_on_loopback(uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::nullopt;
  // Lets a new sign-in take the port while connections of the last one linger in TIME_WAIT; a
  // port that another program listens on still refuses the bind.
  int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return std::nullopt;
  if (::listen(fd.get(), 16) != 0) return std::nullopt;
  return fd;
}

void RequestQueue::accept_waiting() {
  for (;;) {
    // The listener is non-blocking, which is what ends this loop; a blocking one would hang here
    // once nothing is waiting.
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // nothing waiting, or a failed accept: both just mean no request
    // The oldest goes, so unused connections can't shut out a new one.
    if (pending_.size() >= MAX_OPEN_CONNECTIONS) pending_.pop_front();
    pending_.push_back({UniqueFd(fd), {}, clock_.mono_now()});
  }
}

bool RequestQueue::read_available(Pending& pending) {
  std::array<char, 4096> buf{};
  for (;;) {
    ssize_t n = ::recv(pending.fd.get(), buf.data(), buf.size(), 0);
    if (n > 0) {
      pending.head.append(buf.data(), static_cast<size_t>(n));
      // Counts all bytes received, including any body, so even a complete head is dropped past
      // 16,384 bytes.
      if (pending.head.size() > MAX_HEAD_BYTES) return false;
      continue;
    }
    // The peer has finished sending but may still read, so a complete head is still served.
    if (n == 0) return head_end(pending.head) != std::string::npos;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    break;
  }
  // Age runs from the accept, not from the last byte, so a trickle can't hold an incomplete
  // connection beyond the limit.
  return head_end(pending.head) != std::string::npos ||
         clock_.mono_now() - pending.accepted_at <= MAX_IDLE;
}

std::optional<IncomingRequest> RequestQueue::next() {
  accept_waiting();
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (!read_available(*it)) {
      it = pending_.erase(it);
      continue;
    }
    if (head_end(it->head) == std::string::npos) {
      ++it;
      continue;
    }
    auto target = request_target(it->head);
    if (!target) {  // not an HTTP request line: dropped unanswered
      it = pending_.erase(it);
      continue;
    }
    // The socket must move out before the erase, which would otherwise close it.
    IncomingRequest request{std::move(it->fd), std::move(*target)};
    pending_.erase(it);
    return request;
  }
  return std::nullopt;
}

void RequestQueue::wait(SocketWait& waiter, std::chrono::milliseconds limit) const {
  std::vector<int> fds{listen_fd_};
  for (const Pending& pending : pending_) fds.push_back(pending.fd.get());
  waiter.wait(fds, limit);
}

void answer_and_close(UniqueFd connection, std::string_view bytes) {
  int fd = connection.get();
  // The answer is small, but give a slow reader a moment rather than spin on a full buffer.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Two seconds for each send call; on a timeout send returns -1, which ends the loop below.
  timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE, which
    // by default ends the process.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
}

}  // namespace quenlo
