#pragma once
// Small stand-ins for tests: every seam as a double, a sleeper that records each pause, a loopback
// port where nothing listens, and a stub of the Keychain tool that records how it was called.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "base/seams.h"
#include "fake_clock.h"
#include "loopback_client.h"
#include "map_env.h"
#include "recording_opener.h"
#include "recording_spawner.h"
#include "recording_tool_runner.h"

namespace quenlo::test {

// Every seam as a test double: a clock that moves only when told, a sleeper that moves it, an
// environment of the test's own, a spawner that keeps thread bodies until the test runs them, a
// tool runner and an opener that record what they were asked, a socket wait that sleeps. No job
// waits for another thread's answer, so the real waiter serves.
struct TestSeams {
  FakeClock clock;
  FakeSleeper sleeper{clock};
  MapEnv env;
  RecordingSpawner spawner{RecordingSpawner::Mode::Keep};
  RecordingToolRunner tools;
  RecordingOpener opener;
  SleepingSocketWait sockets{sleeper};
  Waiter& waiter = system_waiter();

  Seams seams() { return Seams{clock, sleeper, env, spawner, tools, opener, sockets, waiter}; }
};

// Hands each run to another tool runner, which a test may swap before the run.
class ToolRunnerSlot final : public ToolRunner {
 public:
  explicit ToolRunnerSlot(ToolRunner& first) : target_(&first) {}
  void use(ToolRunner& runner) { target_ = &runner; }
  std::expected<ToolResult, std::string> run(const ToolRun& run) override {
    return target_.load()->run(run);
  }

 private:
  std::atomic<ToolRunner*> target_;
};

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

// A clock whose every reading fails as an allocation does when memory has run out: a fault deep
// inside any job that reads the time.
class OutOfMemoryClock final : public Clock {
 public:
  MonoTime mono_now() const override { throw std::bad_alloc(); }
  WallTime wall_now() const override { throw std::bad_alloc(); }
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

// The Keychain tool in-process, for races with a save: every save waits until the test lets it
// go and is then refused (so the session goes to the file, as when the Keychain refuses);
// lookups find nothing; deletes succeed. Lets a test hold a save at the moment it is made.
class BlockingKeychain final : public ToolRunner {
 public:
  std::expected<ToolResult, std::string> run(const ToolRun& run) override;
  // Waits until a save is held (or has been); false when none came within the limit.
  bool wait_for_save(std::chrono::milliseconds limit);
  // Waits until a delete has come; false when none came within the limit.
  bool wait_for_delete(std::chrono::milliseconds limit);
  // Lets every held save (and every later one) go on.
  void release_saves();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int saves_ = 0;
  int deletes_ = 0;
  bool released_ = false;
};

// Runs `save` (which saves a session through the keychain) and, once the keychain holds that
// save, `sign_out`, each on a thread of its own. The save is let go as soon as the sign-out has
// deleted `stored_file`, or after 300 ms when the sign-out waits for the save; both are joined.
// False when no save came.
bool sign_out_while_saving(BlockingKeychain& keychain, const std::filesystem::path& stored_file,
                           const std::function<void()>& save,
                           const std::function<void()>& sign_out);

std::string hex_decode(std::string_view hex);

}  // namespace quenlo::test
