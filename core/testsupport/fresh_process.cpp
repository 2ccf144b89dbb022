/*
 * Runs the current test again in a child process and reports the child's result as the parent's
 * own. in_fresh_process answers true where the test body should run, and false in the parent once
 * the child has been dealt with. decide recognises the child by an environment variable holding
 * the test's name, collects its output through a pipe and turns a bad exit into a test failure.
 */
#include "fresh_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace quenlo::test {
namespace {

constexpr const char* MARKER = "QUENLO_TEST_FRESH_PROCESS";
// The failure text in decide spells out 300 s, so the two must change together.
constexpr auto CHILD_BOUND = std::chrono::seconds(300);

std::string current_test_name() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

// Reads the child's output until it closes it or the bound passes; false on the bound.
bool read_until_closed(int fd, std::string& out, std::chrono::steady_clock::time_point until) {
  char buf[4096];
  for (;;) {
    // The time left is worked out anew each round, so a child that keeps printing cannot stretch
    // the bound.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait forever.
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Zero means every write end is closed. A read error also ends the loop as closed, leaving the
    // exit status to decide.
    if (n <= 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

// The answer for the test now running, so a fixture's SetUp and the test body can both ask.
struct Decided {
  const ::testing::TestInfo* test = nullptr;
  int finished_before = -1;  // tells two runs of one test apart (--gtest_repeat)
  bool here = false;
};

int tests_finished() {
  const ::testing::UnitTest& all = *::testing::UnitTest::GetInstance();
  return all.successful_test_count() + all.failed_test_count() + all.skipped_test_count();
}

bool decide() {
  const std::string name = current_test_name();
  const char* marked = std::getenv(MARKER);
  if (marked != nullptr && name == marked) return true;
  // With a single test selected, this process is already the test's own.
  if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1) return true;

  int pipe_fds[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 onto 1
  // and 2 lack the flag and stay open.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe for the test's own process";
    return false;
  }
  // The parent's write end is closed right after this, or read_until_closed would never see the
  // end of the output.
  pid_t pid = start_current_test({std::string(MARKER) + "=" + name}, pipe_fds[1]);
  ::close(pipe_fds[1]);
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ADD_FAILURE() << "could not start the test's own process";
    return false;
  }
  std::string output;
  bool closed =
      read_until_closed(pipe_fds[0], output, std::chrono::steady_clock::now() + CHILD_BOUND);
  ::close(pipe_fds[0]);
  // Killing comes before waitpid, which would otherwise block on a child that is still running.
  if (!closed) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const bool passed = closed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  EXPECT_TRUE(passed) << name << " failed in a process of its own"
                      << (closed ? "" : " (stopped after 300 s)") << ":\n"
                      << output;
  // False even when the child passed: the test has already run there.
  return false;
}

}  // namespace

// A negative out_fd discards the child's output. The caller must reap the returned pid; -1 means
// nothing was started.
pid_t start_current_test(const std::vector<std::string>& extra_env, int out_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // Keeping the '=' makes names match whole: "AB=1" gives "AB=", which differs from "A=".
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=') + 1); };
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    bool replaced = false;
    // An inherited entry of the same name is dropped, since getenv could otherwise find the old
    // value first.
    for (const std::string& extra : extra_env) replaced |= name_of(*e) == name_of(extra);
    if (!replaced) env_text.emplace_back(*e);
  }
  env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Only the filter is passed as an argument, so other command line flags of this run do not reach
  // the child.
  std::string exe = "/proc/self/exe", filter = "--gtest_filter=" + current_test_name();
  char* argv[] = {exe.data(), filter.data(), nullptr};
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

bool in_fresh_process() {
  // Being static, it keeps the answer between calls; without it, a second call in the same test
  // would start another child.
  static Decided decided;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (decided.test != test || decided.finished_before != tests_finished()) {
    decided = {test, tests_finished(), false};
    decided.here = decide();
  }
  return decided.here;
}

}  // namespace quenlo::test
