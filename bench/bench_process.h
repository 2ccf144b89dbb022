#pragma once
// Peak memory of a piece of work, measured in a child process of its own so that neither the
// benchmark's earlier work nor its later work counts: the peak resident size that wait4 reports
// for the child and everything it waited for.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace quenlo::bench {

struct ChildRun {
  bool ok = false;      // exited with status 0
  double peak_mib = 0;  // the largest resident size of the child or its own children
};

inline ChildRun wait_child(pid_t pid) {
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return {};
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0,
          static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// Runs work() (returning true on success) in a forked child. Call it while the benchmark holds
// little memory itself: the child starts with the parent's resident pages.
template <class Work>
ChildRun measure_in_child(Work work) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(work() ? 0 : 1);
  return wait_child(pid);
}

// Runs a shell pipeline through /bin/sh (the benchmark's own fixed commands only).
inline ChildRun run_pipeline(const std::string& command) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return wait_child(pid);
}

inline std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace quenlo::bench
