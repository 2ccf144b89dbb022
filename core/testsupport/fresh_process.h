#pragma once
// Tests of what happens once per process (the process's engine, hook slots, the log header, the
// warm-up) hold only for the first test of a process. CTest runs each test alone; when a binary
// runs all its tests in one process, such a test runs itself again in a new process of this
// binary that runs only it.
namespace quenlo::test {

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
