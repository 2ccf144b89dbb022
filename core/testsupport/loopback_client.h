#pragma once
// Raw HTTP over 127.0.0.1 for tests of the sign-in's loopback server.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/loopback_http.h"
#include "platform/clock.h"

namespace quenlo::test {

// A port that was free a moment ago, so parallel tests do not share one.
uint16_t free_loopback_port();

// Connects (retrying while nothing listens yet), sends the raw request bytes and reads until the
// server closes. Nothing when no connection could be made.
std::optional<std::string> raw_http_exchange(uint16_t port, const std::string& request_bytes);
// A GET of the target; returns the whole answer as received (empty when dropped unanswered).
std::optional<std::string> http_get_raw(uint16_t port, const std::string& target);

struct ParsedAnswer {
  int status = 0;
  std::string head;
  std::string body;
};
ParsedAnswer parse_answer(const std::string& raw);

// A listener that holds a loopback port until destroyed or released.
class PortBlocker {
 public:
  explicit PortBlocker(uint16_t port);
  ~PortBlocker() { release(); }
  PortBlocker(const PortBlocker&) = delete;
  PortBlocker& operator=(const PortBlocker&) = delete;
  bool holding() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

// A connection that sends some bytes (maybe none) and then stays silent until destroyed.
class IdleConnection {
 public:
  IdleConnection(uint16_t port, const std::string& partial_bytes);
  ~IdleConnection();
  IdleConnection(const IdleConnection&) = delete;
  IdleConnection& operator=(const IdleConnection&) = delete;
  bool connected() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A wait for the loopback server on a fake clock: looks at the sockets without waiting, and when
// none has anything, passes the whole wait to the sleeper (which moves the fake clock).
class SleepingSocketWait final : public SocketWait {
 public:
  explicit SleepingSocketWait(Sleeper& sleeper) : sleeper_(sleeper) {}
  void wait(const std::vector<int>& fds, std::chrono::milliseconds limit) override;

 private:
  Sleeper& sleeper_;
};

// True when a listener could take the port right now (checked by binding and closing at once).
bool port_is_free(uint16_t port);

}  // namespace quenlo::test
