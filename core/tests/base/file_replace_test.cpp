// Replacing a file whole: each write has a temporary of its own, so two writers (threads or
// processes) never mix their bytes, and nothing that stands at a temporary's name is written
// through.
#include "base/file_replace.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <regex>
#include <thread>

#include "base/record_json.h"
#include "base/strict_json.h"
#include "fresh_process.h"
#include "hostile_files.h"
#include "test_files.h"

namespace quenlo {
namespace {
namespace fs = std::filesystem;
using test::TempFolder;

constexpr int SAVES = 200;

// A record big enough that two interleaved writers would show in it; each writer's has a length of
// its own, so a mix of two is seldom even JSON.
std::string record_text(char writer, int round) {
  return "{\"writer\":\"" + std::string(1, writer) + "\",\"round\":" + std::to_string(round) +
         ",\"pad\":\"" + std::string(writer == 'a' ? 48'000 : 40'000, writer) + "\"}";
}

// True when bytes are exactly the record some writer wrote in some round.
bool one_whole_record(const std::string& bytes) {
  auto root = parse_strict_json(bytes);
  if (!root || root->object() == nullptr) return false;
  const JsonObject& members = *root->object();
  std::string writer;
  int64_t round = -1;
  for (const auto& [key, value] : members) {
    if (key == "writer" && value.string() != nullptr) writer = *value.string();
    if (key == "round") round = json_i64(value).value_or(-1);
  }
  return writer.size() == 1 && round >= 0 &&
         bytes == record_text(writer[0], static_cast<int>(round));
}

// Reads path until `stop`, counting reads that are not one writer's whole record.
struct Reader {
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::atomic<int> broken{0};
  std::thread thread;

  explicit Reader(const fs::path& path) {
    thread = std::thread([this, path] {
      while (!stop.load()) {
        std::optional<std::string> bytes = read_whole_file(path);
        ++reads;
        if (!bytes || !one_whole_record(*bytes)) ++broken;
      }
    });
  }
  void finish() {
    stop = true;
    thread.join();
  }
};

TEST(WriteFileReplacing, TwoThreadsSavingOneRecordNeverLeaveItUnreadable) {
  TempFolder dir;
  const fs::path path = dir / "settings.json";
  write_file_replacing(path, record_text('o', 0));
  Reader reader(path);
  auto writer = [&](char who) {
    for (int i = 0; i < SAVES; ++i) write_file_replacing(path, record_text(who, i));
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  a.join();
  b.join();
  reader.finish();
  EXPECT_GT(reader.reads.load(), 0);
  EXPECT_EQ(reader.broken.load(), 0) << "of " << reader.reads.load() << " reads";
  EXPECT_EQ(test::folder_names(dir.path()), std::vector<std::string>{"settings.json"});
}

// The writers are this test again, in two processes of their own, told by the environment.
constexpr const char* WRITER_PATH_VAR = "QUENLO_TEST_RECORD_WRITER_PATH";
constexpr const char* WRITER_NAME_VAR = "QUENLO_TEST_RECORD_WRITER";

TEST(WriteFileReplacing, TwoProcessesSavingOneRecordNeverLeaveItUnreadable) {
  const char* writer_path = std::getenv(WRITER_PATH_VAR);
  const char* writer_name = std::getenv(WRITER_NAME_VAR);
  if (writer_path != nullptr && writer_name != nullptr && writer_name[0] != '\0') {
    for (int i = 0; i < SAVES; ++i)
      write_file_replacing(writer_path, record_text(writer_name[0], i));
    return;
  }
  TempFolder dir;
  const fs::path path = dir / "chats.json";
  write_file_replacing(path, record_text('o', 0));
  Reader reader(path);
  std::vector<pid_t> writers;
  for (const char* who : {"a", "b"}) {
    pid_t pid = test::start_current_test({std::string(WRITER_PATH_VAR) + "=" + path.string(),
                                          std::string(WRITER_NAME_VAR) + "=" + who});
    ASSERT_GT(pid, 0);
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  reader.finish();
  EXPECT_EQ(reader.broken.load(), 0) << "of " << reader.reads.load() << " reads";
  EXPECT_TRUE(one_whole_record(read_whole_file(path).value_or("")));
  EXPECT_EQ(test::folder_names(dir.path()), std::vector<std::string>{"chats.json"});
}

// Older versions wrote through "settings.tmp": whatever stands there now is left alone.
TEST(WriteFileReplacing, NothingAtTheOldTemporaryNameIsWrittenThrough) {
  for (const auto& c : test::hostile_shapes()) {
    TempFolder dir;
    test::make_shape(dir / "settings.tmp", c.shape);
    ASSERT_TRUE(test::returns_within(
        [&] { write_file_replacing(dir / "settings.json", "{\"new\":true}"); }, dir.path()))
        << c.name;
    EXPECT_EQ(test::read_bytes(dir / "settings.json"), "{\"new\":true}") << c.name;
  }
  TempFolder dir;
  test::write_bytes(dir / "elsewhere.txt", "keep me");
  fs::create_symlink(dir / "elsewhere.txt", dir / "settings.tmp");
  write_file_replacing(dir / "settings.json", "{\"new\":true}");
  EXPECT_EQ(test::read_bytes(dir / "elsewhere.txt"), "keep me");
  EXPECT_TRUE(fs::is_symlink(dir / "settings.tmp"));
  EXPECT_EQ(test::read_bytes(dir / "settings.json"), "{\"new\":true}");
}

// The record itself replaced by another shape: the save takes its place by a rename, which
// never opens what stood there; only a folder cannot be replaced, and then nothing is left over.
TEST(WriteFileReplacing, ARecordThatIsNoRegularFileIsReplacedWithoutOpeningIt) {
  for (const auto& c : test::hostile_shapes()) {
    TempFolder dir;
    const fs::path path = dir / "linked-projects.json";
    test::make_shape(path, c.shape);
    std::expected<void, std::string> written;
    ASSERT_TRUE(
        test::returns_within([&] { written = replace_file_whole(path, "[]", 2); }, dir.path()))
        << c.name;
    if (c.shape == test::Shape::Folder) {
      EXPECT_FALSE(written) << c.name;
      EXPECT_TRUE(fs::is_directory(path));
      EXPECT_EQ(test::folder_names(dir.path()), std::vector<std::string>{"linked-projects.json"});
    } else {
      EXPECT_TRUE(written) << c.name << ": " << written.error();
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << c.name;
      EXPECT_EQ(test::read_bytes(path), "[]") << c.name;
    }
  }
}

// Writes cut short by the end of the process (a crash, a host quitting during a save) leave their
// temporaries; the record's next save clears those no live writer can still hold, and nothing
// else.
TEST(WriteFileReplacing, ASaveClearsTheStaleTemporariesOfItsRecordOnly) {
  using namespace std::chrono_literals;
  enum class Kind { File, Folder, Link };
  struct Case {
    const char* name;
    const char* neighbour;  // beside chats.json
    Kind kind;
    std::chrono::minutes age;
    bool removed;
  };
  const Case cases[] = {
      {"a stale temporary", "chats.0123456789abcdef.tmp", Kind::File, 120min, true},
      {"one just past the age", "chats.fedcba9876543210.tmp", Kind::File, 61min, true},
      {"one a writer may still hold", "chats.00112233445566aa.tmp", Kind::File, 59min, false},
      {"one just written", "chats.a0a1a2a3a4a5a6a7.tmp", Kind::File, 0min, false},
      {"another record's", "settings.0123456789abcdef.tmp", Kind::File, 120min, false},
      {"a name of another shape", "chats.notes.tmp", Kind::File, 120min, false},
      {"upper-case digits", "chats.0123456789ABCDEF.tmp", Kind::File, 120min, false},
      {"a folder", "chats.1123456789abcdef.tmp", Kind::Folder, 120min, false},
      {"a link", "chats.2123456789abcdef.tmp", Kind::Link, 120min, false},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    const fs::path neighbour = dir / c.neighbour;
    test::write_bytes(dir / "elsewhere.txt", "keep me");
    if (c.kind == Kind::File) test::write_bytes(neighbour, std::string(4096, 'x'));
    if (c.kind == Kind::Folder) fs::create_directory(neighbour);
    if (c.kind == Kind::Link) fs::create_symlink(dir / "elsewhere.txt", neighbour);
    if (c.kind != Kind::Link)
      fs::last_write_time(neighbour, fs::file_time_type::clock::now() - c.age);
    write_file_replacing(dir / "chats.json", "{\"version\":1,\"chats\":[]}");
    EXPECT_EQ(test::read_bytes(dir / "chats.json"), "{\"version\":1,\"chats\":[]}") << c.name;
    EXPECT_EQ(fs::exists(fs::symlink_status(neighbour)), !c.removed) << c.name;
    EXPECT_EQ(test::read_bytes(dir / "elsewhere.txt"), "keep me") << c.name;
  }
}

// The names of the files created in a folder while body runs.
std::vector<std::string> names_created_during(const fs::path& folder,
                                              const std::function<void()>& body) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return {"<no inotify>"};
  ::inotify_add_watch(fd, folder.c_str(), IN_CREATE);
  body();
  std::vector<std::string> names;
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
    for (char* at = buf; at < buf + n;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      if (event->len > 0) names.emplace_back(event->name);
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(fd);
  return names;
}

TEST(WriteFileReplacing, EachWriteHasATemporaryOfItsOwnThatTheSignOutCanFind) {
  TempFolder dir;
  for (const char* name : {"settings.json", ".session", "device-id"}) {
    std::vector<std::string> created = names_created_during(dir.path(), [&] {
      write_file_replacing(dir / name, "one");
      write_file_replacing(dir / name, "two");
    });
    ASSERT_EQ(created.size(), 2u) << name;
    EXPECT_NE(created[0], created[1]) << name;
    const std::string stem = fs::path(name).replace_extension().string();
    for (const std::string& tmp : created) {
      const std::string prefix = stem + ".";
      ASSERT_TRUE(tmp.starts_with(prefix) && tmp.ends_with(".tmp")) << tmp;
      const std::string middle = tmp.substr(prefix.size(), tmp.size() - prefix.size() - 4);
      EXPECT_TRUE(std::regex_match(middle, std::regex("[0-9a-f]{16}"))) << tmp;
    }
    // What a crash between creating and renaming would leave: found and removed, and only that.
    for (const std::string& tmp : created) test::write_bytes(dir / tmp, "left over");
    test::write_bytes(dir / (stem + ".tmp"), "left over by an older version");
    test::write_bytes(dir / (stem + ".notes.tmp"), "someone else's");
    remove_temporary_siblings(dir / name);
    EXPECT_EQ(test::read_bytes(dir / name), "two");
    for (const std::string& tmp : created) EXPECT_FALSE(fs::exists(dir / tmp)) << tmp;
    EXPECT_FALSE(fs::exists(dir / (stem + ".tmp")));
    EXPECT_TRUE(fs::exists(dir / (stem + ".notes.tmp")));
  }
}

}  // namespace
}  // namespace quenlo
