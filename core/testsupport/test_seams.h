#pragma once
// Small stand-ins for tests: a sleeper that records each pause, a loopback port where nothing
// listens, and a stub of the Keychain tool that records how it was called.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace quenlo::test {

// Records every pause and moves the fake clock by it instead of waiting.
class RecordingSleeper final : public Sleeper {
 public:
  explicit RecordingSleeper(FakeClock& clock) : clock_(clock) {}
  void sleep_for(std::chrono::nanoseconds d) override;
  std::vector<std::chrono::milliseconds> pauses() const;

 private:
  FakeClock& clock_;
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> pauses_;
};

// A port on 127.0.0.1 that refuses connections: bound, never listening, held until destroyed.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  std::string https_base() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A shell script standing in for /usr/bin/security. Each call n writes argv.n (one argument per
// line) and stdin.n into its folder. find-generic-password prints the file "item" (exit 44 when
// it is missing); "-i" exits with the number in "add-exit" (0 when missing) and prints the text
// of "add-stderr" on standard error; delete-generic-password exits 0. With the file "hang"
// present every call sleeps for a long time.
class SecurityStub {
 public:
  explicit SecurityStub(const std::filesystem::path& folder);
  const std::string& path() const { return path_; }
  int calls() const;
  std::vector<std::string> argv(int call) const;
  std::string stdin_text(int call) const;
  void set_item(const std::string& text) const;
  void set_add_exit(int code) const;
  void set_add_stderr(const std::string& text) const;
  void set_hang() const;

 private:
  std::filesystem::path folder_;
  std::string path_;
};

std::string hex_decode(std::string_view hex);

}  // namespace quenlo::test
