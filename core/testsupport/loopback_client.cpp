#include "loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

#include "platform/clock.h"

namespace quenlo::test {
namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// With port 0 the kernel picks a free port. With reuse, old connections still winding down on the
// port do not make the bind fail.
int bound_socket(uint16_t port, bool reuse) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  auto addr = loopback(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int connect_with_retry(uint16_t port) {
  // 500 attempts with 10 ms pauses wait about 5 seconds for a server that is still starting. Each
  // attempt takes a new socket, since one whose connect failed cannot be relied on for another
  // try.
  for (int attempt = 0; attempt < 500; ++attempt) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    auto addr = loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    ::close(fd);
    system_sleeper().sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

}  // namespace

uint16_t free_loopback_port() {
  int fd = bound_socket(0, false);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The port is free again by now, so the caller should take it soon; 0 means no socket could be
  // bound.
  return ntohs(addr.sin_port);
}

std::optional<std::string> raw_http_exchange(uint16_t port, const std::string& request_bytes) {
  int fd = connect_with_retry(port);
  if (fd < 0) return std::nullopt;
  // The limit holds for each recv, not the whole exchange. After 20 silent seconds recv fails, the
  // loop ends, and what came so far is returned.
  timeval limit{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::send(fd, request_bytes.data(), request_bytes.size(), MSG_NOSIGNAL);
  std::string answer;
  std::array<char, 4096> buf{};
  for (;;) {
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buf.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

std::optional<std::string> http_get_raw(uint16_t port, const std::string& target) {
  return raw_http_exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                     std::to_string(port) + "\r\nConnection: close\r\n\r\n");
}

ParsedAnswer parse_answer(const std::string& raw) {
  ParsedAnswer parsed;
  size_t end = raw.find("\r\n\r\n");
  // In "HTTP/1.1 200" the status takes characters 9 to 11, so 12 are needed. An answer without the
  // blank line after its headers keeps status 0 and empty texts.
  if (end == std::string::npos || raw.size() < 12) return parsed;
  parsed.status = std::stoi(raw.substr(9, 3));
  parsed.head = raw.substr(0, end);
  parsed.body = raw.substr(end + 4);
  return parsed;
}

PortBlocker::PortBlocker(uint16_t port) {
  fd_ = bound_socket(port, true);
  // A bound socket that cannot listen is given up, so holding() is true only for a real listener.
  if (fd_ >= 0 && ::listen(fd_, 4) != 0) release();
}

void PortBlocker::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

IdleConnection::IdleConnection(uint16_t port, const std::string& partial_bytes)
    : fd_(connect_with_retry(port)) {
  if (fd_ >= 0 && !partial_bytes.empty())
    ::send(fd_, partial_bytes.data(), partial_bytes.size(), MSG_NOSIGNAL);
}

IdleConnection::~IdleConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool port_is_free(uint16_t port) {
  int fd = bound_socket(port, true);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void SleepingSocketWait::wait(const std::vector<int>& fds, std::chrono::milliseconds limit) {
  std::vector<pollfd> polled;
  for (int fd : fds) polled.push_back({fd, POLLIN, 0});
  // A zero timeout makes poll return at once. A closed or failed socket counts as ready too, so
  // the fake time moves only when no socket has news.
  if (::poll(polled.data(), polled.size(), 0) > 0) return;
  sleeper_.sleep_for(limit);
}

}  // namespace quenlo::test
