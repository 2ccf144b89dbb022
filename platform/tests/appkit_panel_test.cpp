/*
 * Checks save and open panels and the file URL conversion they report through. Running a panel
 * makes it the modal window and calls the application's panel_user, which plays the person and
 * returns a choice; the choice is kept on the panel and read back through its accessors. With no
 * panel_user set, the answer is cancel. The begin variants deliver the answer to a handler when
 * the run loop next turns. Resetting the application between tests also removes a panel_user that
 * captured a test's locals.
 */
#include <gtest/gtest.h>

#include "appkit/application.h"
#include "appkit/foundation.h"
#include "appkit/panel.h"

namespace quenlo::appkit {
namespace {

struct Panels : ::testing::Test {
  void SetUp() override { app().reset(); }
  void TearDown() override { app().reset(); }
};

TEST_F(Panels, WithoutAPersonAPanelIsCancelledAndReportsNothing) {
  auto panel = make_save_panel();
  EXPECT_TRUE(is_kind_of(*panel, "NSSavePanel"));
  EXPECT_FALSE(panel->is_open_panel());
  EXPECT_EQ(msg_send(*panel, "runModal").number, kModalResponseCancel);
  // A cancelled run counts as shown too.
  EXPECT_EQ(panel->times_shown, 1u);
  // With nothing chosen, the URL, path and folder are absent, while the name field is an empty
  // string.
  EXPECT_EQ(msg_send(*panel, "URL").text, std::nullopt);
  EXPECT_EQ(msg_send(*panel, "filename").text, std::nullopt);
  EXPECT_EQ(msg_send(*panel, "directoryURL").text, std::nullopt);
  EXPECT_EQ(msg_send(*panel, "nameFieldStringValue").text, "");
  EXPECT_TRUE(app().windows().empty());
}

TEST_F(Panels, TheChosenFileIsReportedAsURLPathNameAndFolder) {
  auto panel = make_save_panel();
  panel->name_field = "Song.dawproject";
  std::vector<std::string> seen;
  app().panel_user = [&](FilePanel& p) {
    // The panel shows as the modal window while the person decides.
    seen.push_back(p.name_field);
    EXPECT_EQ(app().modal_window(), &p);
    EXPECT_EQ(app().windows().front().get(), &p);
    // The chosen name differs from the suggested "Song.dawproject", so the checks below can tell
    // that the choice overwrites the name field.
    return PanelChoice{true, {"/Users/me/My Songs/Song 2.dawproject"}};
  };
  EXPECT_EQ(msg_send(*panel, "runModalForTypes:").number, kModalResponseOK);
  EXPECT_EQ(seen, std::vector<std::string>{"Song.dawproject"});
  EXPECT_EQ(app().modal_window(), nullptr);
  // URLs escape the spaces as %20, while filename gives the path as it was chosen.
  EXPECT_EQ(msg_send(*panel, "URL").text, "file:///Users/me/My%20Songs/Song%202.dawproject");
  EXPECT_EQ(msg_send(*panel, "filename").text, "/Users/me/My Songs/Song 2.dawproject");
  EXPECT_EQ(msg_send(*panel, "nameFieldStringValue").text, "Song 2.dawproject");
  // The folder is the path up to its last slash, without that slash.
  EXPECT_EQ(msg_send(*panel, "directoryURL").text, "file:///Users/me/My%20Songs");
  // Running it again and cancelling forgets the choice.
  app().panel_user = nullptr;
  EXPECT_EQ(msg_send(*panel, "runModalForDirectory:file:types:").number, kModalResponseCancel);
  EXPECT_EQ(msg_send(*panel, "URL").text, std::nullopt);
}

TEST_F(Panels, AnOpenPanelReportsEveryFileAndDefinesItsOwnAccessors) {
  auto open_class = objc_get_class("NSOpenPanel");
  auto save_class = objc_get_class("NSSavePanel");
  // Running is inherited; the URL accessors are its own.
  EXPECT_EQ(class_get_instance_method(*open_class, "runModal"),
            class_get_instance_method(*save_class, "runModal"));
  // Code that replaces URL on the save panel class therefore leaves open panels untouched, whereas
  // replacing runModal affects both.
  EXPECT_NE(class_get_instance_method(*open_class, "URL"),
            class_get_instance_method(*save_class, "URL"));
  // In Objective-C type encoding: a 64-bit signed integer result (q), then the receiver (@) and
  // the selector (:).
  EXPECT_EQ(class_get_instance_method(*open_class, "runModal")->types, "q@:");

  auto panel = make_open_panel();
  EXPECT_TRUE(panel->is_open_panel());
  // Before a run the plural accessor answers an empty list, not an absent value.
  EXPECT_EQ(msg_send(*panel, "URLs").texts, std::vector<std::string>{});
  app().panel_user = [](FilePanel&) { return PanelChoice{true, {"/a/one.wav", "/a/two.wav"}}; };
  EXPECT_EQ(msg_send(*panel, "runModal").number, kModalResponseOK);
  // With several files chosen, the singular accessor reports the first.
  EXPECT_EQ(msg_send(*panel, "URL").text, "file:///a/one.wav");
  EXPECT_EQ(msg_send(*panel, "URLs").texts,
            (std::vector<std::string>{"file:///a/one.wav", "file:///a/two.wav"}));
  EXPECT_EQ(msg_send(*panel, "filenames").texts,
            (std::vector<std::string>{"/a/one.wav", "/a/two.wav"}));
}

TEST_F(Panels, BeginAnswersTheCompletionHandlerInALaterTurn) {
  auto panel = make_save_panel();
  auto sheet_parent = app().make_window(make_rect(0, 0, 10, 10), "Project");
  app().panel_user = [](FilePanel&) { return PanelChoice{true, {"/x/y.dawproject"}}; };
  std::vector<int64_t> answers;
  Message m;
  m.object = sheet_parent.get();
  m.handler = [&](int64_t response) { answers.push_back(response); };
  msg_send(*panel, "beginSheetModalForWindow:completionHandler:", m);
  Message free_standing;
  // The added 10 tells the two handlers apart, so the list proves the order they were answered in
  // as well as the results.
  free_standing.handler = [&](int64_t response) { answers.push_back(response + 10); };
  msg_send(*panel, "beginWithCompletionHandler:", free_standing);
  EXPECT_TRUE(answers.empty());
  // Both begin calls have returned without an answer; one turn of the loop delivers both, in the
  // order they were begun.
  app().run_loop().run_due();
  EXPECT_EQ(answers, (std::vector<int64_t>{kModalResponseOK, kModalResponseOK + 10}));
  EXPECT_EQ(panel->times_shown, 2u);
}

TEST(FileUrls, PathsBecomeFileUrlsAndBack) {
  struct Case {
    std::string path;
    std::string url;
  };
  // Each pair is tried in both directions. Escaping works on UTF-8 bytes, so "Ü" becomes the two
  // escapes %C3%9C, and "%" itself becomes %25; slashes stay as they are.
  for (const Case& c : std::vector<Case>{
           {"/a/b.wav", "file:///a/b.wav"},
           {"/My Songs/Ü 100%.cpr", "file:///My%20Songs/%C3%9C%20100%25.cpr"},
           {"/q?#[]\"", "file:///q%3F%23%5B%5D%22"},
           {"relative/x", "file://relative/x"},
       }) {
    EXPECT_EQ(file_url_from_path(c.path), c.url) << c.path;
    EXPECT_EQ(path_from_file_url(c.url), c.path) << c.url;
  }
  EXPECT_EQ(path_from_file_url("http://x/y"), std::nullopt);
  // An escape needs two hex digits: one cut short or holding other characters makes the whole
  // conversion fail.
  EXPECT_EQ(path_from_file_url("file:///a%2"), std::nullopt);
  EXPECT_EQ(path_from_file_url("file:///a%zz"), std::nullopt);
  // Decoding accepts escapes that encoding would not produce: %41 is "A", a letter that
  // file_url_from_path leaves plain.
  EXPECT_EQ(path_from_file_url("file:///a%41"), "/aA");
}

}  // namespace
}  // namespace quenlo::appkit
