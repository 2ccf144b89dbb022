/*
 * Checks how installed Cubase and Nuendo bundles are found and how the recent project list is read
 * from their preferences. Both fixtures build a file tree in a temporary folder, so results do not
 * depend on what the machine has installed. Install tests run a stub script as a real process in
 * plutil's place; recent-list tests write Defaults.xml into version folders and use the temporary
 * folder as the home. A recurring rule is that bad or missing input gives empty results, or lets
 * an older version's list serve.
 */
#include "cubase/cubase_installs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "hostile_files.h"
#include "test_files.h"

namespace quenlo {
namespace {
namespace fs = std::filesystem;
using TempDir = test::TempFolder;

// Creates the missing parent folders first, so tests can name a deep path straight away.
void write_file(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  test::write_bytes(file, bytes);
}

// Stands in for plutil: checks the argument list and prints the version that the fake
// Info.plist holds as "CFBundleShortVersionString=...", failing as plutil does without it.
constexpr const char* kStubPlutil = R"(#!/bin/sh
[ "$1 $2 $3 $4 $5" = "-extract CFBundleShortVersionString raw -o -" ] || exit 2
[ -f "$6" ] || exit 1
v=$(sed -n 's/^CFBundleShortVersionString=//p' "$6")
[ -n "$v" ] || exit 1
printf '%s\n' "$v"
)";

// Holds the fake application folders and the search settings. Tests change places before calling
// find_cubase_installs when they need a missing tool or folder.
class InstallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stub is started as a program through its #! line, so it needs the execute permission set
    // next.
    write_file(dir / "bin" / "plutil", kStubPlutil);
    ::chmod((dir / "bin" / "plutil").c_str(), 0755);
    // The order matters: bundles with equal major versions are expected in the order of these
    // folders.
    places.application_folders = {dir / "Applications", dir / "Applications" / "Steinberg"};
    places.plutil_path = (dir / "bin" / "plutil").string();
    fs::create_directories(dir / "Applications" / "Steinberg");
  }
  // The name must carry its own ".app" ending, since some tests need it absent or misspelt. The
  // version line is no real property list; only the stub reads it. With dawproject set, the
  // component folder that has_dawproject reports on is created, and it stays empty.
  fs::path bundle(const std::string& folder, const std::string& name,
                  const std::string& plist_version_line, bool dawproject = false) {
    fs::path app = dir / folder / name;
    write_file(app / "Contents" / "Info.plist", plist_version_line);
    if (dawproject) fs::create_directories(app / "Contents" / "Components" / "DAWproject.bundle");
    return app;
  }
  TempDir dir;
  InstallPlaces places;
};

TEST_F(InstallsTest, NewestMajorFirstAcrossBothFolders) {
  // The older version sits in the folder searched first, so a result in plain search order would
  // fail.
  bundle("Applications", "Cubase 13.app", "CFBundleShortVersionString=13.0.41\n", true);
  bundle("Applications/Steinberg", "Cubase 14.app", "CFBundleShortVersionString=14.0.5\n");
  auto installs = find_cubase_installs(places, system_tool_runner());
  ASSERT_EQ(installs.size(), 2u);
  EXPECT_EQ(installs[0].name, "Cubase 14");
  EXPECT_EQ(installs[0].version, "14.0.5");
  EXPECT_EQ(installs[0].major_version, 14u);
  EXPECT_FALSE(installs[0].has_dawproject);
  EXPECT_EQ(installs[0].app_path, (dir / "Applications/Steinberg/Cubase 14.app").string());
  EXPECT_EQ(installs[1].name, "Cubase 13");
  EXPECT_EQ(installs[1].major_version, 13u);
  EXPECT_TRUE(installs[1].has_dawproject);
}

TEST_F(InstallsTest, EqualMajorsKeepTheOrderFoundAndAMissingKeySortsLast) {
  // Nuendo's file lacks the key, so the stub exits with 1 and the version stays empty with major
  // 0, which sorts below 13. The other two tie at 13: the one in Applications stays first although
  // 13.0.50 is the later release, because only the major version is compared.
  bundle("Applications", "Nuendo 13.app", "no version here\n");
  bundle("Applications", "Cubase 13.app", "CFBundleShortVersionString=13.0.41\n");
  bundle("Applications/Steinberg", "Cubase Pro 13.app", "CFBundleShortVersionString=13.0.50\n");
  auto installs = find_cubase_installs(places, system_tool_runner());
  ASSERT_EQ(installs.size(), 3u);
  EXPECT_EQ(installs[0].name, "Cubase 13");
  EXPECT_EQ(installs[1].name, "Cubase Pro 13");
  EXPECT_EQ(installs[2].name, "Nuendo 13");
  EXPECT_EQ(installs[2].version, "");
  EXPECT_EQ(installs[2].major_version, 0u);
}

TEST_F(InstallsTest, OnlyCubaseAndNuendoBundlesCount) {
  // Each of these gets a readable version, so only the name can rule it out: wrong case, no
  // ".app", another product, a cut ending or a cut product name. "Cubase.app" counts even without
  // a number.
  for (const char* name :
       {"cubase 12.app", "Cubase 12", "Logic Pro.app", "Nuendo.ap", "NuendoX", "Cubas.app"})
    bundle("Applications", name, "CFBundleShortVersionString=12.0\n");
  bundle("Applications", "Cubase.app", "CFBundleShortVersionString=12.0\n");
  auto installs = find_cubase_installs(places, system_tool_runner());
  ASSERT_EQ(installs.size(), 1u);
  EXPECT_EQ(installs[0].name, "Cubase");
}

TEST_F(InstallsTest, VersionTextIsTrimmedAndItsMajorParsedStrictly) {
  struct Case {
    const char* line;
    const char* version;
    uint32_t major;
  };
  // The text is kept, trimmed, even when no major can be read from it. The part before the first
  // dot must be a 32-bit number: "+11" gives 11, "14a" gives 0, and 99999999999 is too large and
  // gives 0.
  const Case cases[] = {
      {"CFBundleShortVersionString=  12.5.1  \n", "12.5.1", 12},
      {"CFBundleShortVersionString=+11.2\n", "+11.2", 11},
      {"CFBundleShortVersionString=14a.1\n", "14a.1", 0},
      {"CFBundleShortVersionString=99999999999.1\n", "99999999999.1", 0},
      {"CFBundleShortVersionString=15\n", "15", 15},
  };
  for (const Case& c : cases) {
    // This also removes the Steinberg folder, which is still listed in places, so each round runs
    // with one search folder absent.
    fs::remove_all(dir / "Applications");
    fs::create_directories(dir / "Applications");
    // The bundle's name says 1 and no expected major does, so a number taken from the name would
    // be noticed.
    bundle("Applications", "Cubase 1.app", c.line);
    auto installs = find_cubase_installs(places, system_tool_runner());
    ASSERT_EQ(installs.size(), 1u) << c.line;
    EXPECT_EQ(installs[0].version, c.version) << c.line;
    EXPECT_EQ(installs[0].major_version, c.major) << c.line;
  }
}

TEST_F(InstallsTest, MissingToolOrFoldersGiveEmptyVersionsOrNothing) {
  bundle("Applications", "Cubase 13.app", "CFBundleShortVersionString=13.0\n");
  // Without the tool the bundle is still listed, only with no version; a missing application
  // folder, below, gives no bundle at all.
  places.plutil_path = (dir / "bin" / "missing-plutil").string();
  auto installs = find_cubase_installs(places, system_tool_runner());
  ASSERT_EQ(installs.size(), 1u);
  EXPECT_EQ(installs[0].version, "");
  places.application_folders = {dir / "nowhere"};
  EXPECT_TRUE(find_cubase_installs(places, system_tool_runner()).empty());
}

// Defaults.xml as Cubase writes it around the recent list.
std::string defaults_xml(const std::string& items) {
  // The first member is a decoy: it holds a complete item with a .cpr name, and would turn up in
  // the results if lists outside GRecentDocumentPaths were read.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings>\n"
         " <member name=\"Other\"><list name=\"X\"><item><string name=\"Name\" "
         "value=\"Ignored.cpr\"/><string name=\"Path\" "
         "value=\"/ignored/\"/></item></list></member>\n"
         " <member name=\"GRecentDocumentPaths\">\n  <int name=\"Max\" value=\"10\"/>\n"
         "  <list name=\"Paths\" type=\"obj\">\n" +
         items + "  </list>\n </member>\n</settings>\n";
}

// Both values go into the attributes unescaped, so callers must not pass quotes, ampersands or
// angle brackets.
std::string item(const std::string& folder, const std::string& name) {
  return "   <item class=\"PathItem\"><string name=\"Path\" value=\"" + folder +
         "\" wide=\"true\"/><string name=\"Name\" value=\"" + name + "\" wide=\"true\"/></item>\n";
}

// The temporary folder plays the home folder. Calling prefs again for the same version folder
// replaces its file, which several tests use to try one text after another.
class RecentTest : public ::testing::Test {
 protected:
  void prefs(const std::string& folder, const std::string& text) {
    write_file(dir / "Library/Preferences" / folder / "Defaults.xml", text);
  }
  std::vector<RecentProject> read() { return read_recent_projects(dir.path().string()); }
  TempDir dir;
};

TEST_F(RecentTest, ListsTheNewestVersionThatHasProjectsInFileOrder) {
  // Cubase 12 has an empty list and Cubase 11 a filled one, but neither counts once 13 has
  // projects: lists of different versions are not merged.
  prefs("Cubase 12", defaults_xml(""));
  prefs("Nuendo 13",
        defaults_xml(item("/Users/a/Music/B/", "B.cpr") + item("/Users/a/A", "A.npr")));
  prefs("Cubase 11", defaults_xml(item("/old/", "Old.cpr")));
  auto projects = read();
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0].name, "B.cpr");
  EXPECT_EQ(projects[0].path, "/Users/a/Music/B/B.cpr");
  EXPECT_EQ(projects[1].name, "A.npr");
  EXPECT_EQ(projects[1].path, "/Users/a/A/A.npr");
}

TEST_F(RecentTest, AnEmptyNewerListFallsBackToTheOlderVersion) {
  prefs("Cubase 14", defaults_xml(""));
  // "13.5" is accepted as a version too, so a folder name may have a fraction.
  prefs("Cubase 13.5", defaults_xml(item("/p/", "Song.cpr")));
  auto projects = read();
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0].path, "/p/Song.cpr");
}

TEST_F(RecentTest, ExtensionsAreComparedInLowerCase) {
  prefs("Cubase 13",
        defaults_xml(item("/p/", "Song.wav") + item("/p/", "LOUD.CPR") + item("/p/", "Mix.Npr")));
  auto projects = read();
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0].name, "LOUD.CPR");
  EXPECT_EQ(projects[1].name, "Mix.Npr");
}

TEST_F(RecentTest, FoldersWhoseNameIsNotAVersionAreNotUsed) {
  // What follows the product name must be a version: "Pro 13" is not one, nor are a bare sign, a
  // negative number or nothing. "Wavelab 13" has a number but the wrong product.
  for (const char* name : {"Cubase Pro 13", "Cubase +", "Cubase -1", "Cubase", "Wavelab 13"})
    prefs(name, defaults_xml(item("/p/", std::string(name) + ".cpr")));
  EXPECT_TRUE(read().empty());
  // Asks for the folders directly, to show that they were turned down by name and not merely found
  // without projects.
  auto folders = preferences_folders(dir / "Library/Preferences");
  EXPECT_TRUE(folders.empty());
  prefs("Cubase +7", defaults_xml(item("/p/", "Seven.cpr")));
  auto projects = read();
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0].name, "Seven.cpr");
}

TEST_F(RecentTest, MalformedOrHostileFilesGiveNone) {
  // Apart from the cut text, each case contains a .cpr name that a lenient search would find: a
  // list closed before it opens, a string element left open, a DOCTYPE inside the list, bytes that
  // are not UTF-8 outside the list, and a sound list under another member.
  const std::string cases[] = {
      defaults_xml(item("/p/", "Song.cpr")).substr(0, 260),  // cut inside the list
      "<member name=\"GRecentDocumentPaths\"></list><list>" + item("/p/", "A.cpr"),
      "<member name=\"GRecentDocumentPaths\"><list><item><string name=\"Name\" value=\"A.cpr\">"
      "</item></list>",
      "<member name=\"GRecentDocumentPaths\"><list><!DOCTYPE l [<!ENTITY e \"x\">]>" +
          item("/p/", "A.cpr") + "</list>",
      defaults_xml(item("/p/", "A.cpr")).replace(0, 5, "\xff\xfe<?x"),  // not UTF-8
      "<member name=\"Other\"><list>" + item("/p/", "A.cpr") + "</list></member>",
  };
  for (const std::string& text : cases) {
    prefs("Cubase 13", text);
    EXPECT_TRUE(read().empty()) << text;
  }
}

// The list's own element is at depth 0; an item wrapped in `wrappers` elements has its strings at
// depth wrappers + 2.
std::string list_with_wrapped_item(size_t wrappers) {
  std::string open, close;
  for (size_t i = 0; i < wrappers; ++i) {
    open += "<g>";
    close += "</g>";
  }
  return "<member name=\"GRecentDocumentPaths\"><list>" + open + item("/p/", "Deep.cpr") + close +
         "</list></member>";
}

TEST_F(RecentTest, NestingIsReadToItsLimitAndADeeperListGivesNone) {
  // With MAX_RECENT_XML_DEPTH - 2 wrappers the strings are at the limit itself and are read; one
  // more wrapper puts them one level past it, and the whole list is refused.
  prefs("Cubase 13", list_with_wrapped_item(MAX_RECENT_XML_DEPTH - 2));
  auto projects = read();
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0].name, "Deep.cpr");
  prefs("Cubase 13", list_with_wrapped_item(MAX_RECENT_XML_DEPTH - 1));
  EXPECT_TRUE(read().empty());
  // 20,000 items inside each other, each one a project: refused as a whole, not read 20,000
  // times over (the file is read again every 2 s).
  std::string nested;
  for (int i = 0; i < 20'000; ++i)
    nested += "<item><string name=\"Path\" value=\"/p/\"/><string name=\"Name\" value=\"N.cpr\"/>";
  // As many closing tags as opening ones, so the text is well-formed and its depth is what gets it
  // refused.
  for (int i = 0; i < 20'000; ++i) nested += "</item>";
  prefs("Cubase 13", "<member name=\"GRecentDocumentPaths\"><list>" + nested + "</list></member>");
  EXPECT_TRUE(read().empty());
}

// Items inside items: each takes the first Name and Path anywhere below it, its inner items'
// included, as if each were read alone.
TEST_F(RecentTest, ItemsInsideItemsEachTakeTheFirstStringsBelowThem) {
  const std::string s_a = "<string name=\"Path\" value=\"/a/\"/>";
  const std::string s_b = "<string name=\"Path\" value=\"/b/\"/>";
  auto name = [](const std::string& n) { return "<string name=\"Name\" value=\"" + n + "\"/>"; };
  struct Case {
    const char* what;
    std::string list;
    std::vector<std::string> paths;
  };
  // Results come in the order in which the items open, outer before inner. In the second case the
  // outer item has its own Path /a/, but the first Name below it is the inner In.cpr, so Out.cpr
  // is never used. In the third, neither inner item has both strings, and only the outer one can
  // join /a/ with B.cpr. In the last, the innermost item closes without a Path, so /b/ completes
  // just the two around it.
  const Case cases[] = {
      {"the inner item's strings serve the outer one too",
       "<item><g><item>" + s_a + name("In.cpr") + "</item></g></item>",
       {"/a/In.cpr", "/a/In.cpr"}},
      {"the outer item's first strings come before the inner's",
       "<item>" + s_a + "<item>" + s_b + name("In.cpr") + "</item>" + name("Out.cpr") + "</item>",
       {"/a/In.cpr", "/b/In.cpr"}},
      {"a closed item gives nothing to its next sibling",
       "<item><item>" + s_a + "</item><item>" + name("B.cpr") + "</item></item>",
       {"/a/B.cpr"}},
      {"a string after an item closed goes to the items still open",
       "<item><item><item>" + name("C.cpr") + "</item>" + s_b + "</item></item>",
       {"/b/C.cpr", "/b/C.cpr"}},
  };
  for (const Case& c : cases) {
    prefs("Cubase 13", defaults_xml(c.list));
    std::vector<std::string> paths;
    for (const RecentProject& p : read()) paths.push_back(p.path);
    EXPECT_EQ(paths, c.paths) << c.what;
  }
  // Past the first MAX_RECENT_ITEMS items no item is read, but a counted item around them still
  // takes their strings.
  std::string inner;
  // The inner items have a name but no path, so none can be a project. The outer item opened first
  // and is counted; its Path arrives only after the limit has been passed and must still reach it.
  for (size_t i = 0; i < MAX_RECENT_ITEMS + 10; ++i) inner += "<item>" + name("X.cpr") + "</item>";
  prefs("Cubase 13", defaults_xml("<item>" + inner + s_a + "</item>"));
  auto projects = read();
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0].path, "/a/X.cpr");
}

TEST_F(RecentTest, OnlyTheFirstItemsOfALongListAreRead) {
  std::string items;
  for (size_t i = 0; i < MAX_RECENT_ITEMS + 50; ++i)
    items += item("/p/", "Song " + std::to_string(i) + ".cpr");
  prefs("Cubase 13", defaults_xml(items));
  auto projects = read();
  ASSERT_EQ(projects.size(), MAX_RECENT_ITEMS);
  EXPECT_EQ(projects.front().name, "Song 0.cpr");
  EXPECT_EQ(projects.back().name, "Song " + std::to_string(MAX_RECENT_ITEMS - 1) + ".cpr");
}

// The list is held whole before its items are read, again at every refresh: a longer one is not
// read, and the older version's list serves.
TEST_F(RecentTest, AListLongerThanItsBoundIsNotRead) {
  prefs("Cubase 13", defaults_xml(item("/p/", "Older.cpr")));
  const std::string head = "<member name=\"GRecentDocumentPaths\"><list>";
  const std::string tail = "</list></member>";
  const std::string song = item("/p/", "Newer.cpr");
  // The bound covers the list element with both of its tags, but not the member around it.
  const size_t list_bytes =
      std::string("<list>").size() + song.size() + std::string("</list>").size();
  const struct {
    size_t size;
    const char* read;
  } cases[] = {{MAX_RECENT_LIST_BYTES, "Newer.cpr"}, {MAX_RECENT_LIST_BYTES + 1, "Older.cpr"}};
  for (const auto& c : cases) {
    // Spaces fill the list up to the wanted size without changing its one item, so the two cases
    // differ by a single byte: at the bound the newer list is read, one byte more and Cubase 13
    // serves.
    prefs("Cubase 14", head + song + std::string(c.size - list_bytes, ' ') + tail);
    auto projects = read();
    ASSERT_EQ(projects.size(), 1u) << c.size;
    EXPECT_EQ(projects[0].name, c.read) << c.size;
  }
}

// A pipe in Defaults.xml's place would stop the engine thread at every refresh.
TEST_F(RecentTest, ADefaultsFileThatIsNoRegularFileIsSkippedWithoutWaiting) {
  prefs("Cubase 13", defaults_xml(item("/p/", "Older.cpr")));
  fs::create_directories(dir / "Library/Preferences/Cubase 14");
  for (const auto& c : test::hostile_shapes()) {
    // Each shape takes the same path in turn, in the newest version's folder, so it is met before
    // the older list that must still be returned.
    test::make_shape(dir / "Library/Preferences/Cubase 14/Defaults.xml", c.shape);
    std::vector<RecentProject> projects;
    // Asserted before projects is looked at, because the list means nothing if the read did not
    // come back in time.
    ASSERT_TRUE(test::returns_within([&] { projects = read(); }, dir.path())) << c.name;
    ASSERT_EQ(projects.size(), 1u) << c.name;
    EXPECT_EQ(projects[0].name, "Older.cpr") << c.name;
  }
}

TEST_F(RecentTest, ItemsNeedBothNameAndPath) {
  // The two halves stand next to each other on purpose: a reader that carried strings from one
  // item to the next would report /p/A.cpr.
  prefs("Cubase 13", defaults_xml("<item><string name=\"Name\" value=\"A.cpr\"/></item>"
                                  "<item><string name=\"Path\" value=\"/p/\"/></item>" +
                                  item("/q/", "B.cpr")));
  auto projects = read();
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0].path, "/q/B.cpr");
}

TEST_F(RecentTest, NoHomeOrNoPreferencesGiveNone) {
  EXPECT_TRUE(read_recent_projects(std::nullopt).empty());
  // Here the home folder exists but has no Library/Preferences in it, which must give an empty
  // list and no error.
  EXPECT_TRUE(read().empty());
}

}  // namespace
}  // namespace quenlo
