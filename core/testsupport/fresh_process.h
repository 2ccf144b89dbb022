#pragma once
// Tests of what happens once per process (the process's engine, hook slots, the log header, the
// warm-up) hold only for the first test of a process. CTest runs each test alone; when a binary
// runs all its tests in one process, such a test runs itself again in a new process of this
// binary that runs only it.
#include <sys/types.h>

#include <string>
#include <vector>

namespace quenlo::test {

// Starts this test binary again to run only the current test, with extra_env ("NAME=value"
// entries) added to its environment and its output going to out_fd (nowhere when -1). The new
// process's id, or -1.
pid_t start_current_test(const std::vector<std::string>& extra_env, int out_fd = -1);

// True when the test should go on in this process: it is the only test this process runs, or this
// is the new process made for it. Otherwise runs the current test alone in a new process of this
// binary, reports a failure there as a failure here (with its output), and returns false. Asked
// again during the same test (from a fixture's SetUp, then from the body), it answers the same
// without starting another process.
bool in_fresh_process();

}  // namespace quenlo::test

// The first statement of a test that needs a process of its own.
#define QUENLO_TEST_IN_FRESH_PROCESS()               \
  do {                                               \
    if (!::quenlo::test::in_fresh_process()) return; \
  } while (false)
