#include "jobs/project_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "temp_dir.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;

Bytes some_bytes(size_t n) {
  return Bytes(n, 0x5A);
}

ReserveName take_names(const std::string& file_name) {
  return [file_name](const fs::path& folder) { return reserve_take_path(folder, file_name); };
}

TEST(WriteNewProjectFile, MakesTheFolderAndWritesUnderAFreshName) {
  test::TempDir dir;
  fs::path audio = dir.path() / "Song" / "Audio";
  auto first = write_new_project_file(audio, "Audio", take_names("Bass.wav"), some_bytes(10));
  auto second = write_new_project_file(audio, "Audio", take_names("Bass.wav"), some_bytes(12));
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(*first, audio / "Bass.wav");
  EXPECT_EQ(*second, audio / "Bass (2).wav");
  EXPECT_EQ(fs::file_size(*first), 10u);  // the first file is not overwritten
  EXPECT_EQ(fs::file_size(*second), 12u);
}

TEST(WriteNewProjectFile, FolderThatCannotBeMadeNamesTheFolderKind) {
  test::TempDir dir;
  test::write_file(dir.path() / "Song", "not a folder");
  auto midi = write_new_project_file(dir.path() / "Song" / "MIDI", "MIDI", take_names("x.wav"),
                                     some_bytes(1));
  ASSERT_FALSE(midi.has_value());
  EXPECT_EQ(midi.error(), "Couldn't open the project's MIDI folder: Not a directory");
  auto audio = write_new_project_file(dir.path() / "Song" / "Audio", "Audio", take_names("x.wav"),
                                      some_bytes(1));
  ASSERT_FALSE(audio.has_value());
  EXPECT_EQ(audio.error(), "Couldn't open the project's Audio folder: Not a directory");
}

TEST(WriteNewProjectFile, FailedWriteLeavesNoFileUnderTheReservedName) {
  test::TempDir dir;
  fs::path audio = dir.path() / "Audio";
  fs::create_directories(audio);
  test::write_file(audio / "Bass.wav", "an earlier take");
  // Files may grow to 64 bytes only: the write of 4 KiB fails part way, with its own text.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto written = write_new_project_file(audio, "Audio", take_names("Bass.wav"), some_bytes(4096));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "File too large");
  EXPECT_FALSE(fs::exists(audio / "Bass (2).wav"));
  EXPECT_EQ(test::read_file(audio / "Bass.wav"), "an earlier take");  // not someone else's file
}

// A reservation that failed for a passing reason (too many open files, a network volume's
// hiccup) hands back a name it did not create; a file that is there by then stays as it was.
TEST(WriteNewProjectFile, ANameThatWasNotReservedIsNeverWrittenOver) {
  test::TempDir dir;
  fs::path audio = dir.path() / "Audio";
  fs::create_directories(audio);
  test::write_file(audio / "Bass.wav", "the user's own take");
  ReserveName not_reserved = [](const fs::path& folder) {
    return ReservedPath{folder / "Bass.wav", false};
  };
  auto written = write_new_project_file(audio, "Audio", not_reserved, some_bytes(4));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "File exists");
  EXPECT_EQ(test::read_file(audio / "Bass.wav"), "the user's own take");
  // Once the cause has passed, the same name is created and written.
  ReserveName free_name = [](const fs::path& folder) {
    return ReservedPath{folder / "Bass (2).wav", false};
  };
  written = write_new_project_file(audio, "Audio", free_name, some_bytes(4));
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(test::read_file(*written), "ZZZZ");
}

// The reserved name taken over by a link before the write (the folder is the user's): the take
// goes nowhere and the file the link names stays as it was.
TEST(WriteNewProjectFile, AReservedNameTurnedIntoALinkIsNotWrittenThrough) {
  test::TempDir dir;
  fs::path audio = dir.path() / "Audio";
  test::write_file(dir.path() / "mine.wav", "the user's own file");
  ReserveName swapped = [&](const fs::path& folder) {
    ReservedPath reserved = reserve_take_path(folder, "Bass.wav");
    fs::remove(reserved.path);
    fs::create_symlink(dir.path() / "mine.wav", reserved.path);
    return reserved;
  };
  auto written = write_new_project_file(audio, "Audio", swapped, some_bytes(4));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "it is not a regular file");
  EXPECT_EQ(test::read_file(dir.path() / "mine.wav"), "the user's own file");
}

TEST(WriteNewProjectFile, AProducerThatFailsPartWayLeavesNoFile) {
  test::TempDir dir;
  fs::path audio = dir.path() / "Audio";
  ByteProducer failing = [](const ByteSink& sink) -> std::expected<void, std::string> {
    if (auto ok = sink(some_bytes(100)); !ok) return ok;
    return std::unexpected(std::string("Couldn\u2019t read the take"));
  };
  auto written = write_new_project_file(audio, "Audio", take_names("Bass.wav"), failing);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "Couldn\u2019t read the take");
  EXPECT_TRUE(fs::is_empty(audio));
}

TEST(ReservePath, SaysWhetherItCreatedTheFile) {
  test::TempDir dir;
  ReservedPath made = reserve_midi_path(dir.path(), "Keys \u00B7 Take 3");
  EXPECT_TRUE(made.created);
  EXPECT_EQ(made.path, dir.path() / "Keys - Take 3.mid");
  ReservedPath missing = reserve_take_path(dir.path() / "missing", "Keys.wav");
  EXPECT_FALSE(missing.created);
  EXPECT_EQ(missing.path, dir.path() / "missing" / "Keys.wav");
}

}  // namespace
}  // namespace quenlo
