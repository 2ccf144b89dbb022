/*
 * Starts one headless Chromium per opened address and ends them all in the destructor. Each
 * successful open adds a pid to started_, which is both the list of processes to end and the
 * source of the next profile number. open returns once the process has been spawned, not when the
 * page has loaded, so callers must wait for the effect of the visit themselves.
 */
#include "chromium_browser.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace quenlo::test {
namespace {

// Ends one process this object started: asked first, then made to.
void end_process(pid_t pid) {
  ::kill(pid, SIGTERM);
  // Up to 100 waits of 50 ms give the process about 5 s to exit; waitpid also reaps it.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

bool ChromiumBrowser::installed() {
  return ::access(CHROMIUM_PATH, X_OK) == 0;
}

ChromiumBrowser::~ChromiumBrowser() {
  for (pid_t pid : started_) end_process(pid);
}

std::expected<void, std::string> ChromiumBrowser::open(const std::string& address) {
  std::lock_guard lock(mutex_);
  // A profile already in use would make Chromium pass the address to the running process and exit,
  // leaving a useless pid here.
  std::filesystem::path profile = profiles_ / ("profile-" + std::to_string(started_.size()));
  std::filesystem::create_directories(profile);
  // The flags this machine's headless Chromium needs; the fake service's certificate is made by
  // a test CA that Chromium does not know.
  std::vector<std::string> args = {CHROMIUM_PATH,
                                   "--headless",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--ignore-certificate-errors",
                                   "--user-data-dir=" + profile.string(),
                                   address};
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must stay unchanged until posix_spawn
  // returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, CHROMIUM_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  started_.push_back(pid);
  return {};
}

}  // namespace quenlo::test
