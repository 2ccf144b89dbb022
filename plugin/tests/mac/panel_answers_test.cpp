/*
 * Tests the answers prepared for the host's file panels: a pending path is handed to the next
 * fitting open or save panel, which then returns OK without being shown. A test sets a pending
 * answer, moves the clock if age matters, and sends the panel the messages a host would send, so
 * the installed hooks run. An answered panel goes on reporting the path through its accessors for
 * a while; without an answer, the panel's own methods run and the scripted person decides. Pending
 * and current answers are process-wide, so they are cleared around each test.
 */
#include "mac/panel_answers.h"

#include <gtest/gtest.h>

#include <deque>

#include "../test_support.h"
#include "appkit/application.h"
#include "appkit/foundation.h"
#include "mac/panel_hooks.h"
#include "sim_host.h"
#include "test_seams.h"

namespace quenlo {
namespace {

using appkit::app;
using appkit::FilePanel;
using appkit::PanelChoice;
using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string kExport = "/Users/me/Songs/Song.dawproject";
const std::string kTake = "/Users/me/Songs/Audio/Take 1.wav";

// The members depend on their order: `env` reads the folder of `data`, and `seams` is built from
// `env` and `doubles`. `shown` counts panels that really appeared, which is how a test tells a
// prepared answer from a person's choice with the same response.
struct PanelAnswers : ::testing::Test {
  test::DataFolder data;
  MapEnv env{{DATA_DIR_VAR, data.path().string()}};  // the log goes to `data`
  test::TestSeams doubles;
  // The answers are stamped on the run loop's clock, which the test moves.
  Seams seams{app().run_loop().clock(), doubles.sleeper, env,
              doubles.spawner,          doubles.tools,   doubles.opener,
              doubles.sockets,          doubles.waiter};
  std::deque<PanelChoice> person;  // what the person does with the panels that show
  int shown = 0;

  void SetUp() override {
    app().reset();
    test::install_panel_hooks_for_tests();
    // Both pending slots and the current answer outlive a test, so one left by an earlier test
    // could answer this one's first panel.
    clear_pending_open_answer();
    clear_pending_save_answer();
    CURRENT_PANEL_ANSWER.set(std::nullopt);
    app().panel_user = [this](FilePanel&) {
      ++shown;
      PanelChoice c;
      // With nothing queued, a default choice is returned, which the panel treats as Cancel. A
      // test that expects Cancel therefore needs no setup.
      if (!person.empty()) {
        c = person.front();
        person.pop_front();
      }
      return c;
    };
  }
  void TearDown() override {
    // A pending answer refers to the environment it was set with, here the fixture's `env`, so it
    // must be gone before the fixture is destroyed.
    clear_pending_open_answer();
    clear_pending_save_answer();
    CURRENT_PANEL_ANSWER.set(std::nullopt);
    app().reset();
  }
  void wait(std::chrono::nanoseconds d) { app().run_loop().clock().advance(d); }
  // A save panel as the host sets one up for its export.
  std::shared_ptr<FilePanel> export_panel() {
    auto p = appkit::make_save_panel();
    p->name_field = "Song.dawproject";
    p->allowed_file_types = {"dawproject"};
    return p;
  }
  // Sent as a message by selector, so it is looked up on the panel's class and finds the installed
  // hook, as a host's call would.
  int64_t run(FilePanel& p) { return appkit::msg_send(p, "runModal").number; }
  std::optional<std::string> url(FilePanel& p) { return appkit::msg_send(p, "URL").text; }
};

TEST_F(PanelAnswers, AnAnswerIsUsedOnlyWithinItsValidity) {
  struct Case {
    const char* name;
    bool open;
    std::chrono::milliseconds age;
    bool answered;
  };
  // The ends are exclusive: an open answer is refused at exactly 20 s and a save answer at exactly
  // 30 s. The two rows at 25 s show that the kinds have separate limits, since the same age is too
  // old for one and fine for the other.
  for (const Case& c : std::vector<Case>{
           {"open, 19.9 s", true, milliseconds(19900), true},
           {"open, 20 s", true, milliseconds(20000), false},
           {"open, 25 s", true, milliseconds(25000), false},
           {"save, 25 s", false, milliseconds(25000), true},
           {"save, 29.9 s", false, milliseconds(29900), true},
           {"save, 30 s", false, milliseconds(30000), false},
       }) {
    SCOPED_TRACE(c.name);
    shown = 0;
    auto panel = c.open ? appkit::make_open_panel() : export_panel();
    if (c.open)
      set_pending_open_answer(seams, kTake);
    else
      set_pending_save_answer(seams, kExport);
    // The wait lies between setting the answer and running the panel, so it is the age the hook
    // sees.
    wait(c.age);
    EXPECT_EQ(run(*panel), c.answered ? appkit::kModalResponseOK : appkit::kModalResponseCancel);
    EXPECT_EQ(shown, c.answered ? 0 : 1);
    EXPECT_EQ(url(*panel), c.answered
                               ? std::optional(appkit::file_url_from_path(c.open ? kTake : kExport))
                               : std::nullopt);
    // Taken out either way: the next panel shows.
    EXPECT_FALSE((c.open ? PENDING_OPEN_ANSWER : PENDING_SAVE_ANSWER).get());
  }
  // One of the three open cases and two of the three save cases are answered, so an expired answer
  // must not write this line.
  EXPECT_EQ(data.count_containing("import: answering Cubase's file window with " + kTake), 1u);
  EXPECT_EQ(data.count_containing("export: answering Cubase's save window with " + kExport), 2u);
}

TEST_F(PanelAnswers, EachKindOfPanelTakesOnlyItsOwnAnswer) {
  // The open panel runs first on purpose: it must be shown and must leave the save answer for the
  // save panel after it. The second half does the same the other way round, so `shown` goes from 1
  // to 2 for the save panel and stays at 2 for the answered open panel.
  set_pending_save_answer(seams, kExport);
  auto open = appkit::make_open_panel();
  EXPECT_EQ(run(*open), appkit::kModalResponseCancel);
  EXPECT_EQ(shown, 1);
  auto save = export_panel();
  EXPECT_EQ(run(*save), appkit::kModalResponseOK);
  // The open panel does not report the save panel's answer.
  EXPECT_EQ(url(*open), std::nullopt);

  set_pending_open_answer(seams, kTake);
  EXPECT_EQ(run(*export_panel()), appkit::kModalResponseCancel);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(run(*open), appkit::kModalResponseOK);
  EXPECT_EQ(shown, 2);
}

TEST_F(PanelAnswers, TheSaveAnswerWaitsForAPanelThatSavesADawproject) {
  set_pending_save_answer(seams, kExport);
  auto project = appkit::make_save_panel();
  project->name_field = "Song.cpr";
  // The person's choice differs from the prepared path, so the URL tells which of the two the
  // panel used.
  person.push_back({true, {"/Users/me/Songs/Song 2.cpr"}});
  EXPECT_EQ(run(*project), appkit::kModalResponseOK);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(url(*project), appkit::file_url_from_path("/Users/me/Songs/Song 2.cpr"));
  EXPECT_TRUE(PENDING_SAVE_ANSWER.get());

  // Known by its file types alone, too.
  auto by_type = appkit::make_save_panel();
  // The spelling differs in case from the "dawproject" the export panel uses, so the match on file
  // types has to ignore case.
  by_type->allowed_file_types = {"DAWproject"};
  EXPECT_EQ(run(*by_type), appkit::kModalResponseOK);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(url(*by_type), appkit::file_url_from_path(kExport));
}

TEST_F(PanelAnswers, OneAnswerServesOnePanelAndTheNextClearsIt) {
  set_pending_save_answer(seams, kExport);
  auto first = export_panel();
  auto second = export_panel();
  EXPECT_EQ(run(*first), appkit::kModalResponseOK);
  EXPECT_EQ(url(*first), appkit::file_url_from_path(kExport));
  // Running the second panel, though nothing is pending for it, ends the first one's answer; the
  // current answer is a single slot, not one per panel.
  EXPECT_EQ(run(*second), appkit::kModalResponseCancel);
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(CURRENT_PANEL_ANSWER.get());
  EXPECT_EQ(url(*first), std::nullopt);  // its own method again: nothing was chosen in it
}

TEST_F(PanelAnswers, AnAnsweredPanelReportsThePathThroughEveryAccessorFor15Seconds) {
  set_pending_save_answer(seams, kExport);
  auto save = export_panel();
  ASSERT_EQ(run(*save), appkit::kModalResponseOK);
  // 14 s after the answer the path is still reported; the further 2 s below make 16, past the
  // limit of 15.
  wait(seconds(14));
  EXPECT_EQ(url(*save), "file:///Users/me/Songs/Song.dawproject");
  EXPECT_EQ(appkit::msg_send(*save, "filename").text, kExport);
  EXPECT_EQ(appkit::msg_send(*save, "nameFieldStringValue").text, "Song.dawproject");
  EXPECT_EQ(appkit::msg_send(*save, "directoryURL").text, "file:///Users/me/Songs");
  wait(seconds(2));
  EXPECT_EQ(url(*save), std::nullopt);
  // The same text as before, but from another source: it is now the panel's own name field, which
  // `export_panel()` filled in. The URL and folder have no such value and fall back to nothing.
  EXPECT_EQ(appkit::msg_send(*save, "nameFieldStringValue").text, "Song.dawproject");
  EXPECT_EQ(appkit::msg_send(*save, "directoryURL").text, std::nullopt);

  set_pending_open_answer(seams, kTake);
  auto open = appkit::make_open_panel();
  ASSERT_EQ(run(*open), appkit::kModalResponseOK);
  // The URL form escapes the space in "Take 1.wav" as %20, while the filename accessors give the
  // plain path.
  EXPECT_EQ(appkit::msg_send(*open, "URLs").texts,
            std::vector<std::string>{"file:///Users/me/Songs/Audio/Take%201.wav"});
  EXPECT_EQ(appkit::msg_send(*open, "filenames").texts, std::vector<std::string>{kTake});
  EXPECT_EQ(appkit::msg_send(*open, "filename").text, kTake);
  // A path that cannot be a C string is reported empty.
  set_pending_open_answer(seams, std::string("/a\0b.wav", 8));
  // The explicit length of 8 keeps the NUL and what follows it in the string; built from the
  // literal alone it would end at "/a". The panel still returns OK, and just the reported filename
  // is empty.
  ASSERT_EQ(run(*open), appkit::kModalResponseOK);
  EXPECT_EQ(appkit::msg_send(*open, "filename").text, "");
}

TEST_F(PanelAnswers, TheNameFieldAndFolderComeFromThePathsLastComponent) {
  struct Case {
    std::string path;
    std::string name;
    std::optional<std::string> folder;
  };
  // A trailing slash is ignored, so "/a/b/" gives the name "b" in "/a". A bare name has no folder,
  // and "/" has neither name nor folder. The panel's own name field says "Song.dawproject"
  // throughout, so "b" and the empty name can come only from the answer.
  for (const Case& c : std::vector<Case>{
           {"/a/b/Song.dawproject", "Song.dawproject", "file:///a/b"},
           {"/a/b/", "b", "file:///a"},
           {"/Song.dawproject", "Song.dawproject", "file:///"},
           {"Song.dawproject", "Song.dawproject", std::nullopt},
           {"/", "", std::nullopt},
       }) {
    SCOPED_TRACE(c.path);
    set_pending_save_answer(seams, c.path);
    auto save = export_panel();
    ASSERT_EQ(run(*save), appkit::kModalResponseOK);
    EXPECT_EQ(appkit::msg_send(*save, "nameFieldStringValue").text, c.name);
    EXPECT_EQ(appkit::msg_send(*save, "directoryURL").text, c.folder);
  }
}

TEST_F(PanelAnswers, WithoutAnAnswerEveryMethodBehavesAsBefore) {
  auto open = appkit::make_open_panel();
  // Two files are chosen so that the single and plural accessors differ: URL gives the first, URLs
  // and filenames give both in order.
  person.push_back({true, {"/a/one.wav", "/a/two.wav"}});
  EXPECT_EQ(appkit::msg_send(*open, "runModalForTypes:").number, appkit::kModalResponseOK);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(url(*open), "file:///a/one.wav");
  EXPECT_EQ(appkit::msg_send(*open, "URLs").texts,
            (std::vector<std::string>{"file:///a/one.wav", "file:///a/two.wav"}));
  EXPECT_EQ(appkit::msg_send(*open, "filenames").texts,
            (std::vector<std::string>{"/a/one.wav", "/a/two.wav"}));
  auto save = export_panel();
  person.push_back({true, {"/b/Mine.dawproject"}});
  EXPECT_EQ(appkit::msg_send(*save, "runModalForDirectory:file:types:").number,
            appkit::kModalResponseOK);
  EXPECT_EQ(appkit::msg_send(*save, "filename").text, "/b/Mine.dawproject");
  EXPECT_EQ(appkit::msg_send(*save, "nameFieldStringValue").text, "Mine.dawproject");
  EXPECT_EQ(appkit::msg_send(*save, "directoryURL").text, "file:///b");
  // Panels run by the person leave no trace of an answer in the log.
  EXPECT_EQ(data.count_containing("answering"), 0u);
}

TEST_F(PanelAnswers, ABeginAnswersItsHandlerWithOkInALaterTurnWithoutShowing) {
  for (const char* selector :
       {"beginWithCompletionHandler:", "beginSheetModalForWindow:completionHandler:"}) {
    SCOPED_TRACE(selector);
    shown = 0;
    std::vector<int64_t> responses;
    appkit::Message m;
    m.handler = [&](int64_t r) { responses.push_back(r); };
    set_pending_save_answer(seams, kExport);
    auto save = export_panel();
    appkit::msg_send(*save, selector, m);
    // The handler must not run inside the begin call itself; it runs once the run loop takes its
    // next turn.
    EXPECT_TRUE(responses.empty());
    app().run_loop().run_due();
    EXPECT_EQ(responses, std::vector<int64_t>{appkit::kModalResponseOK});
    EXPECT_EQ(shown, 0);
    // Without an answer the panel's own method runs it.
    appkit::msg_send(*save, selector, m);
    // The same panel is begun again with the answer used up, so it is shown and the Cancel is
    // added after the first OK in `responses`.
    app().run_loop().run_due();
    EXPECT_EQ(responses,
              (std::vector<int64_t>{appkit::kModalResponseOK, appkit::kModalResponseCancel}));
    EXPECT_EQ(shown, 1);
  }
}

TEST_F(PanelAnswers, TheOpenPanelsPreviousMethodIsTheSavePanelsOwnNeverAReplacement) {
  EXPECT_TRUE(PANEL_HOOKS_INSTALLED);
  auto open_class = appkit::objc_get_class("NSOpenPanel");
  auto save_class = appkit::objc_get_class("NSSavePanel");
  // Inherited before, so added to NSOpenPanel now, with the type encoding.
  appkit::Method* own = nullptr;
  // Searches the class's own method list, because a normal lookup would also find one inherited
  // from NSSavePanel and prove nothing. The loop variable is a reference, so the pointer kept is
  // to the entry in the class.
  for (auto& m : open_class->methods)
    if (m.selector == "runModal") own = &m;
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->types, "q@:");
  EXPECT_NE(own, appkit::class_get_instance_method(*save_class, "runModal"));

  auto open = appkit::make_open_panel();
  set_pending_open_answer(seams, kTake);
  // The open panel inherited `runModal`, so its previous method is the save panel's original. Were
  // it the save panel's replacement instead, calling on to it would enter the hook code a second
  // time.
  auto previous = previous_panel_method(*open, "runModal");
  ASSERT_TRUE(previous);
  EXPECT_EQ((*previous)(*open, {}).number, appkit::kModalResponseCancel);
  EXPECT_EQ(shown, 1);                     // the panel really ran
  EXPECT_TRUE(PENDING_OPEN_ANSWER.get());  // and took no answer

  // Methods and classes that are not there are left alone.
  install_method_hook(
      "NSNoSuchPanel", "runModal",
      [](appkit::Object&, const appkit::Message&) { return appkit::Reply{}; }, "q@:");
  install_method_hook(
      "NSSavePanel", "noSuchMethod",
      [](appkit::Object&, const appkit::Message&) { return appkit::Reply{}; }, "v@:");
  // A hook replaces a method that exists and never adds a new selector to the class; a missing
  // class is passed over in the same way.
  EXPECT_EQ(appkit::class_get_instance_method(*save_class, "noSuchMethod"), nullptr);
  EXPECT_FALSE(previous_panel_method(*open, "noSuchMethod"));
}

TEST(PanelTestVariables, ActOnlyWithTheDataFolderVariableAndValidText) {
  struct Case {
    const char* name;
    MapEnv env;
    bool open;
    bool save;
  };
  // The two paths are judged separately: in the last row the invalid byte drops the open answer
  // and the save answer is still set. The middle row has two valid paths and gets neither, for
  // want of the data folder variable.
  for (Case& c : std::vector<Case>{
           {"both, with the data folder",
            {{"LYVO_CUBASE_QUENLO_DATA", "/tmp/d"},
             {"LYVO_QUENLO_TEST_OPEN", "/a.wav"},
             {"LYVO_QUENLO_TEST_SAVE", "/b.dawproject"}},
            true,
            true},
           {"without the data folder",
            {{"LYVO_QUENLO_TEST_OPEN", "/a.wav"}, {"LYVO_QUENLO_TEST_SAVE", "/b.dawproject"}},
            false,
            false},
           {"not UTF-8",
            {{"LYVO_CUBASE_QUENLO_DATA", ""},
             {"LYVO_QUENLO_TEST_OPEN", "/\xFF.wav"},
             {"LYVO_QUENLO_TEST_SAVE", "/b.dawproject"}},
            false,
            true},
       }) {
    SCOPED_TRACE(c.name);
    // Cleared for each row, since an answer left from the row before would look like one read from
    // this row's variables.
    clear_pending_open_answer();
    clear_pending_save_answer();
    test::TestSeams doubles;
    const Seams with_env{doubles.clock, doubles.sleeper, c.env,           doubles.spawner,
                         doubles.tools, doubles.opener,  doubles.sockets, doubles.waiter};
    read_panel_test_variables(with_env);
    auto open = PENDING_OPEN_ANSWER.get();
    auto save = PENDING_SAVE_ANSWER.get();
    // An answer carries the environment it came from: its use is logged there.
    if (open) {
      // The addresses are compared, not the contents: the answer has to refer to this very
      // environment, not to a copy of it.
      EXPECT_EQ(&open->env.get(), &c.env);
    }
    if (save) {
      EXPECT_EQ(&save->env.get(), &c.env);
    }
    EXPECT_EQ(open.has_value(), c.open);
    EXPECT_EQ(save.has_value(), c.save);
    EXPECT_EQ(open ? open->path : "", c.open ? "/a.wav" : "");
    EXPECT_EQ(save ? save->path : "", c.save ? "/b.dawproject" : "");
  }
  // This test has no fixture to tidy up after it, and the answers of the last row refer to an
  // environment that ended with the loop.
  clear_pending_open_answer();
  clear_pending_save_answer();
}

}  // namespace
}  // namespace quenlo
