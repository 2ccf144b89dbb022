/*
 * Checks how a take's label becomes a file name and how a free path for it is reserved. The
 * reservation creates an empty file, which is what keeps a name from being given out twice, so
 * these tests work on real temporary folders. unique_midi_path does both steps in one call. The
 * folder helpers and the repair of ill-formed UTF-8 are tested at the end.
 */
#include "jobs/take_file_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <thread>

#include "media_test_support.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;

TEST(TakeFileName, Table) {
  struct Case {
    std::string label;
    std::string name;
  };
  // A long dash or middle dot between blanks becomes a hyphen. Other characters outside the plain
  // set become blanks, and runs of blanks shrink to one: the comma and apostrophe in "dreamy,
  // 80's" give "dreamy 80 s". When nothing usable is left, the name is Audio.
  const Case cases[] = {
      {"Bass \u2014 warm funky \u00B7 Take 2", "Bass - warm funky - Take 2.wav"},
      {"Keys \u2014 dreamy, 80's lo-fi \u00B7 Take 1", "Keys - dreamy 80 s lo-fi - Take 1.wav"},
      {"Synth \u00B7 Take 3", "Synth - Take 3.wav"},
      {"\u00C9\u00E9 \u6F22\u5B57 \U0001F3B8 !!", "Audio.wav"},
      {"", "Audio.wav"},
      {"Bass - ---", "Bass -.wav"},
      {"  spaced   out\tlabel  ", "spaced out label.wav"},
      {"caf\u00E9 au lait", "caf au lait.wav"},
      {"dash\u2014joined", "dash joined.wav"},  // no blanks around the dash: not a separator
      {"---", "Audio.wav"},
      {"under_score and-hyphen", "under_score and-hyphen.wav"},
  };
  for (const Case& c : cases) EXPECT_EQ(take_file_name(c.label), c.name) << c.label;
}

TEST(TakeFileName, LongLabelsAreCutAt128Characters) {
  std::string label(200, 'a');
  // The limit applies to the name before the extension, so the full file name has 132 characters.
  EXPECT_EQ(take_file_name(label), std::string(128, 'a') + ".wav");
  // A cut that lands on a blank and a dash loses them.
  std::string dashed = std::string(126, 'b') + " - tail";
  // The first 128 characters are 126 letters, a blank and a hyphen; the last two are then trimmed.
  EXPECT_EQ(take_file_name(dashed), std::string(126, 'b') + ".wav");
}

void touch(const fs::path& p) {
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // next line runs.
  std::ofstream(p) << "x";
}

TEST(UniqueTakePath, NumbersTakenNamesAndCreatesTheFile) {
  testing::TempDir dir;
  touch(dir / "Bass - Take 1.wav");
  fs::path second = unique_take_path(dir.path(), "Bass - Take 1.wav");
  // The plain name counts as the first, so numbering starts at 2.
  EXPECT_EQ(second, dir / "Bass - Take 1 (2).wav");
  EXPECT_TRUE(fs::exists(second));  // reserved: created empty
  EXPECT_EQ(fs::file_size(second), 0u);
  // The reserved name is not handed out again.
  EXPECT_EQ(unique_take_path(dir.path(), "Bass - Take 1.wav"), dir / "Bass - Take 1 (3).wav");
  EXPECT_EQ(unique_take_path(dir.path(), "Other.wav"), dir / "Other.wav");
}

TEST(UniqueTakePath, CallersAtTheSameMomentGetDifferentNames) {
  testing::TempDir dir;
  // Sized before the threads start. Each thread writes only its own element, so no lock is needed
  // as long as the vector doesn't grow.
  std::vector<fs::path> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] { got[i] = unique_take_path(dir.path(), "Drums.wav"); });
  // All threads must have finished before got is read.
  for (auto& t : threads) t.join();
  std::set<fs::path> distinct(got.begin(), got.end());
  EXPECT_EQ(distinct.size(), got.size());
  EXPECT_TRUE(distinct.count(dir / "Drums.wav"));
  // Eight different names with the plain one first and (8) present: the callers took consecutive
  // numbers.
  EXPECT_TRUE(distinct.count(dir / "Drums (8).wav"));
}

TEST(UniqueTakePath, NumberedNamesAlwaysEndInWav) {
  testing::TempDir dir;
  touch(dir / "clip.mp3");
  EXPECT_EQ(unique_take_path(dir.path(), "clip.mp3"), dir / "clip (2).wav");
  touch(dir / ".hidden");
  // The leading dot doesn't start an extension, so the whole name is the stem and .wav is added to
  // it.
  EXPECT_EQ(unique_take_path(dir.path(), ".hidden"), dir / ".hidden (2).wav");
  fs::create_directory(dir / "folder.wav");  // a folder of that name counts as taken
  EXPECT_EQ(unique_take_path(dir.path(), "folder.wav"), dir / "folder (2).wav");
}

TEST(UniqueTakePath, StemsThatAreNotUtf8AreReadWithReplacementCharacters) {
  testing::TempDir dir;
  // 0xFF never occurs in UTF-8, and 0xC3 needs a second byte but is followed by a dot. Each is
  // replaced separately.
  std::string name = "bad\xFF\xC3.wav";
  touch(dir / name);
  EXPECT_EQ(unique_take_path(dir.path(), name), dir / "bad\uFFFD\uFFFD (2).wav");
}

TEST(UniqueTakePath, MissingOrUnwritableFolderGivesThePlainCandidate) {
  testing::TempDir dir;
  // When the file can't be created, the path comes back unnumbered and unreserved, and the missing
  // folder is not made.
  EXPECT_EQ(unique_take_path(dir / "missing", "Bass.wav"), dir / "missing" / "Bass.wav");
  EXPECT_FALSE(fs::exists(dir / "missing"));
  if (::geteuid() != 0) {  // root writes anywhere
    fs::create_directory(dir / "locked");
    ::chmod((dir / "locked").c_str(), 0500);
    // Mode 0500 lets the folder be listed and entered but allows no new files in it.
    EXPECT_EQ(unique_take_path(dir / "locked", "Bass.wav"), dir / "locked" / "Bass.wav");
    ::chmod((dir / "locked").c_str(), 0700);
  }
}

TEST(TakeFolders, AudioAndMidiBesideTheProjectFile) {
  // Only the path is worked out: the folder sits beside the project file, and neither has to
  // exist.
  fs::path project = "/Users/me/Music/Song/Song.cpr";
  EXPECT_EQ(project_audio_folder(project), fs::path("/Users/me/Music/Song/Audio"));
  EXPECT_EQ(project_midi_folder(project), fs::path("/Users/me/Music/Song/MIDI"));
  // A project path without a folder gives the bare folder names.
  EXPECT_EQ(project_audio_folder("Song.cpr"), fs::path("Audio"));
  EXPECT_EQ(project_midi_folder("Song.cpr"), fs::path("MIDI"));
}

TEST(UniqueMidiPath, NamedFromTheLabelAndNumberedWhenTaken) {
  testing::TempDir dir;
  const char* label = "Bass \u2014 warm \u00B7 Take 2";
  EXPECT_EQ(unique_midi_path(dir.path(), label), dir / "Bass - warm - Take 2.mid");
  // The first call created the plain file, so the same label now gets number 2.
  EXPECT_EQ(unique_midi_path(dir.path(), label), dir / "Bass - warm - Take 2 (2).mid");
  EXPECT_TRUE(fs::exists(dir / "Bass - warm - Take 2.mid"));
  // A label with no usable character falls back to Audio, as it does for WAV names.
  EXPECT_EQ(unique_midi_path(dir.path(), "\U0001F3B8"), dir / "Audio.mid");
}

TEST(Utf8Lossy, ReplacesEachIllFormedPart) {
  EXPECT_EQ(utf8_lossy("plain"), "plain");
  EXPECT_EQ(utf8_lossy("\u00E9\u6F22\U0001F3B8"), "\u00E9\u6F22\U0001F3B8");
  EXPECT_EQ(utf8_lossy("a\x80z"), "a\uFFFDz");
  // E6 BC is a correct start of a longer character, so both bytes share one replacement.
  EXPECT_EQ(utf8_lossy("\xE6\xBC"), "\uFFFD");        // a cut three-byte character is one part
  EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\uFFFD\uFFFD");  // overlong forms are two
  // After ED only 80 to 9F may follow, so A0 doesn't continue it and all three bytes are replaced
  // one by one.
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // a surrogate
}

}  // namespace
}  // namespace quenlo
