/*
 * Checks that opening an address becomes one run of /usr/bin/open and that failures come back as
 * text. A RecordingToolRunner takes the place of the real launch: a test queues an answer, calls
 * the opener, then reads the recorded runs or the error.
 */
#include "platform/opener.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "recording_tool_runner.h"

using namespace quenlo;

TEST(ToolOpener, RunsOpenWithADoubleDashBeforeTheAddress) {
  RecordingToolRunner runner;
  ToolOpener opener(runner);
  // The leading dash could pass for an option; the double dash ends option parsing, so it stays an
  // address.
  ASSERT_TRUE(opener.open("-https://lyvo.example/terms-of-service").has_value());
  auto runs = runner.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].path, "/usr/bin/open");
  EXPECT_EQ(runs[0].args,
            (std::vector<std::string>{"--", "-https://lyvo.example/terms-of-service"}));
  EXPECT_EQ(runs[0].stdin_text, "");
}

TEST(ToolOpener, FailuresBecomeErrorTexts) {
  RecordingToolRunner runner;
  ToolOpener opener(runner);

  runner.answer(std::unexpected(std::string("No such file or directory")));
  auto not_started = opener.open("https://lyvo.example/");
  ASSERT_FALSE(not_started.has_value());
  EXPECT_EQ(not_started.error(), "couldn't start /usr/bin/open: No such file or directory");

  runner.answer(ToolResult{1, 0, false, {}, "LSOpenURLsWithRole() failed"});
  auto refused = opener.open("https://lyvo.example/");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "/usr/bin/open ended with status 1");

  // The true flag marks a run that didn't finish, and it decides the text ahead of the status -1.
  runner.answer(ToolResult{-1, 9, true, {}, {}});
  auto hung = opener.open("https://lyvo.example/");
  ASSERT_FALSE(hung.has_value());
  EXPECT_EQ(hung.error(), "/usr/bin/open did not finish");
}

TEST(ToolOpener, SystemOpenerFailsWhereTheToolIsMissing) {
  if (std::filesystem::exists("/usr/bin/open")) GTEST_SKIP() << "this machine has /usr/bin/open";
  auto result = system_opener().open("https://lyvo.example/");
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("couldn't start /usr/bin/open"), std::string::npos);
}
