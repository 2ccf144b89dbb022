/*
 * Checks, by tables of literal cases, how project paths are compared and split and how the open
 * project is worked out from the engine's clues. No disk is touched: paths are plain strings, and
 * whether a project file exists is a flag in the row. The two tests about the open project share
 * ClueCase, whose clues() turns a row into the ProjectClues that project_recognised and
 * current_project take. Both of those rules lean on the path and title rules tested beside them,
 * so a change to how a title or path is read can shift their rows too.
 */
#include "engine/project_paths.h"

#include <gtest/gtest.h>

namespace quenlo {
namespace {

// Paths are equal when their components are, after empty and "." components are dropped:
// "/a/b/./." and "/a/b/" both come down to a, b. Whether the path is absolute counts as well, so
// "/a/b" differs from "a/b". Letter case and inner spaces are compared exactly.
TEST(PathsEqual, ComponentTable) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"/a/b", "/a/b", true},   {"/a/b", "/a/b/", true},
      {"/a//b", "/a/b", true},  {"/a/./b", "/a/b", true},
      {"/a/b/.", "/a/b", true}, {"/a/b/./.", "/a/b/", true},
      {"//a", "/a", true},      {"a/b", "a//b/", true},
      {"", "", true},           {"/", "//", true},
      {"./a", "a", false},  // a leading "." of a relative path counts
      {"./a", ".//a", true},    {".", "./", true},
      {"/a/b", "a/b", false},   {"/a/../b", "/b", false},  // ".." is never resolved
      {"/A/b", "/a/b", false},  {"/a/b.cpr", "/a/b.CPR", false},
      {"/a/b", "/a/bc", false}, {"/a/b c", "/a/b  c", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths_equal(c.a, c.b), c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
    // Each row is also run with its sides swapped, so the table needs to list a pair in one order
    // only.
    EXPECT_EQ(paths_equal(c.b, c.a), c.equal) << "symmetric: " << c.a << ", " << c.b;
  }
}

// The order of steps decides the result: trim, cut after the first "Project - ", drop every
// trailing ".cpr", then every trailing " *". With "Cubase Pro Project - Song.cpr *" the text ends
// in " *" when ".cpr" is looked for, so only the star goes and "Song.cpr" is left. If nothing but
// blanks remains, there is no name.
TEST(ProjectNameInTitle, Table) {
  struct Case {
    std::optional<std::string> title;
    std::optional<std::string> name;
  };
  // The blank row ends in U+3000, the ideographic space, so trimming has to know more than the
  // ASCII blanks.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"  \t\u3000", std::nullopt},
      {"Cubase Pro Project - Song *", "Song"},
      {"Song.cpr", "Song"},
      {"  Song.cpr.cpr  ", "Song"},
      {"Cubase Pro Project - Song.cpr", "Song"},
      {"Cubase Pro Project - Song.cpr *", "Song.cpr"},  // ".cpr" is removed before " *"
      {"Cubase Pro Project - Song * *", "Song"},
      {"Project - A Project - B", "A Project - B"},
      {"Cubase Pro Project - ", "Cubase Pro Project -"},  // trimmed first, so no marker is left
      {"Cubase Pro Project -  .cpr", std::nullopt},
      {"My Mix", "My Mix"},
      {"Cubase Pro Project - song", "song"},
      {"Cubase Project - Ünïcødé 音楽 *", "Ünïcødé 音楽"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_project_name_in_title(c.title), c.name) << c.title.value_or("<none>");
  }
}

// The engine fields that tell which project is open, and what a rule makes of them.
template <class Expected>
struct ClueCase {
  const char* name;
  std::optional<std::string> project_path;
  // The path that project_file_exists speaks about. It may lag behind project_path, and the flag
  // counts against project_path only when the two are equal as paths.
  std::optional<std::string> host_project_path;
  // False also stands for "not looked up yet", so it means a missing file only together with a
  // matching host_project_path.
  bool project_file_exists;
  std::optional<std::string> window_title;
  // Order matters to current_project, which falls back to the first entry.
  std::vector<RecentProject> recent;
  Expected expected;

  ProjectClues clues() const {
    // The values are passed by position, so this order has to follow ProjectClues.
    return {project_path, host_project_path, project_file_exists, window_title, recent};
  }
};
using RecognisedCase = ClueCase<bool>;

// A known path is enough unless that very path was looked up and found missing. Then, or with no
// path at all, the title's name must equal a recent project's name without its ".cpr" endings, in
// the same letter case. A mere prefix, which current_project accepts, does not count here.
TEST(ProjectRecognised, Table) {
  const std::vector<RecentProject> recent = {{"Mix.cpr", "/p/Mix.cpr"},
                                             {"Song.cpr", "/p/Song.cpr"}};
  // Both ".cpr" endings must go before this name equals the title "Song".
  const std::vector<RecentProject> twice = {{"Song.cpr.cpr", "/p/Song.cpr.cpr"}};
  const RecognisedCase cases[] = {
      {"path known, not looked up yet", "/p/Song.cpr", std::nullopt, false, std::nullopt, {}, true},
      {"path known, another file looked up",
       "/p/Song.cpr",
       "/p/Old.cpr",
       false,
       std::nullopt,
       {},
       true},
      {"path known and present", "/p/Song.cpr", "/p/Song.cpr", true, std::nullopt, {}, true},
      {"path missing, title names a recent project", "/p/Song.cpr", "/p/Song.cpr", false,
       "Cubase Pro Project - Song *", recent, true},
      {"path missing as the same path spelled otherwise", "/p/Song.cpr", "/p//Song.cpr/", false,
       "Cubase Pro Project - Other", recent, false},
      {"path missing, title names no recent project", "/p/Song.cpr", "/p/Song.cpr", false,
       "Cubase Pro Project - Other", recent, false},
      {"path missing, no title", "/p/Song.cpr", "/p/Song.cpr", false, std::nullopt, recent, false},
      {"no path, every trailing .cpr removed", std::nullopt, std::nullopt, false, "Song", twice,
       true},
      {"no path, a prefix is not enough",
       std::nullopt,
       std::nullopt,
       false,
       "Song",
       {{"Song Final.cpr", "/x"}},
       false},
      {"no path, case matters", std::nullopt, std::nullopt, false, "song", recent, false},
      {"no path, no recent projects", std::nullopt, std::nullopt, false, "Song", {}, false},
      {"no path, blank title", std::nullopt, std::nullopt, false, "   ", recent, false},
  };
  for (const auto& c : cases) EXPECT_EQ(project_recognised(c.clues()), c.expected) << c.name;
}

// The parent is rebuilt from components, so "/p/./Song.cpr/" gives "/p" without the extra "." or
// slash. The root, the empty path and a single relative name have no parent and give an empty
// string, while a file directly under the root gives "/".
TEST(PathParent, ComponentTable) {
  struct Case {
    const char* path;
    const char* parent;
  };
  const Case cases[] = {
      {"/p/Song.cpr", "/p"},
      {"/p//Song.cpr", "/p"},
      {"/p/./Song.cpr/", "/p"},
      {"/Song.cpr", "/"},
      {"/", ""},
      {"", ""},
      {"Song.cpr", ""},
      {"a/b/c", "a/b"},
      {"./a", "."},
      {"/p/../Song.cpr", "/p/.."},  // ".." stays as written
  };
  for (const auto& c : cases) EXPECT_EQ(path_parent(c.path), c.parent) << c.path;
}

// The folder's components must open the path's, and what follows them must hold no "..".
// "/p/Audio/../a.wav" is therefore refused although it would lead back into "/p". In "/p/../a.wav"
// against "/p/.." the ".." belongs to the matched part, so it is accepted.
TEST(PathInside, ComponentTable) {
  struct Case {
    const char* folder;
    const char* path;
    bool inside;
  };
  const Case cases[] = {
      {"/p", "/p/Lyvo Imports/a.wav", true},
      {"/p", "/p/Audio/deep/a.wav", true},
      {"/p/", "/p//a.wav", true},
      {"/p", "/pp/a.wav", false},  // a longer name is another folder
      {"/p/Song", "/p/a.wav", false},
      {"/p", "/q/p/a.wav", false},
      {"/p", "p/a.wav", false},  // a relative path is not inside an absolute folder
      {"/", "/a.wav", true},
      {"", "a.wav", false},  // no folder holds nothing
      {"", "/a.wav", false},
      {"/p/..", "/p/a.wav", false},  // ".." is compared as written
      {"/p/..", "/p/../a.wav", true},
      {"/p", "/p/../q/a.wav", false},  // leads back out of the folder
      {"/p", "/p/Audio/../../q/a.wav", false},
      {"/p", "/p/Audio/../a.wav", false},
      {"/p", "/p/Audio/..x/a.wav", true},  // only ".." itself leads out
      {"/P", "/p/a.wav", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_inside(c.folder, c.path), c.inside) << c.folder << " " << c.path;
}

// A path that ends in no real name, such as "/", "." or "/p/..", gives an empty string. The byte
// 0xFF cannot occur in UTF-8 and comes back as U+FFFD, so the result is valid text even when the
// path is not.
TEST(PathLastComponent, ComponentTable) {
  struct Case {
    std::string path;
    std::string last;
  };
  const Case cases[] = {
      {"/p/Song.cpr", "Song.cpr"},
      {"/p/Song.cpr/", "Song.cpr"},
      {"/p/Song.cpr/.", "Song.cpr"},
      {"Song.cpr", "Song.cpr"},
      {"/", ""},
      {"", ""},
      {"/p/..", ""},
      {".", ""},
      {"/p/S\xFFng.cpr", "S\uFFFDng.cpr"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_last_component(c.path), c.last) << c.path;
}

using CurrentCase = ClueCase<std::optional<RecentProject>>;

// The choice falls through in steps: the known path unless found missing, an exact match of the
// title's name, a prefix match in either direction, then the first recent project. A missing path
// is not used as a last resort, so with no recent projects the answer is none.
TEST(CurrentProjectClues, Table) {
  const RecentProject song{"Song.cpr", "/p/Song.cpr"};
  const RecentProject final_mix{"Song Final.cpr", "/p/Song Final.cpr"};
  const RecentProject mix{"Mix.cpr", "/p/Mix.cpr"};
  // Without ".cpr" this is "So", which begins "Song Final"; it covers the prefix match in which
  // the recent name is the shorter one.
  const RecentProject so{"So.cpr", "/p/So.cpr"};
  const CurrentCase cases[] = {
      {"the path, whatever the title says",
       "/q/Other.cpr",
       "/q/Other.cpr",
       true,
       "Cubase Pro Project - Song",
       {song},
       RecentProject{"Other.cpr", "/q/Other.cpr"}},
      {"the path before the engine thread looked it up",
       "/q/Other.cpr",
       std::nullopt,
       false,
       std::nullopt,
       {},
       RecentProject{"Other.cpr", "/q/Other.cpr"}},
      {"the path while another file is found missing",
       "/q/Other.cpr",
       "/q/Gone.cpr",
       false,
       std::nullopt,
       {song},
       RecentProject{"Other.cpr", "/q/Other.cpr"}},
      {"the path kept as written",
       "/q//Other.cpr/",
       std::nullopt,
       false,
       std::nullopt,
       {},
       RecentProject{"Other.cpr", "/q//Other.cpr/"}},
      {"the file deleted: the title's name matches a recent project",
       "/p/Song.cpr",
       "/p//Song.cpr",
       false,
       "Cubase Pro Project - Song *",
       {mix, song},
       song},
      {"an exact name wins over a prefix",
       std::nullopt,
       std::nullopt,
       false,
       "Song",
       {final_mix, song},
       song},
      {"a recent name that begins with the title's",
       std::nullopt,
       std::nullopt,
       false,
       "Song",
       {mix, final_mix},
       final_mix},
      {"a title's name that begins with a recent name",
       std::nullopt,
       std::nullopt,
       false,
       "Song Final",
       {mix, so},
       so},
      {"no match either way: the first",
       std::nullopt,
       std::nullopt,
       false,
       "Other",
       {song, mix},
       song},
      {"no title: the first", std::nullopt, std::nullopt, false, std::nullopt, {mix, song}, mix},
      {"case matters", std::nullopt, std::nullopt, false, "song", {mix, song}, mix},
      {"no recent projects", std::nullopt, std::nullopt, false, "Song", {}, std::nullopt},
      {"the file deleted and no recent projects",
       "/p/Song.cpr",
       "/p/Song.cpr",
       false,
       "Song",
       {},
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(current_project(c.clues()), c.expected) << c.name;
}

}  // namespace
}  // namespace quenlo
