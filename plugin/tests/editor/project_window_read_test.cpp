// Reading which project Cubase has open from its windows: the represented file first, the title
// rule, the 64-window cap, the main window as the last resort, and the once-a-second pace.
#include "editor/project_window_read.h"

#include <gtest/gtest.h>

#include "appkit/application.h"
#include "due_table.h"
#include "editor/cubase_windows.h"

namespace quenlo {
namespace {

using std::chrono::milliseconds;
using Opt = std::optional<std::string>;

// One window's answers in the order represented URL, represented file, title. Each may be missing
// on its own. The URL is given as a path here, because turning it into one is url_path's work,
// tested further down.
WindowAnswers window(Opt url, Opt file, Opt title) {
  return WindowAnswers{std::move(url), std::move(file), std::move(title)};
}

// A list that was really read, even if it is empty. This differs from CubaseWindows with nullopt,
// where the main window's title isn't used either.
CubaseWindows listed(std::vector<std::optional<WindowAnswers>> windows, Opt main_title = {}) {
  return CubaseWindows{std::move(windows), std::move(main_title)};
}

// Path and title are searched for separately, and each takes its first match. They can come from
// different windows: in one row the title is from the first window and the path from the second.
TEST(ProjectWindowRead, Table) {
  const Opt none;
  struct Case {
    const char* what;
    CubaseWindows windows;
    ProjectWindowRead expected;
  };
  // In the row with a NUL the strings are given their lengths, 17 and 9, because a plain literal
  // would end at the NUL: 12 characters, the NUL and 4 more make 17. Both end in a project
  // extension and must still be passed over in favour of the next window's path.
  const Case cases[] = {
      {"no application or no window list", CubaseWindows{std::nullopt, "Song.cpr"}, {}},
      {"the represented URL first",
       listed({window("/p/Url.cpr", "/p/File.cpr", "Cubase Pro Project - Song")}),
       {"/p/Url.cpr", "Cubase Pro Project - Song"}},
      {"the represented file when the URL is no project file",
       listed({window("/p/notes.txt", "/p/File.cpr", none)}),
       {"/p/File.cpr", none}},
      {"upper-case .CPR kept as it is",
       listed({window(none, "/P/Song.CPR", none)}),
       {"/P/Song.CPR", none}},
      {".npr counts for paths", listed({window("/p/Song.npr", none, none)}), {"/p/Song.npr", none}},
      {"a project title without a represented file gives only the title",
       listed({window(none, none, "Cubase Pro Project - Song")}),
       {none, "Cubase Pro Project - Song"}},
      {"a title ending .cpr in any case",
       listed({window(none, none, "Song.CpR")}),
       {none, "Song.CpR"}},
      {"\"Project - \" is exact case",
       listed({window(none, none, "cubase project - Song")}, "Mixer"),
       {none, "Mixer"}},
      {"a title ending .npr is no project title, the main window's stands",
       listed({window(none, none, "Song.npr")}, "Transport"),
       {none, "Transport"}},
      {"the first match of each kind wins, from different windows",
       listed({window(none, none, "Song.cpr"), window(none, "/a/One.cpr", "B.cpr"),
               window(none, "/a/Two.cpr", none)}),
       {"/a/One.cpr", "Song.cpr"}},
      {"a missing window is skipped",
       listed({std::nullopt, window(none, "/a/One.cpr", "One.cpr")}),
       {"/a/One.cpr", "One.cpr"}},
      {"an empty list takes the main window's title", listed({}, "Whatever"), {none, "Whatever"}},
      {"an empty main window title is not taken", listed({}, ""), {}},
      {"a path with a NUL inside names another file to the system: passed over",
       listed({window(std::string("/p/notes.txt\0.cpr", 17), std::string("/p/a\0.npr", 9), none),
               window(none, "/p/Song.cpr", none)}),
       {"/p/Song.cpr", none}},
      {"the main window is not asked when a title was found",
       listed({window(none, none, "Song.cpr")}, "Main"),
       {none, "Song.cpr"}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_project_window(c.windows), c.expected) << c.what;
}

// Tests the cap in read_project_window itself, with a list that is longer than allowed.
TEST(ProjectWindowRead, OnlyTheFirst64WindowsAreLookedAt) {
  auto project_at = [](size_t index) {
    // Makes index + 1 windows, all without a usable path or title, and then turns the last one
    // into the project. Nothing before it can match, so the result depends only on whether that
    // last window is reached.
    std::vector<std::optional<WindowAnswers>> windows(index + 1,
                                                      window(std::nullopt, "", "Untitled"));
    windows[index] = window(std::nullopt, "/p/Song.cpr", "Cubase Pro Project - Song");
    return read_project_window(listed(std::move(windows), "Main"));
  };
  // Index 63 is the 64th window and still counts. Index 64 is the 65th: its path and title are
  // both ignored, and the main window's title steps in.
  EXPECT_EQ(project_at(63), (ProjectWindowRead{"/p/Song.cpr", "Cubase Pro Project - Song"}));
  EXPECT_EQ(project_at(64), (ProjectWindowRead{std::nullopt, "Main"}));
}

// The limit is strict, so exactly 1000 ms is not yet due. A clock that went back gives a negative
// span, which is not due either; no earlier read at all is due at once.
TEST(ProjectWindowRead, ReadAtMostOnceASecond) {
  test::expect_due(window_read_due, {
                                        {false, milliseconds(0), true},
                                        {true, milliseconds(999), false},
                                        {true, milliseconds(1000), false},  // "more than" a second
                                        {true, milliseconds(1001), true},
                                        {true, milliseconds(-1), false},  // the clock went back
                                        {true, -std::chrono::hours(1), false},
                                    });
}

TEST(UrlPath, Table) {
  struct Case {
    const char* url;
    Opt path;
  };
  // Scheme, host, query and fragment are dropped, and valid escapes are decoded: "%20" becomes a
  // blank and "%2e" a dot. A slash at the end goes too, except when it is the whole path. Text
  // without the scheme gives nullopt, not an empty path.
  const Case cases[] = {
      {"file:///Users/ada/Songs/My%20Song.cpr", "/Users/ada/Songs/My Song.cpr"},
      {"file://localhost/p/Song.cpr", "/p/Song.cpr"},
      {"file:///p/Song%2ecpr", "/p/Song.cpr"},
      {"file:///p/folder/", "/p/folder"},
      {"file:///", "/"},
      {"file:///p/100%", "/p/100%"},          // a lone % stays
      {"file:///p/a%zz.cpr", "/p/a%zz.cpr"},  // so does a bad escape
      {"file:///p/Song.cpr?x=1#y", "/p/Song.cpr"},
      {"file:///p/Rock+Roll.cpr", "/p/Rock+Roll.cpr"},  // "+" is no blank in a path
      {"/p/Song.cpr", std::nullopt},                    // no scheme: not a URL
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(url_path(c.url), c.path) << c.url;
}

class CubaseWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { appkit::app().reset(); }
  void TearDown() override { appkit::app().reset(); }
  std::shared_ptr<appkit::Window> make(std::string title) {
    return appkit::app().make_window(appkit::Rect{{0, 0}, {800, 600}}, std::move(title));
  }
};

// Goes the whole way from windows to result: read_cubase_windows collects the answers and decodes
// the URL, and read_project_window chooses among them.
TEST_F(CubaseWindowsTest, TheStandInsWindowsAnswerAsCubasesDo) {
  auto mixer = make("MixConsole");
  auto project = make("Cubase Pro Project - Song");
  project->represented_url = "file:///Users/ada/My%20Song.cpr";
  // Names a different file from the URL on purpose, so the result shows which of the two was used.
  // Once the URL is cleared below, this one is taken.
  project->represented_filename = "/Users/ada/Other.cpr";
  EXPECT_EQ(read_project_window(read_cubase_windows()),
            (ProjectWindowRead{"/Users/ada/My Song.cpr", "Cubase Pro Project - Song"}));
  project->represented_url.reset();
  EXPECT_EQ(read_project_window(read_cubase_windows()).found_path, "/Users/ada/Other.cpr");
}

TEST_F(CubaseWindowsTest, The65thWindowIsNeverAsked) {
  auto project = make("Cubase Pro Project - Song");  // new windows open in front of it
  project->represented_filename = "/p/Song.cpr";
  // Each new window goes in front, so 64 panels push the project from first place to the 65th.
  for (int i = 0; i < 64; ++i) make("Panel " + std::to_string(i));
  CubaseWindows read = read_cubase_windows();
  ASSERT_TRUE(read.windows);
  // The cap already holds while the windows are collected, not only when the list is evaluated.
  EXPECT_EQ(read.windows->size(), 64u);
  EXPECT_EQ(read_project_window(read).found_path, std::nullopt);
  // Closing one panel moves the project up to 64th place, where it is found again. So it was
  // missed for its position alone.
  appkit::app().close_window(*appkit::app().windows().front());
  EXPECT_EQ(read_project_window(read_cubase_windows()).found_path, "/p/Song.cpr");
}

}  // namespace
}  // namespace quenlo
