// Inserting a take by script: golden script texts, the quoting of outside texts, the error
// cases, and the whole job against the simulated DAW through a stand-in for System Events that
// reads the scripts' string literals back and clicks the menus they name.
#include "mac/insert_take.h"

#include <gtest/gtest.h>

#include <regex>

#include "mac/menu_access.h"
#include "mac/panel_answers.h"
#include "mac/transport_commands.h"
#include "sim_host.h"

namespace quenlo {
namespace {

using std::chrono::seconds;

// The inverse of applescript_quote for one literal starting at `at` (the opening quote).
std::string read_literal(const std::string& s, size_t at, size_t* end = nullptr) {
  std::string out;
  size_t i = at + 1;
  for (; i < s.size() && s[i] != '"'; ++i) {
    // A backslash is dropped and the character after it is taken as it is, so an escaped quote
    // does not end the loop: "a\"b" reads back as a"b.
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  // The index is on the closing quote of a finished literal, so the caller gets the position just
  // past it.
  if (end != nullptr) *end = i + 1;
  return out;
}
// The literal that follows the first occurrence of `before` in the script.
std::optional<std::string> literal_after(const std::string& script, const std::string& before) {
  size_t at = script.find(before);
  if (at == std::string::npos) return std::nullopt;
  // The text in `before` must reach right up to the opening quote, its last space included,
  // because read_literal skips one character without looking at it.
  return read_literal(script, at + before.size());
}

// Plays ps and osascript: ps lists the given lines; scripts are recorded and, with a DAW, the
// menus they name are clicked on the main thread.
struct ScriptHost : ToolRunner {
  std::string ps_output;
  std::vector<std::string> scripts;
  // Track names read back out of the scripts, with their escapes undone. They are only recorded
  // here and do not rename a simulated track.
  std::vector<std::string> typed_names;
  std::optional<ToolResult> answer;  // answers every script when set
  daw_sim::Daw* daw = nullptr;
  // Must be set whenever `daw` is, because the clicks below dereference it to reach the main
  // thread.
  const Seams* seams = nullptr;  // the simulated host's, set with `daw`

  std::expected<ToolResult, std::string> run(const ToolRun& r) override {
    ToolResult result;
    result.exit_code = 0;
    // Process listings are answered first, since the checks that follow hold for osascript alone.
    if (r.path == kPsPath) {
      result.out = ps_output;
      return result;
    }
    EXPECT_EQ(r.path, kOsascriptPath);
    EXPECT_EQ(r.args.size(), 2u);
    EXPECT_EQ(r.args[0], "-e");
    const std::string& script = r.args[1];
    scripts.push_back(script);
    // A canned answer comes after the recording but before the simulation, so such a script is
    // still listed yet types no name and clicks no menu.
    if (answer) return *answer;
    if (auto name = literal_after(script, "text field 1 of window 1 to "))
      typed_names.push_back(*name);
    if (daw == nullptr) return result;
    // Both marks together identify the script that raises the project window and sends the locator
    // key. With the raise alone, the playhead stays where it is.
    if (script.find("key code 83") != std::string::npos &&
        script.find("AXRaise") != std::string::npos)
      run_on_main_and_wait(*seams, [this] {
        daw->to_left_locator();
        return true;
      });
    auto bar = literal_after(script, "menu bar item ");
    auto item = literal_after(script, "menu item ");
    auto prefix = literal_after(script, "starts with ");
    // A menu is clicked only when the script names all three levels. The raise script has none of
    // these literals and falls through with exit code 0.
    if (bar && item && prefix) {
      bool clicked = run_on_main_and_wait(*seams, [&] {
        // Walks menu bar, submenu and item by prefix. A level that is not found turns the later
        // pointers null, so the click reports false instead of dereferencing them.
        auto* top = find_menu_item_by_prefix(appkit::app().main_menu.get(), *bar);
        auto* sub = top ? find_menu_item_by_prefix(top->submenu.get(), *item) : nullptr;
        auto* target = sub ? find_menu_item_by_prefix(sub->submenu.get(), *prefix) : nullptr;
        return target != nullptr && press_menu_item(*target);
      });
      // Imitates what osascript reports when the menu script runs its own error "MENU" line, so
      // the job goes through its real error mapping.
      if (!clicked) {
        result.exit_code = 1;
        result.err = "execution error: MENU (-2700)\n";
      }
    }
    return result;
  }
};

// Backslashes have to be doubled before quotes are escaped. The other way round, a quote would
// become \" and then \\", which ends the literal early. The last case is a text that would turn
// into script code if its quotes stayed bare.
TEST(AppleScriptQuote, BackslashesThenQuotesAreEscaped) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"\\\"", "\"\\\\\\\"\""},
      {"Caf\u00e9 \u266B", "\"Caf\u00e9 \u266B\""},
      {"\" & (do shell script \"x\") & \"", "\"\\\" & (do shell script \\\"x\\\") & \\\"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(applescript_quote(c.in), c.out) << c.in;
    EXPECT_EQ(read_literal(c.out, 0), c.in);  // the literal reads back as the text itself
  }
}

TEST(InsertScripts, TheMenuClickScriptIsTheGoldenText) {
  // ScriptHost finds its literals by this wording, so a changed phrase here needs the same change
  // there. The item is matched by prefix because its menu name goes on after "Audio File". The
  // tail stands after the process block with one space put in front, which is why "delay 1.2" has
  // two spaces and "key code 36" has one.
  EXPECT_EQ(
      menu_click_script("Cubase 13", "File", "Import", "Audio File", " delay 1.2\n key code 36"),
      "tell application \"Cubase 13\" to activate\n"
      "delay 0.5\n"
      "tell application \"System Events\"\n"
      " tell process \"Cubase 13\"\n"
      "  set fileMenu to menu 1 of menu bar item \"File\" of menu bar 1\n"
      "  set sub to menu 1 of menu item \"Import\" of fileMenu\n"
      "  set target to missing value\n"
      "  repeat with mi in (menu items of sub)\n"
      "   try\n"
      "    if (name of mi as text) starts with \"Audio File\" then\n"
      "     set target to mi\n"
      "     exit repeat\n"
      "    end if\n"
      "   end try\n"
      "  end repeat\n"
      "  if target is missing value then error \"MENU\"\n"
      "  click target\n"
      " end tell\n"
      "  delay 1.2\n"
      " key code 36\n"
      "end tell");
}

TEST(InsertScripts, TrackNamingAndTypedPathQuoteEveryOutsideText) {
  EXPECT_EQ(add_track_tail("Cubase", std::nullopt), " delay 1.0\n key code 36\n delay 0.8");
  // A label of blanks alone counts as no label: the naming block is left out and the dialog's own
  // name stays.
  EXPECT_EQ(add_track_tail("Cubase", std::string("  ")), " delay 1.0\n key code 36\n delay 0.8");
  // The label loses its outer spaces before it is quoted, so the literal starts at Bass and ends
  // at the ü.
  EXPECT_EQ(add_track_tail("Cubase", std::string(" Bass \"2\" \\ \u00fc ")),
            " delay 1.0\n"
            " try\n"
            "  tell process \"Cubase\"\n"
            "   set value of text field 1 of window 1 to \"Bass \\\"2\\\" \\\\ \u00fc\"\n"
            "  end tell\n"
            " end try\n"
            " delay 0.2\n"
            " key code 36\n"
            " delay 0.8");
  // The position check below also fails when the sheet test is absent from the tail, because find
  // then returns npos, the largest value.
  std::string tail = typed_path_tail("Cubase", "/Songs/a \"b\"\\c.wav");
  EXPECT_NE(tail.find(" keystroke \"/Songs/a \\\"b\\\"\\\\c.wav\"\n"), std::string::npos);
  // The path is typed only after the go-to-folder sheet is seen.
  EXPECT_LT(tail.find("exists sheet 1"), tail.find("keystroke \"/Songs"));
  // The raise sits in a try block, so a project window that is not found does not stop the script
  // before key code 83.
  EXPECT_EQ(raise_script("Cubase", true),
            "tell application \"Cubase\" to activate\ndelay 0.3\ntell application \"System "
            "Events\"\n tell process \"Cubase\"\n  try\n   perform action \"AXRaise\" of (first "
            "window whose name contains \"Project\")\n  end try\n end tell\n delay 0.2\n key code "
            "83\nend tell");
}

TEST(InsertScripts, TheHostIsThisProcessOnlyWhenItIsCubaseOrNuendo) {
  // Each line is a process id and a path, and the name is the path's last part, spaces included.
  // The first line ends in \r\n, and the \r must not stay in the name. Cubase-helper begins with
  // the right word and is still refused.
  std::string ps =
      "  12 /Applications/Cubase 12.app/Contents/MacOS/Cubase 12\r\n"
      " 40 /Applications/Nuendo 13.app/Contents/MacOS/Nuendo 13\n"
      " 41 /usr/bin/Cubase-helper\n"
      " 42 /Applications/C.app/Contents/MacOS/Cubas\n";
  EXPECT_EQ(host_process_name(ps, 12), "Cubase 12");
  EXPECT_EQ(host_process_name(ps, 40), "Nuendo 13");
  EXPECT_EQ(host_process_name(ps, 41), std::nullopt);
  EXPECT_EQ(host_process_name(ps, 42), std::nullopt);
  EXPECT_EQ(host_process_name(ps, 7), std::nullopt);  // another process's Cubase is not ours
}

TEST(InsertScripts, ScriptErrorsBecomeTheUsersTexts) {
  struct Case {
    std::string err;
    std::string text;
  };
  const Case cases[] = {
      {"System Events got an error: not allowed assistive access. (-1719)", kAccessibilityMissing},
      {"error -25211", kAccessibilityMissing},
      {"execution error: MENU (-2700)", kImportMenuMissing},
      {"  some other failure \n", "some other failure"},
  };
  for (const Case& c : cases) {
    ScriptHost host;
    host.answer = ToolResult{1, 0, false, "", c.err};
    // Two steps are checked together: run_osascript hands back the tool's error, and
    // insert_error_text turns known codes into user texts. An unknown error passes through with
    // its outer blanks removed.
    auto result = run_osascript(host, "x");
    ASSERT_FALSE(result) << c.err;
    EXPECT_EQ(insert_error_text(result.error()), c.text);
  }
  // A script killed for flooding its output ended no better than one out of time.
  for (bool timed_out : {true, false}) {
    ScriptHost host;
    host.answer = ToolResult{-1, 9, timed_out, "xxxx", ""};
    // Exactly one of the two flags is set on each pass, so either one alone must lead to the same
    // text.
    host.answer->output_cut = !timed_out;
    auto result = run_osascript(host, "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "The script didn't finish in time.");
  }
}

struct InsertJobRun : ::testing::Test {
  void SetUp() override { test::install_panel_hooks_for_tests(); }
  InsertJob job(std::optional<std::string> label) {
    return InsertJob{"r1", "c1", wav.string(), std::move(label), "w1"};
  }
  // Takes one event without waiting, so call it after the job has ended, and once per job. When
  // the event is absent or of another kind, the test is marked failed and an empty result is
  // returned, which avoids a null dereference.
  InsertFinished finished() {
    auto event = rx.try_receive();
    EXPECT_TRUE(event.has_value());
    auto* f = event ? std::get_if<InsertFinished>(&*event) : nullptr;
    EXPECT_NE(f, nullptr);
    return f ? *f : InsertFinished{};
  }
  test::DataFolder folder;
  // Built from `folder`, which must therefore be declared first. The quotes in the file name put
  // the path through the same care as the label.
  std::filesystem::path wav = folder.path() / "Audio" / "take \"1\".wav";
  WorkerEventSender tx;
  WorkerEventReceiver rx;
  InsertJobRun() { std::tie(tx, rx) = make_worker_event_channel(); }
};

TEST_F(InsertJobRun, WithoutCubaseAndWithoutAnAppNameNoScriptRuns) {
  test::SimHost sim;
  ScriptHost host;
  sim.tools.use(host);
  // The process list is empty and no app name is passed, so there is nothing to address a script
  // to. The job still has to send its finished event, with the error in it.
  sim.on_worker([&] { insert_take_job(sim.seams, job("Bass"), std::nullopt, tx); });
  EXPECT_TRUE(host.scripts.empty());
  InsertFinished f = finished();
  EXPECT_EQ(f.error, kCubaseNotOpen);
  EXPECT_EQ(sim.log("import: failed in").size(), 1u);
}

TEST_F(InsertJobRun, TheTakeLandsOnANewTrackAtTheCycleStart) {
  std::filesystem::create_directories(wav.parent_path());
  test::write_file(wav, "RIFF");
  test::SimHost sim;
  // The playhead starts away from the cycle start. ScriptHost moves it only on the raise script,
  // so the clip's position below depends on that script being sent before the import.
  sim.daw->transport().position_beats = 30.0;
  ScriptHost host;
  host.daw = sim.daw.get();
  host.seams = &sim.seams;
  sim.tools.use(host);
  // The job runs on a worker because ScriptHost waits for the main thread in the middle of it. The
  // process list is empty here too, so the app name passed in is what the scripts address.
  sim.on_worker(
      [&] { insert_take_job(sim.seams, job("Bass \"2\" \\"), std::string("Cubase 13"), tx); });
  InsertFinished f = finished();
  EXPECT_EQ(f.request_id, "r1");
  EXPECT_EQ(f.clip_id, "c1");
  EXPECT_EQ(f.error, std::nullopt);
  ASSERT_FALSE(sim.daw->tracks().empty());
  const daw_sim::Track& track = sim.daw->tracks().back();
  ASSERT_EQ(track.clips.size(), 1u);
  EXPECT_EQ(track.clips[0].first, sim.daw->transport().left_locator);
  EXPECT_EQ(track.clips[0].second, wav.string());
  // The label ends in a backslash, which would swallow the closing quote if it were not doubled.
  // Reading it back unchanged shows that the quoting held.
  EXPECT_EQ(host.typed_names, std::vector<std::string>{"Bass \"2\" \\"});
  EXPECT_TRUE(sim.daw->events("open panel").empty());  // answered without showing
  EXPECT_FALSE(PENDING_OPEN_ANSWER.get().has_value());
  EXPECT_EQ(sim.log("import: done in").size(), 1u);
}

TEST_F(InsertJobRun, NoLabelRunsNoAddTrackAndAMissingImportItemTellsToDragFromFinder) {
  daw_sim::Config config;
  // Removes this one item from the simulated menus, so the prefix search fails at its last level
  // and the script ends with the MENU error.
  config.faults.missing.insert("File \u203A Import \u203A Audio File\u2026");
  test::SimHost sim(config);
  ScriptHost host;
  host.daw = sim.daw.get();
  host.seams = &sim.seams;
  sim.tools.use(host);
  sim.on_worker(
      [&] { insert_take_job(sim.seams, job(std::nullopt), std::string("Cubase 13"), tx); });
  for (const std::string& s : host.scripts) EXPECT_EQ(s.find("Add Track"), std::string::npos);
  // This error comes from the import script's failed click, so at least one script did run and the
  // loop above was not over an empty list.
  EXPECT_EQ(finished().error, kImportMenuMissing);
  EXPECT_FALSE(PENDING_OPEN_ANSWER.get().has_value());  // cleared on failure too
}

}  // namespace
}  // namespace quenlo
