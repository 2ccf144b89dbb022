#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "platform/tool_runner.h"

namespace quenlo {
namespace {

// The bundle exports the entry points and nothing of the libraries it links.
TEST(BundleExports, OnlyTheFiveEntryPoints) {
  auto run = system_tool_runner().run(
      {"/usr/bin/nm", {"-D", "--defined-only", QUENLO_MODULE}, "", std::chrono::seconds(30)});
  ASSERT_TRUE(run.has_value()) << run.error();
  ASSERT_TRUE(run->ok()) << run->err;
  std::set<std::string> names;
  std::istringstream lines(run->out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string address, kind, name;
    if (words >> address >> kind >> name) names.insert(name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit",
                                          "bundleEntry", "bundleExit"}));
}

// Hosts unload a module when done with it; our detached threads may still run its code then.
TEST(BundleExports, TheModuleIsNeverUnloaded) {
  auto run = system_tool_runner().run(
      {"/usr/bin/readelf", {"-d", QUENLO_MODULE}, "", std::chrono::seconds(30)});
  ASSERT_TRUE(run.has_value()) << run.error();
  ASSERT_TRUE(run->ok()) << run->err;
  EXPECT_NE(run->out.find("NODELETE"), std::string::npos) << run->out;
}

// A real host's interface types are not our declarations, so a vptr check inside the bundle would
// stop at the first call into a host object: the sanitizer bundle carries the other checks only.
TEST(BundleExports, TheSanitizerBundleCarriesNoVptrCheck) {
  if (!QUENLO_SANITIZER_BUILD) GTEST_SKIP() << "not a sanitizer build";
  auto run = system_tool_runner().run(
      {"/usr/bin/nm", {"-D", "--undefined-only", QUENLO_MODULE}, "", std::chrono::seconds(30)});
  ASSERT_TRUE(run.has_value()) << run.error();
  ASSERT_TRUE(run->ok()) << run->err;
  EXPECT_NE(run->out.find("__ubsan_handle_"), std::string::npos) << "not built with UBSan";
  EXPECT_NE(run->out.find("__asan_"), std::string::npos) << "not built with ASan";
  EXPECT_EQ(run->out.find("__ubsan_handle_dynamic_type_cache_miss"), std::string::npos);
}

TEST(BundleExports, TheModuleSitsInTheLinuxBundleLayout) {
  EXPECT_EQ(std::string(QUENLO_MODULE),
            std::string(QUENLO_BUNDLE) + "/Contents/x86_64-linux/Lyvo Quenlo.so");
}

}  // namespace
}  // namespace quenlo
