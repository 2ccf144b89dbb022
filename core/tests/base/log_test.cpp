#include "base/log.h"

#include <gtest/gtest.h>

#include "test_files.h"

namespace quenlo {
namespace {
using namespace std::chrono_literals;

TEST(HomeDir, HomeWinsWhenSetAndNotEmpty) {
  EXPECT_EQ(home_dir(MapEnv{{"HOME", "/Users/ada"}}), "/Users/ada");
  // An empty HOME counts as unset: the account's home, which is never the empty text.
  auto fallback = home_dir(MapEnv{{"HOME", ""}});
  EXPECT_TRUE(!fallback || !fallback->empty());
}

TEST(TimingLines, GoIntoTheGivenDataFolder) {
  test::TempFolder dir;
  log_timed_step_in(dir.path(), "engine: settings read", 6'250us);
  log_timing_mark_in(dir.path(), "plugin: instantiated");
  std::string log = test::read_bytes(dir / "quenlo.log").value_or("");
  EXPECT_NE(log.find(" ms engine: settings read took 6.2 ms [background]\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find(" ms plugin: instantiated [background]\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace quenlo
