/*
 * Checks where the data folder is found, how log and timing lines are written, and how a record
 * file is replaced or left alone when a write fails. Tests that log work in a temporary folder,
 * reached through a MapEnv or passed directly, and then read quenlo.log back, often through
 * lines_of and message_of. The timing clock, its start instant and the main thread's id belong to
 * the whole process, so the tests that change them hold a ScopedLogClock. Changes that cannot be
 * undone in the process, such as dropping root or lowering a limit, happen in a forked child,
 * judged by its exit status and the files it leaves.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "base/file_replace.h"
#include "base/log.h"
#include "fake_clock.h"
#include "map_env.h"
#include "temp_dir.h"

using namespace quenlo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The newline that ends the last line adds no empty entry, so the size is the number of lines
// written. A message with a newline inside it counts as two.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The message part of a log line, after "YYYY-MM-DD HH:MM:SS.mmm ".
std::string message_of(const std::string& line) {
  // The stamp is 10 characters of date, a space, 12 of time and a space: 24. A line with nothing
  // after that gives an empty string.
  return line.size() > 24 ? line.substr(24) : "";
}

}  // namespace

TEST(DataDir, VariableNamesTheFolderAndMissingParentsAreCreated) {
  test::TempDir tmp;
  fs::path want = tmp / "a/b/c";
  // HOME names a folder that does not exist, so the result can only have come from the variable.
  MapEnv env{{DATA_DIR_VAR, want.string()}, {"HOME", "/nonexistent-home"}};
  EXPECT_EQ(data_dir(env), want);
  EXPECT_TRUE(fs::is_directory(want));
}

TEST(DataDir, EmptyVariableMeansTheWorkingFolder) {
  test::TempDir tmp;
  auto old = fs::current_path();
  // The empty path resolves against the working folder, which the whole process shares. It is put
  // back before the log is read, and nothing between the two changes can leave the test early.
  fs::current_path(tmp.path());
  MapEnv env{{DATA_DIR_VAR, ""}};
  EXPECT_EQ(data_dir(env), fs::path());
  log_line(env, "engine: hello");
  fs::current_path(old);
  auto lines = lines_of(test::read_file(tmp / "quenlo.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(message_of(lines[0]), "engine: hello");
}

// The order is HOME, then the account's home, then TMPDIR, with an empty HOME counting as unset.
// The account's home is passed in, so no case depends on the machine's own user. Under TMPDIR the
// folder sits directly, without the Library part.
TEST(DataDir, HomeFallbacks) {
  test::TempDir tmp;
  const std::string home = (tmp / "home").string();
  const std::string account = (tmp / "account").string();
  const std::string tmpdir = (tmp / "t").string();
  struct Case {
    MapEnv env;
    std::optional<std::string> account_home;
    fs::path want;
  };
  const fs::path lib = fs::path("Library") / "Application Support" / "Lyvo Cubase Quenlo";
  std::vector<Case> cases = {
      {MapEnv{{"HOME", home}}, account, fs::path(home) / lib},
      {MapEnv{{"HOME", ""}}, account, fs::path(account) / lib},
      {MapEnv{}, account, fs::path(account) / lib},
      {MapEnv{{"TMPDIR", tmpdir}}, std::nullopt, fs::path(tmpdir) / "Lyvo Cubase Quenlo"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(data_dir_with_account_home(c.env, c.account_home), c.want);
    EXPECT_TRUE(fs::is_directory(c.want)) << c.want;
  }
}

TEST(Log, LineHasLocalTimeStampAndMessageAsItStands) {
  test::TempDir tmp;
  MapEnv env{{DATA_DIR_VAR, tmp.path().string()}};
  log_line(env, "export: first\nsecond");
  auto text = test::read_file(tmp / "quenlo.log");
  // regex_match must cover the whole file, so this also shows that there is one stamp, that the
  // inner newline is kept, and that one newline is added at the end.
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} export: first\nsecond\n)")))
      << text;
}

TEST(Log, TimeStampFormat) {
  ::setenv("TZ", "UTC", 1);
  // Makes the C library take up the new TZ, so the expected hours do not depend on the machine's
  // zone.
  tzset();
  WallTime t{std::chrono::seconds(1'765'788'612) + 345ms};
  EXPECT_EQ(local_time_stamp(t), "2025-12-15 08:50:12.345");
  // Milliseconds are padded to three digits: 7 ms is written as .007.
  EXPECT_EQ(local_time_stamp(t - 345ms + 7ms), "2025-12-15 08:50:12.007");
}

TEST(Log, UnwritableFolderDropsTheLineQuietly) {
  test::TempDir tmp;
  test::write_file(tmp / "blocker", "a file where the folder should be");
  // The parent of the wanted folder is a regular file, so the folder cannot be created. Both log
  // calls must still return normally and leave that file unchanged.
  MapEnv env{{DATA_DIR_VAR, (tmp / "blocker" / "data").string()}};
  log_line(env, "engine: nowhere to go");
  log_timing_mark(env, "engine: still fine");
  EXPECT_EQ(test::read_file(tmp / "blocker"), "a file where the folder should be");
}

TEST(Log, TimingLinesCountFromTheFirstAndNameTheThread) {
  test::TempDir tmp;
  MapEnv env{{DATA_DIR_VAR, tmp.path().string()}};
  FakeClock clock;
  // Its own start instant and clock, handed back at the end: other tests in this process have
  // written timing lines before, and will after.
  ScopedLogClock timing(clock);
  // A default thread id belongs to no running thread, so every timing line is marked background
  // until a real id is set.
  set_main_thread(std::thread::id());  // this thread is not the host's main thread

  log_timed_step(env, "engine: read settings.json", 0ns);  // first timing line fixes the start
  clock.advance(812ms);
  log_timed_step(env, "engine: read chats.json", 3240us);
  // Joined at once, so this line is in the log before the clock moves again and the order of the
  // four lines is fixed.
  std::thread([&env] { log_timing_mark(env, "editor: first frame"); }).join();
  set_main_thread(std::this_thread::get_id());
  // The clock now stands at 812 + 1.5 = 813.5 ms after the start; the mark shows +813, so the part
  // below a millisecond is cut off.
  clock.advance(1500us);
  log_timing_mark(env, "plugin: instantiated");
  set_main_thread(std::thread::id());  // no later test runs on a "window thread" by accident

  auto lines = lines_of(test::read_file(tmp / "quenlo.log"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(message_of(lines[0]),
            "timing: +0 ms engine: read settings.json took 0.0 ms [background]");
  EXPECT_EQ(message_of(lines[1]),
            "timing: +812 ms engine: read chats.json took 3.2 ms [background]");
  EXPECT_EQ(message_of(lines[2]), "timing: +812 ms editor: first frame [background]");
  EXPECT_EQ(message_of(lines[3]), "timing: +813 ms plugin: instantiated [window thread]");
}

TEST(Log, AScopedClockHandsBackTheProcessClockStartAndMainThread) {
  test::TempDir tmp;
  {
    FakeClock clock;
    // 365 days after the epoch is midnight UTC on 1 January 1971; in a zone west of UTC the local
    // date is still 31 December 1970, which is why two dates are accepted below.
    clock.set_wall(WallTime(std::chrono::hours(24 * 365)));  // 1971
    // Declared after the clock, so it is destroyed first and lets go of the clock while that still
    // exists.
    ScopedLogClock timing(clock);
    set_main_thread(std::this_thread::get_id());
    log_timing_mark_in(tmp.path(), "inside");
  }
  // The fake clock is gone: what follows must read the process's clock, or it reads freed memory.
  log_timing_mark_in(tmp.path(), "outside");
  auto lines = lines_of(test::read_file(tmp / "quenlo.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("1971-01-01") || lines[0].starts_with("1970-12-31")) << lines[0];
  EXPECT_EQ(message_of(lines[0]), "timing: +0 ms inside [window thread]");
  EXPECT_FALSE(lines[1].starts_with("197")) << lines[1];
  // This same thread was the window thread inside the block; background here shows that the main
  // thread's id was handed back too.
  EXPECT_TRUE(message_of(lines[1]).ends_with(" ms outside [background]")) << lines[1];
}

// 1.25 ms lies halfway and comes out as 1.2, the even digit, while 1.26 goes up to 1.3. A negative
// duration is shown as 0.0.
TEST(Log, TimedStepRoundsToOneDecimal) {
  EXPECT_EQ(timed_step_text(5, "x", 1250us, "background"),
            "timing: +5 ms x took 1.2 ms [background]");
  EXPECT_EQ(timed_step_text(5, "x", 1260us, "background"),
            "timing: +5 ms x took 1.3 ms [background]");
  EXPECT_EQ(timed_step_text(5, "x", -3ms, "background"),
            "timing: +5 ms x took 0.0 ms [background]");
  EXPECT_EQ(timing_mark_text(0, "y", "window thread"), "timing: +0 ms y [window thread]");
}

// Eight threads write 100 lines each. The count of 800 catches lost or split lines, and the
// pattern, with exactly 300 q's after one stamp and tag, catches lines mixed into each other.
TEST(Log, ConcurrentLinesStayWhole) {
  test::TempDir tmp;
  MapEnv env{{DATA_DIR_VAR, tmp.path().string()}};
  const std::string body(300, 'q');
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) log_line(env, "t" + std::to_string(t) + " " + body);
    });
  for (auto& th : threads) th.join();
  auto lines = lines_of(test::read_file(tmp / "quenlo.log"));
  ASSERT_EQ(lines.size(), 800u);
  std::regex whole(R"(\S+ \S+ t[0-7] q{300})");
  for (auto& line : lines) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

TEST(WriteFileReplacing, ReplacesWholeAndLeavesAPrivateFileAndNoTmp) {
  test::TempDir tmp;
  auto path = tmp / "settings.json";
  test::write_file(path, "old");
  fs::permissions(path, fs::perms(0644));
  // Left by an older version's interrupted write: not ours to write through, so it stays.
  test::write_file(tmp / "settings.tmp", "left over from an interrupted write, much longer");
  // Anyone may write to this file, so its permissions are not what keeps it unchanged.
  fs::permissions(tmp / "settings.tmp", fs::perms(0666));
  write_file_replacing(path, "{\n  \"new\": true\n}");
  EXPECT_EQ(test::read_file(path), "{\n  \"new\": true\n}");
  // The old record was 0644: the new one does not take over the mode of the file it replaces.
  EXPECT_EQ(test::file_mode(path), 0600u);
  EXPECT_EQ(test::read_file(tmp / "settings.tmp"),
            "left over from an interrupted write, much longer");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tmp.path()))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified, so the names are sorted before comparing. The full list also
  // shows any temporary, whatever its name.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"settings.json", "settings.tmp"}));
}

TEST(WriteFileReplacing, AFailedRenameKeepsTheOldFileAndLeavesNoTemporary) {
  test::TempDir tmp;
  // A folder in the record's place cannot be replaced by a file.
  for (std::string name : {"linked-projects.json", ".session", "device-id"}) {
    // The three names differ in shape: one with an extension, one that starts with a dot, and one
    // with neither.
    fs::create_directory(tmp / name);
    test::write_file(tmp / name / "inside", "old");
    write_file_replacing(tmp / name, "new");
    EXPECT_EQ(test::read_file(tmp / name / "inside"), "old") << name;
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tmp.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".session", "device-id", "linked-projects.json"}));
}

TEST(WriteFileReplacing, MissingFolderWritesNothing) {
  test::TempDir tmp;
  write_file_replacing(tmp / "missing" / "chats.json", "x");
  // The writer does not create a missing parent folder.
  EXPECT_FALSE(fs::exists(tmp / "missing"));
}

// Root ignores permission bits, so as root the body runs in a child that gives up its rights
// (to the "nobody" account) before it touches the folder.
void run_unprivileged(const fs::path& owned_tree, const std::function<void()>& body) {
  // Without root the permission bits already apply, so the body runs in this process.
  if (::geteuid() != 0) {
    body();
    return;
  }
  constexpr uid_t NOBODY = 65534;
  // lchown changes a link itself and not its target. The child must own the tree, so that the
  // owner's permission bits set by the test are the ones that apply to it.
  for (auto& entry : fs::recursive_directory_iterator(owned_tree))
    ASSERT_EQ(::lchown(entry.path().c_str(), NOBODY, NOBODY), 0);
  ASSERT_EQ(::chown(owned_tree.c_str(), NOBODY, NOBODY), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The user id goes last: once it is given up, the process may no longer change its groups.
    // Exit code 2 makes the parent's status check fail.
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) _exit(2);
    // A failed expectation in the child marks only the child's copy of the test state, so callers
    // check the files afterwards from the parent.
    body();
    // Ends the child here, so it neither returns into the rest of the test nor runs the exit
    // handlers copied from the parent.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(WriteFileReplacing, ReadOnlyFolderKeepsTheOldRecordAndDropsLogLines) {
  test::TempDir tmp;
  const fs::path dir = tmp / "data";
  fs::create_directory(dir);
  test::write_file(dir / "settings.json", "old");
  // The owner may list and enter the folder but not create, rename or remove anything in it.
  fs::permissions(dir, fs::perms(0500));
  run_unprivileged(tmp.path(), [&] {
    write_file_replacing(dir / "settings.json", "new");
    log_line_in(dir, "engine: nowhere to go");
  });
  // Write permission is needed again for the folder's contents to be deleted.
  fs::permissions(dir, fs::perms(0700));
  EXPECT_EQ(test::read_file(dir / "settings.json"), "old");
  EXPECT_FALSE(fs::exists(dir / "settings.tmp"));
  EXPECT_FALSE(fs::exists(dir / "quenlo.log"));
}

// A host started under a file-size limit: a log or record that would pass it is left as it is,
// instead of the write's signal ending the host.
TEST(WriteFileReplacing, AFileSizeLimitDropsTheWriteInsteadOfEndingTheProcess) {
  test::TempDir tmp;
  const fs::path dir = tmp / "data";
  fs::create_directory(dir);
  const std::string log(8192, 'x');
  test::write_file(dir / "quenlo.log", log);
  test::write_file(dir / "chats.json", "old");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Both the soft and the hard limit are 4096 bytes, and only for the child. The log already has
    // 8192, so no append fits; the 5000-byte record would pass the limit partway, while the 2-byte
    // one fits.
    rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    log_line_in(dir, "engine: past the limit");
    write_file_replacing(dir / "chats.json", std::string(5000, 'y'));
    write_file_replacing(dir / "settings.json", "{}");  // within it: written
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // If the limit's signal had ended the child, WIFEXITED would be false.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(test::read_file(dir / "quenlo.log"), log);
  EXPECT_EQ(test::read_file(dir / "chats.json"), "old");
  EXPECT_EQ(test::read_file(dir / "settings.json"), "{}");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // No temporary is left from the write of chats.json that failed.
  EXPECT_EQ(names, (std::vector<std::string>{"chats.json", "quenlo.log", "settings.json"}));
}

// The result is false on success and true when there is an error to report, as for the missing
// file. Starting from 0755 shows that the owner's execute bit goes as well.
TEST(RestrictFileToOwner, SetsExactly0600OrReportsTheError) {
  test::TempDir tmp;
  test::write_file(tmp / "f", "x");
  fs::permissions(tmp / "f", fs::perms(0755));
  EXPECT_FALSE(restrict_file_to_owner(tmp / "f"));
  EXPECT_EQ(test::file_mode(tmp / "f"), 0600u);
  EXPECT_TRUE(restrict_file_to_owner(tmp / "nope"));
}
