#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "audio/take_files.h"
#include "audio/take_gain.h"
#include "base/work_dir.h"
#include "media_test_support.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;
using testing::int_samples;
using testing::pcm_wav;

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
  std::ofstream(blocked / "work") << "a file where the folder should be";
  MapEnv env{{"LYVO_CUBASE_QUENLO_DATA", blocked.path().string()}};
  EXPECT_EQ(work_dir("originals", env), blocked / "work" / "originals");
}

TEST(TakeOriginals, ClipIdsKeepOnlyLettersDigitsAndDashes) {
  DataFolder data;
  EXPECT_EQ(original_take_path("ab/c d-1", data.env),
            data.dir / "work" / "originals" / "abcd-1.wav");
  EXPECT_EQ(original_take_path("../../x\u00E9y", data.env).filename(), "xy.wav");
  EXPECT_TRUE(fs::is_directory(data.dir / "work" / "originals"));
}

TEST(TakeOriginals, AreKeptOnceAndNeverReplaced) {
  DataFolder data;
  std::string first = "first bytes", second = "second bytes";
  keep_take_original("clip-1", byte_view(first), data.env);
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
  keep_take_original("///", byte_view(bytes), data.env);
  EXPECT_TRUE(fs::is_empty(work_dir("originals", data.env)));
}

TEST(TakeOriginals, AFailedWriteLeavesNoPartFile) {
  DataFolder data;
  fs::path originals = work_dir("originals", data.env);
  fs::create_directory(originals / "clip-2.part");  // the write cannot open a folder
  std::string bytes = "audio";
  keep_take_original("clip-2", byte_view(bytes), data.env);
  EXPECT_FALSE(fs::exists(originals / "clip-2.wav"));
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
  EXPECT_EQ(before.st_ino, after.st_ino);
  auto now = read_file_bytes(path);
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(text_of(*now), short_text);
}

TEST(ReplaceTakeFile, MakesAMissingFileAndReportsTheSystemsText) {
  testing::TempDir dir;
  std::string text = "new";
  ASSERT_TRUE(replace_take_file(dir / "new.wav", byte_view(text)).has_value());
  EXPECT_EQ(text_of(*read_file_bytes(dir / "new.wav")), text);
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
