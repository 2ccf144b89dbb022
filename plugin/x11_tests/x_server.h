#pragma once
// A virtual X server (Xvfb) for the tests of this program, started once on a display number it
// picks itself, and the command-line tools that act on it as a person would (xdotool).
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace quenlo::test {

// Empty when the server runs (DISPLAY names it); else why no X server could be started.
const std::string& x_server_missing();

// Runs a program found on PATH with the arguments and extra environment, waits up to the time
// for it to end, and answers its exit status (-1 when it couldn't start or was stopped).
int run_program(const std::vector<std::string>& argv,
                const std::map<std::string, std::string>& env = {},
                std::chrono::seconds limit = std::chrono::seconds(60));

// xdotool with the arguments; true when it succeeded.
bool xdotool(const std::vector<std::string>& args);

}  // namespace quenlo::test

// Tests that need the X server skip, saying why, where none could be started.
#define REQUIRE_X_SERVER()                                                   \
  do {                                                                       \
    if (!::quenlo::test::x_server_missing().empty())                         \
      GTEST_SKIP() << "No X server: " << ::quenlo::test::x_server_missing(); \
  } while (0)
