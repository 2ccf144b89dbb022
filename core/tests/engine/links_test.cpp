/*
 * Writes lists of LinkedProject with save_links_to into a fresh temporary folder, or plants raw
 * JSON there, and checks what load_links_from gives back. The writer is held to exact bytes,
 * because its layout must match a golden file. The reader skips keys it doesn't know, but a known
 * key with a wrong type, range or repeat makes it give up the whole list. golden_links supplies
 * the sample that the round-trip tests share and alter.
 */
#include "engine/links.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/file_read.h"
#include "test_files.h"

namespace quenlo {
namespace {

using namespace test;  // temp folders, file bytes, golden files

// The list that golden/linked-projects.json holds.
std::vector<LinkedProject> golden_links() {
  // The two entries are chosen to differ: this one fills its fields, with a non-ASCII key in
  // known_audio, while the second leaves most at their defaults and has a negative
  // linked_mtime_ms, so defaults and signs must survive the round trip too. Changing a value here
  // also means changing the golden file.
  LinkedProject song;
  song.cpr_path = "/Users/ana/Songs/Song.cpr";
  song.dawproject_path = "/Users/ana/Songs/Song.dawproject";
  song.owner_key = "oauth:user-1";
  song.link_id = "link-1";
  song.studio_project_id = "sp-1";
  song.studio_url = "https://lyvo.ai/studio/sp-1";
  song.studio_version_id = "v-9";
  song.linked_at = 1767225600000;
  song.linked_mtime_ms = 1767225500999;
  song.tempo = 120.0;
  song.ts_num = 4;
  song.ts_den = 4;
  song.length_beats = 64.0;
  song.known_audio = {{"Audio/Drums.wav", "sha256:aa"}, {"Audio/Über.wav", "sha256:bb"}};
  LinkedProject other;
  other.cpr_path = "/Users/ana/Songs/Other.cpr";
  other.linked_mtime_ms = -5;
  other.tempo = 92.5;
  other.ts_num = 6;
  other.ts_den = 8;
  return {song, other};
}

TEST(LinksFile, GoldenFileByteForByteAndBack) {
  TempFolder dir;
  save_links_to(dir.path(), golden_links());
  auto bytes = read_bytes(dir / "linked-projects.json");
  EXPECT_EQ(bytes, golden("linked-projects.json"));
  // Six spaces is three levels of two-space indent: the root object, the projects array, then the
  // entry. The keys inside known_audio sit one level deeper, at eight.
  EXPECT_NE(bytes.value_or("").find("\n      \"cpr_path\": "), std::string::npos);
  EXPECT_NE(bytes.value_or("").find("\n        \"Audio/Drums.wav\": "), std::string::npos);
  // Only the owner may read or write the file. The folder listing on the next line also shows that
  // saving leaves no temporary file beside it.
  EXPECT_EQ(permission_bits(dir / "linked-projects.json"), 0600u);
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"linked-projects.json"});
  EXPECT_EQ(load_links_from(dir.path()), golden_links());
}

TEST(LinksFile, EmptyListLayout) {
  TempFolder dir;
  // A missing file reads as an empty list, and reading must not create it: the folder is still
  // empty afterwards.
  EXPECT_TRUE(load_links_from(dir.path()).empty());
  EXPECT_TRUE(folder_names(dir.path()).empty());
  save_links_to(dir.path(), {});
  // An empty array stays on one line as [], and the text ends at the closing brace without a
  // newline.
  EXPECT_EQ(read_bytes(dir / "linked-projects.json"), "{\n  \"projects\": []\n}");
}

TEST(LinksFile, LenientByKeyTable) {
  // A repeated key is tolerated here because "other" is unknown to the reader; the same repeat of
  // "projects" counts as damage in the table of damaged files.
  const std::pair<const char*, std::string> empty_cases[] = {
      {"empty projects", R"({"projects": []})"},
      {"no projects member", "{}"},
      {"unknown top-level members", R"({"other": [1, {"a": null}], "other": 2})"},
  };
  for (const auto& [name, text] : empty_cases) {
    TempFolder dir;
    write_bytes(dir / "linked-projects.json", text);
    EXPECT_TRUE(load_links_from(dir.path()).empty()) << name;
  }

  TempFolder dir;
  // One entry mixes what must be tolerated: keys out of order, an unknown key given twice with
  // different types, a negative linked_at, and the integer 3 for the floating-point length_beats,
  // which reads as 3.0. Fields that are absent keep their defaults.
  write_bytes(dir / "linked-projects.json",
              R"({"projects": [{"studio_url": "https://x", "cpr_path": "/a.cpr", "extra": null,)"
              R"( "extra": [], "linked_at": -7, "length_beats": 3}], "version": 9})");
  auto read = load_links_from(dir.path());
  ASSERT_EQ(read.size(), 1u);
  LinkedProject expected;
  expected.cpr_path = "/a.cpr";
  expected.studio_url = "https://x";
  expected.linked_at = -7;
  expected.length_beats = 3.0;
  EXPECT_EQ(read[0], expected);
  EXPECT_EQ(read[0].ts_num, 0u);
  EXPECT_EQ(read[0].ts_den, 0u);
  EXPECT_EQ(read[0].tempo, 0.0);
  EXPECT_TRUE(read[0].known_audio.empty());
}

TEST(LinksFile, KnownAudioIsWrittenInKeyOrderAndTheLastRepeatWins) {
  TempFolder dir;
  write_bytes(dir / "linked-projects.json",
              R"({"projects": [{"known_audio": {"c": "3", "b": "2", "a": "1", "b": "two"}}]})");
  auto read = load_links_from(dir.path());
  ASSERT_EQ(read.size(), 1u);
  // Unlike a repeated field of an entry, a repeated key inside known_audio is accepted: "b" is
  // first "2", then "two", and "two" stays. Saving then writes a, b, c, although the file had c
  // first.
  EXPECT_EQ(read[0].known_audio,
            (std::map<std::string, std::string>{{"a", "1"}, {"b", "two"}, {"c", "3"}}));
  save_links_to(dir.path(), read);
  std::string bytes = read_bytes(dir / "linked-projects.json").value_or("");
  EXPECT_NE(bytes.find(
                "{\n        \"a\": \"1\",\n        \"b\": \"two\",\n        \"c\": \"3\"\n      }"),
            std::string::npos)
      << bytes;
}

TEST(LinksFile, DamagedFilesGiveAnEmptyListAndWriteNothing) {
  // Puts the given fields in a second entry behind a good one. An empty result therefore proves
  // that one bad entry discards the whole list, not just itself.
  auto project = [](const std::string& fields) {
    return R"({"projects": [{"cpr_path": "/ok.cpr"}, {)" + fields + "}]}";
  };
  // The numeric cases sit just past their limits: 4294967296 is 2^32, one more than 32 unsigned
  // bits hold, and 9223372036854775808 is 2^63, one more than a signed 64-bit linked_at holds. An
  // integer field also refuses 1.0, although its value is whole.
  const std::vector<DamagedFile> cases = {
      {"projects null", R"({"projects": null})"},
      {"projects twice", R"({"projects": [], "projects": []})"},
      {"projects an object", R"({"projects": {}})"},
      {"null for a text", project(R"("link_id": null)")},
      {"null for a number", project(R"("linked_at": null)")},
      {"fraction for ts_num", project(R"("ts_num": 4.5)")},
      {"negative ts_den", project(R"("ts_den": -4)")},
      {"ts_num beyond 32 bits", project(R"("ts_num": 4294967296)")},
      {"string for tempo", project(R"("tempo": "120")")},
      {"linked_at beyond 64 bits", project(R"("linked_at": 9223372036854775808)")},
      {"linked_at as 1.0", project(R"("linked_at": 1.0)")},
      {"known_audio value not a string", project(R"("known_audio": {"a": 1})")},
      {"known_audio a list", project(R"("known_audio": ["a"])")},
      {"field key twice", project(R"("cpr_path": "/a", "cpr_path": "/b")")},
      {"text after the object", R"({"projects": []}])"},
      {"byte-order mark", "\xEF\xBB\xBF{\"projects\": []}"},
      {"empty file", ""},
      {"invalid JSON", R"({"projects": [)"},
  };
  expect_damaged_files_fall_back("linked-projects.json", cases, load_links_from,
                                 std::vector<LinkedProject>{});
  // Without the damage the same shape reads.
  TempFolder dir;
  // This guards the table itself: if the project helper built broken JSON, the cases using it
  // would pass for the wrong reason. Two entries are the good one and the one with ts_num.
  write_bytes(dir / "linked-projects.json", project(R"("ts_num": 4)"));
  EXPECT_EQ(load_links_from(dir.path()).size(), 2u);
}

// A small planted file of empty entries would cost a hundred times its size in memory, on the
// thread that waits for the engine: it is read as no list once the entries pass their room.
TEST(LinksFile, AFileOfEmptyEntriesStopsAtItsRoomAndReadsAsNone) {
  TempFolder dir;
  // The division rounds down, so the added 1 makes the entries together larger than twice
  // MAX_RECORD_BYTES in memory. In the file each costs three bytes, a comma and two braces.
  constexpr size_t ENTRIES = 2 * MAX_RECORD_BYTES / sizeof(LinkedProject) + 1;
  std::string doc = R"({"projects":[{})";
  doc.reserve(ENTRIES * 3 + 4);
  for (size_t i = 1; i < ENTRIES; ++i) doc += ",{}";
  doc += "]}";
  write_bytes(dir / "linked-projects.json", doc);
  EXPECT_TRUE(load_links_from(dir.path()).empty());
}

TEST(LinksFile, TwoEntriesForOnePairAreBothKept) {
  TempFolder dir;
  auto links = golden_links();
  // The copy shares its paths and owner with the first entry and differs only in link_id. Neither
  // saving nor loading may merge the two or change their order.
  links.push_back(links[0]);
  links.back().link_id = "link-2";
  save_links_to(dir.path(), links);
  EXPECT_EQ(load_links_from(dir.path()), links);
}

TEST(LinksFile, NonFiniteFloatsAreWrittenAsZero) {
  TempFolder dir;
  auto links = golden_links();
  // JSON has no form for NaN or infinity, so writing them as they are would make the file
  // unreadable and lose the other links as well. Each becomes 0.0 and the rest of the entry is
  // kept.
  links[0].tempo = std::numeric_limits<double>::quiet_NaN();
  links[1].length_beats = -std::numeric_limits<double>::infinity();
  save_links_to(dir.path(), links);
  auto read = load_links_from(dir.path());
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].tempo, 0.0);
  EXPECT_EQ(read[1].length_beats, 0.0);
  EXPECT_EQ(read[0].known_audio, golden_links()[0].known_audio);
}

}  // namespace
}  // namespace quenlo
