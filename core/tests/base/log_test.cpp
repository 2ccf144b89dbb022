#include "base/log.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "hostile_files.h"
#include "map_env.h"
#include "test_files.h"

namespace quenlo {
namespace {
using namespace std::chrono_literals;

// The home folder of this process's account as the user database gives it, read here on its own.
std::optional<std::string> account_home() {
  std::vector<char> buf(65536);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0')
    return std::nullopt;
  return std::string(found->pw_dir);
}

TEST(HomeDir, HomeWinsWhenSetAndNotEmpty) {
  EXPECT_EQ(home_dir(MapEnv{{"HOME", "/Users/ada"}}), "/Users/ada");
  // An empty HOME counts as unset: both give the account's home.
  const std::optional<std::string> account = account_home();
  ASSERT_TRUE(account.has_value()) << "this machine's account has no home folder";
  EXPECT_NE(*account, "/Users/ada");
  EXPECT_EQ(home_dir(MapEnv{{"HOME", ""}}), account);
  EXPECT_EQ(home_dir(MapEnv{}), account);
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

// A pipe in the log's place would stop every thread that logs until a reader came.
TEST(Log, ALogThatIsNoRegularFileDropsTheLineWithoutWaiting) {
  for (const auto& c : test::hostile_shapes()) {
    test::TempFolder dir;
    test::make_shape(dir / "quenlo.log", c.shape);
    ASSERT_TRUE(test::returns_within(
        [&] {
          log_line_in(dir.path(), "engine: nowhere to go");
          log_timing_mark_in(dir.path(), "engine: still nowhere");
        },
        dir.path()))
        << c.name;
  }
}

}  // namespace
}  // namespace quenlo
