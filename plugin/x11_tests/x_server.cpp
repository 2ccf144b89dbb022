/*
 * Starts one Xvfb process before the tests and stops it after them, and runs command-line programs
 * under a time limit. The global test environment spawns the server, reads its display number from
 * a pipe and puts it into DISPLAY, which programs spawned later take over from environ. The
 * outcome is kept as a text that is cleared only once DISPLAY is set, so a test finds either a
 * server or a reason to skip.
 */
#include "x_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace quenlo::test {
namespace {

// Starts out non-empty and also stays as the reason when SetUp can't make its pipe.
std::string g_missing = "the X server wasn't started";
// TearDown signals this only when it is above 0: kill with -1 would reach every process the user
// may signal.
pid_t g_server = -1;

// Spawns a program with the environment plus extras; -1 when it couldn't start.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const posix_spawn_file_actions_t* actions) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    // A variable given in env replaces the inherited one; its old entry is dropped here so the two
    // don't both reach the program.
    if (!env.contains(name)) env_strings.push_back(entry);
  }
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Takes pointers into env_strings, which must be complete by now: a later push_back could move
  // the strings.
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), envp.data()) != 0) return -1;
  return pid;
}

// Reads the display number Xvfb writes once it listens; empty after 10 s.
std::string read_display(int fd) {
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // The short wait lets the deadline be checked about ten times a second while Xvfb is silent.
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[32];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  // Digits without the newline may be only part of the number, so they count as no answer.
  if (text.find('\n') == std::string::npos) return {};
  return text.substr(0, text.find('\n'));
}

class XServer : public ::testing::Environment {
 public:
  void SetUp() override {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return;
    // The write end keeps its number in Xvfb; the read end stays here.
    fcntl(pipe_fds[0], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    g_server = spawn({"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0",
                      "1600x1400x24", "-nolisten", "tcp"},
                     {}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy open, read_display would never see end of file if Xvfb exited early, and
    // would wait its full 10 s.
    close(pipe_fds[1]);
    if (g_server < 0) {
      close(pipe_fds[0]);
      g_missing = "Xvfb couldn't be started (is the xvfb package installed?)";
      return;
    }
    std::string display = read_display(pipe_fds[0]);
    close(pipe_fds[0]);
    if (display.empty()) {
      g_missing = "Xvfb didn't report a display within 10 s";
      return;
    }
    setenv("DISPLAY", (":" + display).c_str(), 1);
    g_missing.clear();
  }
  void TearDown() override {
    if (g_server > 0) {
      kill(g_server, SIGTERM);
      // Reaps the server, so it has ended before the test program does.
      waitpid(g_server, nullptr, 0);
    }
  }
};

// GoogleTest owns the environment and deletes it. Registering it from a static's initializer puts
// it in place before main runs.
[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new XServer());

}  // namespace

const std::string& x_server_missing() {
  return g_missing;
}

int run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                std::chrono::seconds limit) {
  pid_t pid = spawn(argv, env, nullptr);
  if (pid < 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    // A program ended by a signal has no exit status and gives -1, which no real status (0 to 255)
    // can equal.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, {}, std::chrono::seconds(10)) == 0;
}

}  // namespace quenlo::test
