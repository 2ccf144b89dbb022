// The demo as scripts/demo runs it: quenlo-host loads the built bundle in a demo scenario,
// drives it, and prints the summary of what the demo shows; the bundle's log is kept apart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "engine/demo.h"
#include "platform/tool_runner.h"
#include "test_support.h"

namespace quenlo {
namespace {

struct DemoSummary : ::testing::Test {
  test::DataFolder data;  // first: set before anything starts a thread

  test::TempDir elsewhere;  // the log copy, outside the data folder
  std::filesystem::path log_copy = elsewhere.path() / "quenlo.log";

  std::optional<test::ScopedEnv> demo;

  std::string run(const char* word) {
    demo.reset();
    demo.emplace(DEMO_VAR, word);
    ToolRun tool{
        QUENLO_HOST_TOOL,
        {QUENLO_BUNDLE, "--demo-summary", "--blocks", "4", "--log-copy", log_copy.string()},
        "",
        std::chrono::milliseconds(60'000)};
    auto result = system_tool_runner().run(tool);
    EXPECT_TRUE(result) << (result ? "" : result.error());
    if (!result) return "";
    EXPECT_TRUE(result->ok()) << result->out << result->err;
    return result->out;
  }
};

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(DemoSummary, FilesShowsTheAccountTheRunsAndTheTakeInTheProject) {
  std::string out = run("files");
  EXPECT_TRUE(has(out, "Lyvo Quenlo demo \u2014 scenario \"files\"")) << out;
  EXPECT_TRUE(has(out, "Lyvo Quenlo 1.0.0 (Fx|Tools), loaded through GetPluginFactory")) << out;
  EXPECT_TRUE(has(out, "Studio Guest (@guest), 2480 credits, studio access: yes")) << out;
  EXPECT_TRUE(has(out, "prepared with Lyvo: studio project \"demo\", 96 BPM, 4/4, 32 beats"))
      << out;
  EXPECT_TRUE(has(out, "chat \"Demo\" of Demo Song: 2 runs")) << out;
  EXPECT_TRUE(
      has(out,
          "Take 1  demo-bass-1   Added   wave 480 pairs, loudest peak 0.888, WAV Audio/Bass - "
          "warm funky bass - Take 1.wav"))
      << out;
  EXPECT_TRUE(has(out, "Take 2  demo-drums-2  Ready   wave 480 pairs")) << out;
  EXPECT_TRUE(has(out, "Status      \"Lyvo\u2019s MIDI is in the project\u2019s MIDI folder"))
      << out;
  EXPECT_TRUE(has(out, "Channel     no take placed")) << out;
  EXPECT_TRUE(has(out, "record files written: none")) << out;
  // The engine was created inside the bundle, which wrote the project and the take's files.
  EXPECT_TRUE(has(out, "the bundle's log: timing: +")) << out;
  std::string log = read_text(log_copy);
  EXPECT_TRUE(has(log, "engine: created (")) << log;
  EXPECT_TRUE(has(log, "plugin: loaded from ")) << log;
  EXPECT_TRUE(std::filesystem::exists(data.path() / "Demo Song" / "Audio" /
                                      "Bass - warm funky bass - Take 1.wav"));
}

TEST_F(DemoSummary, ListenShowsTheChannelTakeAndItsPlayhead) {
  std::string out = run("listen");
  EXPECT_TRUE(has(
      out,
      "take \"Bass \u2014 warm funky bass \u2014 Take 1\" (demo-bass-1, beats 0\u201332), from the "
      "plug-in's saved state"))
      << out;
  EXPECT_TRUE(has(
      out, "playhead at frame 4100 of 10000 (41%), preview playing, play region 0.30\u20130.56"))
      << out;
  EXPECT_FALSE(has(out, "differs from the demo's preset")) << out;
}

TEST_F(DemoSummary, SigninShowsNobodySignedInAndNoRuns) {
  std::string out = run("signin");
  EXPECT_TRUE(has(out, "Signed in   no one")) << out;
  EXPECT_TRUE(has(out, "not prepared with Lyvo yet")) << out;
  EXPECT_TRUE(has(out, "chat \"Demo\" of Demo Song: 0 runs")) << out;
}

TEST(DemoSummaryUse, WithoutTheDemoVariablesItRefusesToRun) {
  ::unsetenv(DEMO_VAR);
  ToolRun tool{
      QUENLO_HOST_TOOL, {QUENLO_BUNDLE, "--demo-summary"}, "", std::chrono::milliseconds(60'000)};
  auto result = system_tool_runner().run(tool);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->ok());
  EXPECT_TRUE(has(result->err, "Set LYVO_QUENLO_DEMO and LYVO_CUBASE_QUENLO_DATA to run the demo."))
      << result->err;
}

}  // namespace
}  // namespace quenlo
