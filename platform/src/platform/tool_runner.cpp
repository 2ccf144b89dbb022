/*
 * Runs one child process to its end: three pipes are wired to its standard streams, the input text
 * goes in while both outputs are collected, and the child is then reaped. One deadline, set just
 * after the spawn, bounds both the pumping and the reaping, so time spent on output is taken from
 * the wait for the exit. When either step gives up, the child is killed and waited for. The runner
 * object keeps no state between runs.
 */
#include "platform/tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace quenlo {
namespace {

// An end set to -1 counts as closed, so closing twice does nothing and the destructor cleans up on
// early returns without touching a descriptor number that has since been reused.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() { close_both(); }
  // Close-on-exec keeps the parent's ends out of the child. If the child held the write end of its
  // own input, it would never see that input end.
  bool open() { return pipe2(fd, O_CLOEXEC) == 0; }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
  void close_both() {
    close_end(0);
    close_end(1);
  }
};

std::string errno_text(int err) {
  return std::string(std::strerror(err));
}

using Deadline = std::chrono::steady_clock::time_point;

// Feeds stdin and drains stdout/stderr together so a chatty child never blocks on a full pipe.
bool pump(Pipe& in, Pipe& out, Pipe& err, const ToolRun& run, Deadline deadline,
          ToolResult& result) {
  using namespace std::chrono;
  size_t written = 0;
  // Without text the child sees end of input at once. With text the pipe must not block: POLLOUT
  // promises only some room, and a blocking write of the rest could stall while the child waits
  // for its output to be drained.
  if (run.stdin_text.empty())
    in.close_end(1);
  else
    fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
  std::array<char, 4096> buf{};
  while (out.fd[0] >= 0 || err.fd[0] >= 0) {
    std::array<pollfd, 3> fds{};
    nfds_t n = 0;
    if (out.fd[0] >= 0) fds[n++] = {out.fd[0], POLLIN, 0};
    if (err.fd[0] >= 0) fds[n++] = {err.fd[0], POLLIN, 0};
    if (in.fd[1] >= 0) fds[n++] = {in.fd[1], POLLOUT, 0};
    // Cut to whole milliseconds, so less than one millisecond left already counts as the time
    // being up.
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) return false;
    int ready = ::poll(fds.data(), n, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return false;
    for (nfds_t i = 0; i < n && ready > 0; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.fd[1]) {
        ssize_t w =
            ::write(in.fd[1], run.stdin_text.data() + written, run.stdin_text.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 && errno != EAGAIN && errno != EINTR) in.close_end(1);
        if (written >= run.stdin_text.size()) in.close_end(1);
        continue;
      }
      Pipe& p = fds[i].fd == out.fd[0] ? out : err;
      std::string& sink = &p == &out ? result.out : result.err;
      ssize_t r = ::read(p.fd[0], buf.data(), buf.size());
      if (r > 0) {
        const size_t got = static_cast<size_t>(r);
        // The min keeps the subtraction from wrapping. With a limit of 10, 8 bytes stored and 5
        // read, room is 2: two bytes are kept and the run is cut. Reaching exactly 10 is not a
        // cut.
        const size_t room = run.max_output - std::min(run.max_output, sink.size());
        // A runaway child would otherwise grow the caller's memory until the time-out.
        if (got > room) {
          sink.append(buf.data(), room);
          result.output_cut = true;
          return false;
        }
        sink.append(buf.data(), got);
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        p.close_end(0);
      }
    }
  }
  in.close_end(1);
  return true;
}

// Reaps the child once it has ended, or false at the deadline. A child may close its output and
// go on running, so the end of its output is not the end of the child.
bool reaped_by(pid_t pid, Deadline deadline, int& status) {
  using namespace std::chrono;
  auto pause = milliseconds(1);
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return true;
    if (got < 0 && errno != EINTR) return true;  // nothing left to wait for
    const auto now = steady_clock::now();
    if (now >= deadline) return false;
    // The pause doubles from 1 ms up to 50 ms, and the last one is shortened so that it ends at
    // the deadline.
    std::this_thread::sleep_for(std::min<steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, milliseconds(50));
  }
}

class PosixToolRunner final : public ToolRunner {
 public:
  std::expected<ToolResult, std::string> run(const ToolRun& run) override {
    if (run.path.empty() || run.path.front() != '/')
      return std::unexpected("tool path must be absolute: " + run.path);
    Pipe in, out, err;
    if (!in.open() || !out.open() || !err.open()) return std::unexpected(errno_text(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);

    std::vector<std::string> argv_strings{run.path};
    argv_strings.insert(argv_strings.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv;
    // These pointers reach into argv_strings, which must not change again before the spawn.
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn returns its error code rather than setting errno, so the message is built from
    // rc.
    int rc = posix_spawn(&pid, run.path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::unexpected(errno_text(rc));
    // The parent has to drop its copies of the child's ends: while it held a write end of an
    // output pipe, reading that pipe would never report the end.
    in.close_end(0);
    out.close_end(1);
    err.close_end(1);

    ToolResult result;
    // A child that stops reading its input must not kill the host with SIGPIPE. Blocking it for
    // this thread only (and swallowing a pending one) leaves the host's own handlers alone.
    sigset_t pipe_set, old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    const Deadline deadline = std::chrono::steady_clock::now() + run.timeout;
    bool finished = pump(in, out, err, run, deadline, result);
    in.close_end(1);
    timespec zero{};
    while (sigtimedwait(&pipe_set, nullptr, &zero) == SIGPIPE) {
    }
    // The old mask comes back only after the loop above, since a SIGPIPE still pending would be
    // delivered as soon as it is unblocked.
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    int status = 0;
    // If pump gave up, reaped_by is not called, so the child is still unreaped and its pid still
    // names it for the kill.
    if (!finished || !reaped_by(pid, deadline, status)) {
      ::kill(pid, SIGKILL);
      result.timed_out = !result.output_cut;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (WIFEXITED(status) && !result.timed_out) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
  }
};

}  // namespace

ToolRunner& system_tool_runner() {
  static auto* runner = new PosixToolRunner();
  return *runner;
}

}  // namespace quenlo
