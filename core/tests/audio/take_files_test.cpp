/*
 * Exercises the storage of take audio in real temporary folders: the work folder, the one-time
 * keeping of a clip's original, whole-file reads and writes, and the comparison of two files'
 * peaks. The originals tests go through DataFolder, whose environment points work_dir and
 * original_take_path at a fresh folder, and then read back what keep_take_original stored. The
 * take file tests put links, odd file kinds or an oversized file at a path and expect an error
 * value, not a hang or a write to some other file. Several error texts are compared word for word.
 */
#include "audio/take_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "audio/take_gain.h"
#include "base/work_dir.h"
#include "hostile_files.h"
#include "map_env.h"
#include "media_test_support.h"
#include "test_files.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;
using testing::int_samples;
using testing::pcm_wav;

// The member order matters: env is built from dir.path(), and members are initialised in the order
// they are declared, so dir has to come first.
struct DataFolder {
  testing::TempDir dir;
  MapEnv env{{"LYVO_CUBASE_QUENLO_DATA", dir.path().string()}};
};

std::string text_of(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

TEST(WorkDir, IsMadeUnderTheDataFolder) {
  DataFolder data;
  fs::path dir = work_dir("originals", data.env);
  EXPECT_EQ(dir, data.dir / "work" / "originals");
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST(WorkDir, AFailureToMakeItStillGivesThePath) {
  testing::TempDir blocked;
  // A plain file named work occupies the folder's name, so nothing can be created below it; the
  // caller still gets the path and no exception.
  std::ofstream(blocked / "work") << "a file where the folder should be";
  MapEnv env{{"LYVO_CUBASE_QUENLO_DATA", blocked.path().string()}};
  EXPECT_EQ(work_dir("originals", env), blocked / "work" / "originals");
}

TEST(TakeOriginals, ClipIdsKeepOnlyLettersDigitsAndDashes) {
  DataFolder data;
  EXPECT_EQ(original_take_path("ab/c d-1", data.env),
            data.dir / "work" / "originals" / "abcd-1.wav");
  // The dots, the slashes and the bytes of the accented letter drop out, which leaves xy. The dot
  // of .wav survives because the extension is not part of the filtered id.
  EXPECT_EQ(original_take_path("../../x\u00E9y", data.env).filename(), "xy.wav");
  // Nothing else in this test makes the folder, so asking for the path is enough to create it.
  EXPECT_TRUE(fs::is_directory(data.dir / "work" / "originals"));
}

TEST(TakeOriginals, AreKeptOnceAndNeverReplaced) {
  DataFolder data;
  std::string first = "first bytes", second = "second bytes";
  keep_take_original("clip-1", byte_view(first), data.env);
  // The second call finds clip-1.wav in place and leaves it, so the first bytes stay the original.
  keep_take_original("clip-1", byte_view(second), data.env);
  auto stored = read_file_bytes(original_take_path("clip-1", data.env));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(text_of(*stored), first);
  EXPECT_FALSE(fs::exists(data.dir / "work" / "originals" / "clip-1.part"));
}

TEST(TakeOriginals, ClipIdsWithoutUsableCharactersKeepNothing) {
  DataFolder data;
  std::string bytes = "audio";
  keep_take_original("", byte_view(bytes), data.env);
  // Without its slashes this id is as empty as the one above, and an empty id stores nothing, not
  // even a file named just .wav.
  keep_take_original("///", byte_view(bytes), data.env);
  EXPECT_TRUE(fs::is_empty(work_dir("originals", data.env)));
}

TEST(TakeOriginals, NothingAtTheOldPartNameIsWrittenThrough) {
  DataFolder data;
  fs::path originals = work_dir("originals", data.env);
  // A folder and a FIFO occupy the .part names. Opening a FIFO for writing normally waits for a
  // reader, so code that wrote through that name would hang; returns_within turns such a hang into
  // a failed assertion.
  fs::create_directory(originals / "clip-2.part");
  ::mkfifo((originals / "clip-3.part").c_str(), 0600);
  std::string bytes = "audio";
  ASSERT_TRUE(test::returns_within(
      [&] {
        keep_take_original("clip-2", byte_view(bytes), data.env);
        keep_take_original("clip-3", byte_view(bytes), data.env);
      },
      originals));
  EXPECT_EQ(text_of(read_file_bytes(originals / "clip-2.wav").value_or(Bytes{})), bytes);
  EXPECT_EQ(text_of(read_file_bytes(originals / "clip-3.wav").value_or(Bytes{})), bytes);
  EXPECT_TRUE(fs::is_directory(originals / "clip-2.part"));
  EXPECT_TRUE(fs::is_fifo(originals / "clip-3.part"));
}

// An import and the volume worker may keep the same clip at once; a reader (the volume worker
// looking for the original) must find it missing or whole, never half written.
TEST(TakeOriginals, TwoWritersOfOneClipNeverShowHalfAFile) {
  DataFolder data;
  const fs::path path = original_take_path("clip-7", data.env);
  // The 1,600,000 data bytes are 400,000 stereo frames of 4 bytes; a write this long gives the
  // reader a chance to look while it is under way.
  Bytes wav = pcm_wav(2, 44100, 16, Bytes(1'600'000, 0x12));
  std::atomic<bool> stop{false};
  std::atomic<int> whole{0}, broken{0};
  std::thread reader([&] {
    while (!stop.load()) {
      auto bytes = read_file_bytes(path);
      if (!bytes) continue;  // not kept yet
      if (*bytes == wav) {
        ++whole;
      } else {
        ++broken;
      }
    }
  });
  for (int round = 0; round < 200; ++round) {
    std::error_code ec;
    // A kept original is never replaced, so without this removal the writers would have nothing to
    // do after the first round.
    fs::remove(path, ec);
    std::thread a([&] { keep_take_original("clip-7", wav, data.env); });
    std::thread b([&] { keep_take_original("clip-7", wav, data.env); });
    a.join();
    b.join();
    ASSERT_EQ(read_file_bytes(path).value_or(Bytes{}), wav) << "round " << round;
  }
  // The reader leaves its loop only once stop is set; joining it first would wait forever.
  stop = true;
  reader.join();
  EXPECT_EQ(broken.load(), 0) << "whole reads: " << whole.load();
  // Whatever names the writers used on the way, only the final file may remain after 400 calls.
  EXPECT_EQ(test::folder_names(path.parent_path()), std::vector<std::string>{"clip-7.wav"});
}

TEST(TakeFiles, FilesThatAreNoRegularFilesAreRefusedWithoutWaiting) {
  for (const auto& c : test::hostile_shapes()) {
    testing::TempDir dir;
    const fs::path path = dir / "take.wav";
    test::make_shape(path, c.shape);
    // A default-made expected holds a value, so the failures asserted below can only come from the
    // calls inside the lambda.
    std::expected<Bytes, std::string> read;
    std::expected<void, std::string> replaced, written;
    std::string bytes = "audio";
    ASSERT_TRUE(test::returns_within(
        [&] {
          read = read_file_bytes(path);
          replaced = replace_take_file(path, byte_view(bytes));
          written = write_file_bytes(path, byte_view(bytes));
        },
        dir.path()))
        << c.name;
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error(), "it is not a regular file") << c.name;
    ASSERT_FALSE(replaced) << c.name;
    EXPECT_EQ(replaced.error(), "it is not a regular file") << c.name;
    EXPECT_FALSE(written) << c.name;
  }
}

// A take file that something replaced with a link to a file elsewhere: neither a volume rewrite
// nor a new take's write goes through it to the file it names.
TEST(TakeFiles, ALinkInTheTakesPlaceIsNeverWrittenThrough) {
  testing::TempDir dir;
  const fs::path mine = dir / "elsewhere" / "mine.wav";
  fs::create_directories(mine.parent_path());
  test::write_file(mine, "the user's own file");
  const fs::path take = dir / "Audio" / "Bass.wav";
  fs::create_directories(take.parent_path());
  fs::create_symlink(mine, take);
  std::string bytes = "take audio";
  // The link itself is judged, not the regular file it leads to, so both calls fail even though
  // mine.wav is an ordinary file.
  auto replaced = replace_take_file(take, byte_view(bytes));
  auto written = write_file_bytes(take, byte_view(bytes));
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error(), "it is not a regular file");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "it is not a regular file");
  EXPECT_EQ(test::read_file(mine), "the user's own file");
}

TEST(TakeFiles, AFileLargerThanTheLargestTakeIsRefused) {
  testing::TempDir dir;
  const fs::path path = dir / "huge.wav";
  { std::ofstream out(path, std::ios::binary); }
  fs::resize_file(path, MAX_TAKE_BYTES + 1);  // sparse: no real disk space
  auto read = read_file_bytes(path);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "it is larger than 1024 MB");
}

TEST(ReplaceTakeFile, KeepsTheFilesIdentityAndLength) {
  testing::TempDir dir;
  fs::path path = dir / "take.wav";
  std::string long_text(1000, 'a'), short_text = "short";
  ASSERT_TRUE(write_file_bytes(path, byte_view(long_text)).has_value());
  struct stat before {};
  ::stat(path.c_str(), &before);
  ASSERT_TRUE(replace_take_file(path, byte_view(short_text)).has_value());
  struct stat after {};
  ::stat(path.c_str(), &after);
  // The same inode means the file was rewritten in place, not swapped for a new one by a rename.
  EXPECT_EQ(before.st_ino, after.st_ino);
  auto now = read_file_bytes(path);
  ASSERT_TRUE(now.has_value());
  // The old text had 1000 bytes and the new one has 5; without cutting the file to length, 995 old
  // bytes would follow.
  EXPECT_EQ(text_of(*now), short_text);
}

TEST(ReplaceTakeFile, MakesAMissingFileAndReportsTheSystemsText) {
  testing::TempDir dir;
  std::string text = "new";
  ASSERT_TRUE(replace_take_file(dir / "new.wav", byte_view(text)).has_value());
  EXPECT_EQ(text_of(*read_file_bytes(dir / "new.wav")), text);
  // A missing file is created, but a missing parent folder is not: that comes back as the system's
  // error text.
  auto failed = replace_take_file(dir / "missing" / "x.wav", byte_view(text));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "No such file or directory");
  auto unreadable = read_file_bytes(dir / "missing.wav");
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error(), "No such file or directory");
}

TEST(SameLevel, ComparesPeaksWithinAFifthOfADecibel) {
  Bytes base = pcm_wav(2, 44100, 16, int_samples({10000, -20000, 300, 0}, 2));
  EXPECT_TRUE(same_level(base, base));
  // The peak of base is 20000. A gain of 0.15 dB lifts it to about 20348, which still counts as
  // the same level; 0.25 dB gives about 20584, which does not.
  EXPECT_TRUE(same_level(base, *apply_wav_gain(base, 0.15f)));
  EXPECT_FALSE(same_level(base, *apply_wav_gain(base, 0.25f)));
  EXPECT_FALSE(same_level(base, *apply_wav_gain(base, -6.0f)));
  // Other frame counts, or something that does not decode, are never the same level.
  EXPECT_FALSE(same_level(base, pcm_wav(2, 44100, 16, int_samples({10000, -20000}, 2))));
  std::string junk = "junk";
  EXPECT_FALSE(same_level(base, byte_view(junk)));
  // Two silent files are at the same level.
  Bytes silent = pcm_wav(1, 44100, 16, int_samples({0, 0}, 2));
  EXPECT_TRUE(same_level(silent, silent));
}

}  // namespace
}  // namespace quenlo
