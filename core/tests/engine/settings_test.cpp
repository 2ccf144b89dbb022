/*
 * Checks the settings file from both ends: the exact bytes and permissions that saving leaves, and
 * what loading makes of files in any state. Each test has a temporary folder of its own, fills
 * settings.json through save_settings_to or with raw bytes, and compares what load_settings_from
 * returns with a whole Settings value. Loading is lenient about which keys are there but strict
 * about their values: a missing or unknown key is fine, while one bad value in a known key sends
 * the entire file back to defaults.
 */
#include "engine/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "test_files.h"

namespace quenlo {
namespace {

using namespace test;  // temp folders, file bytes, golden files

// Every field differs from its default, so one that saving or loading forgets shows up as a
// difference after the round trip. A field added to Settings needs a value here too.
Settings custom_settings() {
  Settings s;
  s.completed_first_run = true;
  s.accepted_upload_terms = true;
  s.auto_insert = false;
  s.weirdness = 0.1f;
  s.style_influence = 1.0f;
  s.audio_influence = 0.0f;
  s.stems = 12;
  s.model = "other-model";
  // The literal is split because "b" and "e" are hex digits and would otherwise be read as part of
  // the \x9C escape. The text mixes a quote, a tab and characters of two, three and four UTF-8
  // bytes to exercise the escaping.
  s.last_instrument =
      "Lead \"\xC3\x9C"
      "ber\" \xE9\x9F\xB3\t\xF0\x9F\x8E\xB8";
  // The repeated entry shows that the list is kept as given, not reduced to distinct values.
  s.tutorial_seen_for = {"create", "create"};
  s.automate_cubase = false;
  s.selected_project =
      "/Users/ana/Songs/\xC3\x9C"
      "ber.cpr";
  s.auto_prepared = {"/a/b.cpr"};
  s.auto_prepare = false;
  return s;
}

TEST(SettingsFile, DefaultsAreTheDocumentedValues) {
  TempFolder dir;
  Settings s = load_settings_from(dir.path());
  EXPECT_TRUE(s.auto_insert);
  EXPECT_EQ(s.weirdness, 0.5f);
  EXPECT_EQ(s.style_influence, 0.5f);
  EXPECT_EQ(s.audio_influence, 0.25f);
  EXPECT_EQ(s.stems, 1u);
  EXPECT_EQ(s.model, "wendro-pellam");
  EXPECT_EQ(s.last_instrument, "Synth");
  EXPECT_TRUE(s.automate_cubase);
  EXPECT_TRUE(s.auto_prepare);
  EXPECT_FALSE(s.accepted_upload_terms);
  EXPECT_FALSE(s.completed_first_run);
  EXPECT_FALSE(s.selected_project.has_value());
  EXPECT_TRUE(s.tutorial_seen_for.empty());
  EXPECT_TRUE(s.auto_prepared.empty());
  EXPECT_TRUE(folder_names(dir.path()).empty()) << "loading writes nothing";
}

TEST(SettingsFile, DefaultFileIsByteForByteGoldenWithSixteenLines) {
  TempFolder dir;
  save_settings_to(dir.path(), Settings{});
  auto bytes = read_bytes(dir / "settings.json");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, golden("settings-default.json"));
  // The file has no newline at its end, so one is added to the count: two braces and one line for
  // each of the 14 keys make 16.
  EXPECT_EQ(std::count(bytes->begin(), bytes->end(), '\n') + 1, 16);
  EXPECT_NE(bytes->back(), '\n');
  EXPECT_EQ(permission_bits(dir / "settings.json"), 0600u);
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"settings.json"})
      << "no settings.tmp";
  EXPECT_EQ(load_settings_from(dir.path()), Settings{});
}

TEST(SettingsFile, CustomFileIsGoldenAndReadsBackEqual) {
  TempFolder dir;
  save_settings_to(dir.path(), custom_settings());
  EXPECT_EQ(read_bytes(dir / "settings.json"), golden("settings-custom.json"));
  EXPECT_EQ(load_settings_from(dir.path()), custom_settings());
}

TEST(SettingsFile, ReplacesAnOlderFileAndItsPermissions) {
  TempFolder dir;
  // Only one key is present, so the later comparison shows both that the old value survives and
  // that the other fields come from defaults.
  write_bytes(dir / "settings.json", R"({"stems": 3})");
  ::chmod((dir / "settings.json").c_str(), 0644);
  write_bytes(dir / "settings.tmp", "left over by an interrupted write");
  Settings s = load_settings_from(dir.path());
  s.accepted_upload_terms = true;
  save_settings_to(dir.path(), s);
  EXPECT_EQ(permission_bits(dir / "settings.json"), 0600u);
  // The save has a temporary of its own; the leftover is not written through.
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"settings.json", "settings.tmp"}));
  EXPECT_EQ(read_bytes(dir / "settings.tmp"), "left over by an interrupted write");
  Settings expected;
  expected.stems = 3;
  expected.accepted_upload_terms = true;
  EXPECT_EQ(load_settings_from(dir.path()), expected);
}

struct ReadCase {
  const char* name;
  std::string text;
  Settings expected;
};

Settings with_stems(uint32_t n) {
  Settings s;
  s.stems = n;
  return s;
}

// Absent keys keep their defaults and unknown ones are skipped, even when repeated. Null is a
// proper value for selected_project, where it means none.
TEST(SettingsFile, LenientByKeyTable) {
  Settings selected;
  selected.selected_project = "/p/Song.cpr";
  Settings reordered;
  reordered.auto_prepare = false;
  reordered.model = "m";
  // 4294967295 is the largest value a uint32_t holds; the next number up is among the damaged
  // files below.
  const ReadCase cases[] = {
      {"one known key and one unknown", R"({"stems": 4, "mystery": {"a": [1, null]}})",
       with_stems(4)},
      {"unknown keys repeated", R"({"x": 1, "x": "two", "stems": 2})", with_stems(2)},
      {"empty object", "{}", Settings{}},
      {"selected project null", R"({"selected_project": null})", Settings{}},
      {"selected project text", R"({"selected_project": "/p/Song.cpr"})", selected},
      {"keys in another order", R"({"auto_prepare": false, "model": "m"})", reordered},
      {"largest stems", R"({"stems": 4294967295})", with_stems(4294967295u)},
      {"white space after the object", "{\"stems\": 4}\n\n", with_stems(4)},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    write_bytes(dir / "settings.json", c.text);
    EXPECT_EQ(load_settings_from(dir.path()), c.expected) << c.name;
  }
}

// Loading is all or nothing. Rows set a good value beside the bad one, before or after it, so a
// loader that kept what it had read so far would return something other than the defaults and
// fail.
TEST(SettingsFile, DamagedFilesGiveAllDefaultsAndWriteNothing) {
  // 1e39 is valid JSON and fits a double, but lies above the largest float, about 3.4e38. A known
  // key given twice counts as damage, unlike a repeated unknown key.
  const std::vector<DamagedFile> cases = {
      {"stems -1", R"({"stems": -1, "model": "kept?"})"},
      {"stems 2.0", R"({"model": "kept?", "stems": 2.0})"},
      {"stems 2^32", R"({"model": "kept?", "stems": 4294967296})"},
      {"stems as text", R"({"model": "kept?", "stems": "3"})"},
      {"stems null", R"({"model": "kept?", "stems": null})"},
      {"weirdness null", R"({"model": "kept?", "weirdness": null})"},
      {"weirdness beyond float", R"({"model": "kept?", "weirdness": 1e39})"},
      {"model null", R"({"stems": 3, "model": null})"},
      {"model a number", R"({"stems": 3, "model": 5})"},
      {"list holding a number", R"({"stems": 3, "auto_prepared": ["a", 1]})"},
      {"bool as a number", R"({"stems": 3, "auto_insert": 1})"},
      {"model given twice", R"({"model": "a", "stems": 3, "model": "b"})"},
      {"text after the object", R"({"stems": 3} {"stems": 4})"},
      {"byte-order mark", "\xEF\xBB\xBF{\"stems\": 3}"},
      {"empty file", ""},
      {"invalid JSON", R"({"stems": 3,)"},
      {"invalid UTF-8 in a string", "{\"stems\": 3, \"model\": \"\xFF\"}"},
      {"top level not an object", R"([{"stems": 3}])"},
  };
  expect_damaged_files_fall_back("settings.json", cases, load_settings_from, Settings{});
}

// A folder stands where the file should be, so neither reading nor replacing can work. Loading
// falls back to defaults, and saving must return without throwing and leave the folder in place.
TEST(SettingsFile, UnreadableFileKindsGiveDefaults) {
  TempFolder dir;
  std::filesystem::create_directory(dir / "settings.json");
  EXPECT_EQ(load_settings_from(dir.path()), Settings{});
  save_settings_to(dir.path(), with_stems(5));  // cannot replace a folder: nothing breaks
  EXPECT_TRUE(std::filesystem::is_directory(dir / "settings.json"));
}

TEST(SettingsFile, SavedFileListsEveryKeyInOrder) {
  TempFolder dir;
  write_bytes(dir / "settings.json", R"({"accepted_upload_terms": true})");
  save_settings_to(dir.path(), load_settings_from(dir.path()));
  auto bytes = read_bytes(dir / "settings.json").value_or("");
  const char* keys[] = {
      "completed_first_run", "accepted_upload_terms", "auto_insert",     "weirdness",
      "style_influence",     "audio_influence",       "stems",           "model",
      "last_instrument",     "tutorial_seen_for",     "automate_cubase", "selected_project",
      "auto_prepared",       "auto_prepare"};
  size_t at = 0;
  for (const char* key : keys) {
    // The closing quote in the pattern keeps "auto_prepare" from matching "auto_prepared", and the
    // newline with two spaces pins the indentation. Each search starts past the previous match, so
    // a key out of order is not found.
    size_t found = bytes.find(std::string("\n  \"") + key + "\": ", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found + 1;
  }
  EXPECT_NE(bytes.find("\"accepted_upload_terms\": true,"), std::string::npos);
  EXPECT_NE(bytes.find("\"selected_project\": null,"), std::string::npos);
}

// JSON has no form for NaN or infinity, and a null weirdness would make the loader reject the
// whole file. Writing the default instead loses one value and keeps the rest, here stems = 2.
TEST(SettingsFile, NonFiniteFloatsAreWrittenAsTheirDefaults) {
  TempFolder dir;
  Settings s = with_stems(2);
  s.weirdness = std::numeric_limits<float>::quiet_NaN();
  s.style_influence = std::numeric_limits<float>::infinity();
  s.audio_influence = -std::numeric_limits<float>::infinity();
  save_settings_to(dir.path(), s);
  auto bytes = read_bytes(dir / "settings.json").value_or("");
  EXPECT_NE(bytes.find("\"weirdness\": 0.5,\n"), std::string::npos);
  EXPECT_NE(bytes.find("\"style_influence\": 0.5,\n"), std::string::npos);
  EXPECT_NE(bytes.find("\"audio_influence\": 0.25,\n"), std::string::npos);
  // NaN is unequal even to itself, so this comparison could not hold if one had survived the round
  // trip.
  EXPECT_EQ(load_settings_from(dir.path()), with_stems(2))
      << "the file reads back, floats at default";
}

}  // namespace
}  // namespace quenlo
