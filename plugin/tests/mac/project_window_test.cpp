/*
 * Checks which window two searches take for the DAW's project window: one weighs represented files
 * and the known project path, the other goes by titles. Each table row describes a set of windows,
 * from which the test body builds real ones in the shared application, sets the main window and
 * known path, then compares both answers as indices into the row. The application and the known
 * path outlive a test, so they are reset around each row. A separate test covers reading and
 * matching a title directly.
 */
#include "mac/project_window.h"

#include <gtest/gtest.h>

#include "appkit/application.h"

namespace quenlo {
namespace {

using appkit::app;

// Rows usually give just the first two fields, which leaves a window visible and without a URL. An
// empty `represented` stands for a window with no file.
struct Win {
  std::string title;
  std::string represented;
  bool visible = true;
  // When set, it outweighs `represented`: a window with kSong as its file name but a URL to
  // Take.wav is not a project window.
  std::optional<std::string> url = std::nullopt;  // the represented URL
};

struct Case {
  const char* name;
  std::vector<Win> windows;  // front to back
  // Without a value the path search has nothing to choose by, so it answers only when a single
  // candidate remains: projects A and B together give -1, even when B is the main window.
  std::optional<std::string> known;
  int main = -1;       // the main window's index, -1 for none
  // Both answers are positions in `windows`. They differ where the evidence conflicts: with titles
  // "Cubase Pro Project - Song" and "Mix", the latter representing kSong, the path search gives 1
  // and the title search 0.
  int with_path = -1;  // what find_project_window answers (-1: none)
  int by_title = -1;   // what find_project_window_by_title answers
};

// Test names and failures show the case by its name, not its bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// Rows rely on both the stem "Song" and the file name "Song.cpr", since a title may end with
// either one, in any letter case.
const std::string kSong = "/Projects/Song/Song.cpr";

class ProjectWindow : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { app().reset(); }
  void TearDown() override {
    // The path is process-wide, so a leftover value would steer the searches of later tests.
    KNOWN_PROJECT_PATH.set(std::nullopt);
    app().reset();
  }
};

// A null window gives -1, which is how "none found" compares equal to a row's -1. A window that is
// not in `made` gives -1 as well.
int index_of(const std::vector<std::shared_ptr<appkit::Window>>& made, appkit::Window* w) {
  for (size_t i = 0; i < made.size(); ++i)
    if (made[i].get() == w) return static_cast<int>(i);
  return -1;
}

TEST_P(ProjectWindow, IsChosenAsTheHostWouldWantIt) {
  const Case& c = GetParam();
  // Sized up front because the slots are filled from the back, keeping each window at its row's
  // index.
  std::vector<std::shared_ptr<appkit::Window>> made(c.windows.size());
  // The test and decrement in one step suit an unsigned index: three windows are made as 2, 1, 0,
  // and an empty row makes none.
  for (size_t i = c.windows.size(); i-- > 0;) {  // the last made is in front
    made[i] = app().make_window(appkit::make_rect(0, 0, 100, 100), c.windows[i].title);
    made[i]->represented_filename = c.windows[i].represented;
    made[i]->visible = c.windows[i].visible;
    made[i]->represented_url = c.windows[i].url;
  }
  // The check comes before the cast, since -1 as a size_t would be a huge index.
  if (c.main >= 0) {
    made[static_cast<size_t>(c.main)]->make_key_window();
    // Making a window key is expected to make it main too; if it did not, the row would be testing
    // another situation, so the test stops here.
    ASSERT_TRUE(made[static_cast<size_t>(c.main)]->is_main());
  }
  KNOWN_PROJECT_PATH.set(c.known);
  // Both searches run on the same windows with the known path set, so a row also shows when the
  // title search is not swayed by that path.
  EXPECT_EQ(index_of(made, find_project_window()), c.with_path);
  EXPECT_EQ(index_of(made, find_project_window_by_title()), c.by_title);
}

// The mixers take indices 0 to 127 and the project window index 128. It matches by title and by
// file, so only the limit on windows looked at can explain an answer of -1.
std::vector<Win> many_windows_then_the_project() {
  std::vector<Win> w(128, Win{"Mixer", ""});
  w.push_back(Win{"Cubase Pro Project - Song", kSong});
  return w;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProjectWindow,
    ::testing::Values(
        Case{"one project window, no path",
             {{"Plug-in", ""}, {"Cubase Pro Project - Song", ""}},
             std::nullopt,
             -1,
             1,
             1},
        Case{"two project windows, no path: none, or the main one by title",
             {{"Cubase Pro Project - A", ""}, {"Cubase Pro Project - B", ""}},
             std::nullopt,
             1,
             -1,
             1},
        Case{"two project windows, no path, no main window: the first by title",
             {{"Cubase Pro Project - A", ""}, {"Cubase Pro Project - B", ""}},
             std::nullopt,
             -1,
             -1,
             0},
        Case{"the represented file wins over a title that names the project",
             {{"Cubase Pro Project - Song", ""}, {"Mix", kSong}},
             kSong,
             -1,
             1,
             0},
        Case{"two titles end with the stem: no guessing",
             {{"Cubase Pro Project - Song", ""}, {"Nuendo Project - Song", ""}},
             kSong,
             -1,
             -1,
             0},
        Case{"one title names the stem, in another letter case",
             {{"Cubase Pro Project - Other", ""}, {"Cubase Pro Project - SONG", ""}},
             kSong,
             -1,
             1,
             0},
        Case{"a title that ends with the file name", {{"Song.CPR", ""}}, kSong, -1, 0, 0},
        Case{"an .npr file makes any window a candidate",
             {{"Anything", "/p/Show.NPR"}},
             std::nullopt,
             -1,
             0,
             -1},
        Case{"the represented URL's path is compared, decoded",
             {{"Cubase Pro Project - My Song", ""},
              {"Mix", "", true, "file:///Projects/My%20Song/My%20Song.cpr"}},
             std::string("/Projects/My Song/My Song.cpr"),
             -1,
             1,
             0},
        Case{"a represented URL of another file outweighs the file name",
             {{"Anything", kSong, true, "file:///p/Take.wav"}},
             std::nullopt,
             -1,
             -1,
             -1},
        Case{"a represented URL whose decoded path holds a NUL is no project file",
             {{"Anything", "", true, "file:///p/notes.txt%00.cpr"}},
             std::nullopt,
             -1,
             -1,
             -1},
        Case{"other represented files do not",
             {{"Anything", "/p/Take.wav"}},
             std::nullopt,
             -1,
             -1,
             -1},
        Case{"the words in lower case are not a project title",
             {{"cubase pro project - song", ""}},
             std::nullopt,
             -1,
             -1,
             -1},
        Case{"invisible windows are skipped",
             {{"Cubase Pro Project - Song", kSong, false}, {"Cubase Pro Project - B", ""}},
             std::nullopt,
             -1,
             1,
             1},
        Case{"a main window without a project title is passed over",
             {{"Plug-in", ""}, {"Cubase Pro Project - Song", ""}},
             std::nullopt,
             0,
             1,
             1},
        Case{"a known path without a file name finds nothing by title",
             {{"Cubase Pro Project - Song", ""}},
             std::string("/Projects/Song/"),
             -1,
             -1,
             0},
        Case{"a known path that no window names",
             {{"Cubase Pro Project - Song", ""}},
             std::string("/Projects/Other.cpr"),
             -1,
             -1,
             0},
        Case{"windows after the 128th are never looked at", many_windows_then_the_project(), kSong,
             -1, -1, -1}),
    [](const ::testing::TestParamInfo<Case>& param) {
      // GoogleTest accepts only letters, digits and underscores here and needs unique names. "one
      // project window, no path" becomes "one_project_window__no_path", so two case names must
      // differ in more than punctuation.
      std::string name;
      // The cast matters because isalnum is undefined for negative char values, which bytes beyond
      // ASCII can be.
      for (char ch : std::string(param.param.name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(ProjectWindowTitle, IsUtf8WithBrokenSequencesReplaced) {
  // This test does not use the fixture, so it resets the application itself, before and after.
  app().reset();
  // The byte C3 opens a two-byte UTF-8 sequence that never completes, so the title must come back
  // with U+FFFD in its place.
  auto w = app().make_window(appkit::make_rect(0, 0, 1, 1), "Project - \xC3");
  EXPECT_EQ(nswindow_title(*w), "Project - \uFFFD");
  EXPECT_TRUE(title_names_project("cubase pro project - song", "song"));
  EXPECT_TRUE(title_names_project("song.cpr", "song"));
  // The stem has to end the title, apart from a file extension: "song 2" is another project,
  // though it contains "song".
  EXPECT_FALSE(title_names_project("cubase pro project - song 2", "song"));
  app().reset();
}

}  // namespace
}  // namespace quenlo
