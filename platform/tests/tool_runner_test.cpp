/*
 * Runs real system programs through system_tool_runner() and checks what comes back. A request
 * gives the program path, arguments, standard input and time limit, in that order. A program that
 * cannot be started gives an error, while a non-zero exit, a time-out or cut output still gives a
 * value, so the tests check has_value() before they read a field.
 */
#include "platform/tool_runner.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace quenlo;
using namespace std::chrono_literals;

TEST(ToolRunner, RunsProgramWithArgvAndCapturesBothStreams) {
  auto r = system_tool_runner().run({"/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, "", 5s});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
  EXPECT_FALSE(r->ok());
}

TEST(ToolRunner, ArgumentsAreNeverInterpretedByAShell) {
  // The semicolon and the $(...) reach echo as plain text.
  auto r = system_tool_runner().run({"/bin/echo", {"a; rm -rf /nonexistent", "$(id)"}, "", 5s});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->ok());
  EXPECT_EQ(r->out, "a; rm -rf /nonexistent $(id)\n");
}

TEST(ToolRunner, FeedsStandardInput) {
  std::string big(1 << 20, 'x');  // larger than a pipe buffer
  // The cat program writes while it is still being fed. Sending the whole input before reading any
  // output would block both sides on full pipes.
  auto r = system_tool_runner().run({"/bin/cat", {}, big, 10s});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->ok());
  EXPECT_EQ(r->out.size(), big.size());
}

TEST(ToolRunner, ChildThatIgnoresInputDoesNotKillTheCaller) {
  std::string big(1 << 20, 'y');
  // The child exits without reading, so the write meets a closed pipe; by default SIGPIPE would
  // then end the test process.
  auto r = system_tool_runner().run({"/bin/true", {}, big, 5s});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_code, 0);
}

TEST(ToolRunner, TimeOutKillsTheChild) {
  auto r = system_tool_runner().run({"/bin/sleep", {"30"}, "", 200ms});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->signal, 9);
  EXPECT_FALSE(r->ok());
}

TEST(ToolRunner, TimeOutHoldsForAChildThatClosesItsOutputAndKeepsRunning) {
  // Both pipes reach end of file at once, so the limit must also cover the wait for exit. The
  // second exec makes sleep the direct child that receives the signal.
  auto r = system_tool_runner().run({"/bin/sh", {"-c", "exec >&- 2>&-; exec sleep 30"}, "", 300ms});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->signal, 9);
}

TEST(ToolRunner, AChildThatWritesWithoutEndIsCutAtTheCapAndKilled) {
  struct Case {
    const char* script;
    bool on_err;
  };
  const Case cases[] = {
      {"exec yes", false}, {"exec yes >&2", true}, {"echo hi; exec yes >&2", true}};
  for (const Case& c : cases) {
    // The long limit lets the cap act first, so timed_out must stay false.
    ToolRun run{"/bin/sh", {"-c", c.script}, "", 60s};
    run.max_output = 100'000;
    auto r = system_tool_runner().run(run);
    ASSERT_TRUE(r.has_value()) << c.script;
    EXPECT_TRUE(r->output_cut) << c.script;
    EXPECT_FALSE(r->timed_out) << c.script;
    EXPECT_EQ(r->signal, 9) << c.script;
    EXPECT_FALSE(r->ok()) << c.script;
    EXPECT_EQ((c.on_err ? r->err : r->out).size(), run.max_output) << c.script;
  }
  // Output of exactly the cap is whole.
  ToolRun exact{"/bin/sh", {"-c", "head -c 4096 /dev/zero"}, "", 10s};
  exact.max_output = 4096;
  auto r = system_tool_runner().run(exact);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->ok());
  EXPECT_FALSE(r->output_cut);
  EXPECT_EQ(r->out.size(), 4096u);
}

TEST(ToolRunner, MissingOrRelativeProgramIsAnError) {
  auto missing = system_tool_runner().run({"/usr/bin/osascript-not-here", {}, "", 1s});
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("No such file"), std::string::npos);
  auto relative = system_tool_runner().run({"sh", {}, "", 1s});
  EXPECT_FALSE(relative.has_value());
}
