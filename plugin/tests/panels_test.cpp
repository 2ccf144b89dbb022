// The editor's panels drawn through the frame in a window of their own: clicks by label, the
// engine command or state that results, and a picture of each screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "api/session.h"
#include "appkit/application.h"
#include "base/unicode_text.h"
#include "editor/central_area.h"
#include "editor/header.h"
#include "editor_rig.h"
#include "engine/current_project.h"
#include "fake_lyvo/fake_studio.h"
#include "lib/neighbours.h"
#include "mac/export_automation.h"
#include "mac/keyboard_state.h"
#include "mac/text_input_view.h"
#include "service_harness.h"
#include "shell/png_file.h"

namespace quenlo {
namespace {

// Keeps each address and reports success, so a test can check which link a button opens without
// any browser starting.
class RecordingOpener final : public Opener {
 public:
  std::expected<void, std::string> open(const std::string& address) override {
    opened.push_back(address);
    return {};
  }
  std::vector<std::string> opened;
};

Session signed_in_session(std::string display) {
  Session s;
  s.access_token = "access";
  s.refresh_token = "refresh";
  s.expires_at = 4102444800000;
  // The link made by sign_in_with_project is owned by "oauth:u1", so this id has to stay in step
  // with it for the project to count as this account's.
  s.user_id = "u1";
  s.handle = "handle";
  s.display_name = std::move(display);
  return s;
}

// An editor with its engine, a project file on disk and helpers to fill the engine and read the
// screen. Tests set up state first, then call open and settle, because labels can be found only
// after a frame has been drawn.
struct PanelRig : test::EditorRig {
  // Keep mode holds a started job back until run_kept is called, so a test sees which jobs a click
  // asked for while none of them has run.
  RecordingSpawner spawner{RecordingSpawner::Mode::Keep};
  RecordingOpener opener;
  std::filesystem::path song;

  PanelRig() {
    appkit::app().reset();
    // The rig's engine is swapped for one whose spawner and opener record instead of acting; the
    // other seams are the system's, apart from the environment, which comes from the rig.
    test::replace_engine(
        *engine, Engine(engine_deps_for(Seams{system_clock(), system_sleeper(), env, spawner,
                                              system_tool_runner(), opener, system_socket_wait(),
                                              system_waiter()})));
    song = data.path() / "Song" / "Song.cpr";
    std::filesystem::create_directories(song.parent_path());
    // The file has to exist, since the engine is told so below; its content is only a placeholder.
    std::ofstream(song) << "cpr";
  }
  ~PanelRig() { appkit::app().reset(); }
  // Runs `f` on the engine under its lock and raises change_count before letting go, so a reader
  // that takes the lock cannot see the new count with the old data. `f` must not wait for anything
  // that needs the same lock.
  template <typename F>
  void change(F&& f) {
    std::lock_guard lock(engine->mutex);
    f(engine->engine);
    ++engine->engine.change_count;
  }
  // Signed in with Song.cpr open in Cubase, prepared when `prepared`.
  void sign_in_with_project(bool prepared, std::string display = "Anna") {
    // Cubase's project window, as the stand-in's AppKit lists it.
    auto project_window =
        appkit::app().make_window(appkit::Rect{{0, 0}, {900, 700}}, "Cubase Pro Project - Song");
    // The window's file address and the engine's two project paths below name the same file, so
    // the window lookup and the engine agree on which project is open.
    project_window->represented_url = "file://" + song.string();
    change([&](Engine& e) {
      e.settings.accepted_upload_terms = true;
      e.has_studio_access = true;
      replace_session(*e.session, signed_in_session(display));
      e.credits = 120;
      e.project_path = song.string();
      e.host_project_path = song.string();
      e.project_file_exists = true;
      e.window_title = "Cubase Pro Project - Song";
      // Without this block the account and the project are known, but there is neither a link to
      // the service nor an export, so the project still counts as not prepared.
      if (prepared) {
        LinkedProject l;
        l.cpr_path = song.string();
        l.owner_key = "oauth:u1";
        l.studio_project_id = "sp-1";
        l.linked_mtime_ms = 2000;  // after the export below: Lyvo is up to date
        e.links.push_back(l);
        e.project_export =
            ProjectExport{song.parent_path(),
                          ExportFile{(song.parent_path() / "Song.dawproject").string(), 1000, 10}};
      }
    });
  }
  // Writes the timing a host would report, in 4/4, so beats divide by 4: loop(16, 32) covers bars
  // 5 to 8. A test that needs another signature or an invalid cycle overwrites those fields after
  // this call.
  void loop(double start, double end, double tempo = 120.0) {
    shared->cycle_start_beats = start;
    shared->cycle_end_beats = end;
    shared->cycle_valid = true;
    shared->host_tempo = tempo;
    shared->tempo_valid = true;
    shared->time_sig_numerator = 4;
    shared->time_sig_denominator = 4;
  }
  // Looks among the widgets of the drawn frame, so settle must come first. A disabled widget is
  // found as well; whether it can be pressed is told by its `enabled` field.
  bool shows(const std::string& label) {
    return window->context().widgets().find(label) != nullptr;
  }
  // The result points into the window's widget table and is null when the label is absent. Look it
  // up again after another frame is drawn instead of keeping it.
  const gui::WidgetEntry* widget(const std::string& label, size_t nth = 0) {
    return window->context().widgets().find(label, nth);
  }
  // For changes made straight in the UI state or the panels: no input event announces them, so the
  // repaint has to be asked for.
  void redraw() {
    window->context().request_repaint();
    settle();
  }
  // Clicks and draws until the click's effect is on screen.
  void click_and_draw(const std::string& label) {
    click(label);
    settle();
  }
  // Settles first so that the picture shows the finished screen. The picture is written and not
  // compared with an earlier one, and a failed ASSERT leaves only this helper, not the test that
  // called it.
  void save(const std::string& name) {
    settle();
    auto frame = window->read_frame();
    ASSERT_TRUE(frame);
    std::string dir = std::string(QUENLO_TEST_PICTURES) + "/panels";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(shell::write_png(dir + "/" + name + ".png", *frame));
  }
  // Returns a copy, so the caller can compare fields after the lock is released.
  Settings settings() {
    std::lock_guard lock(engine->mutex);
    return engine->engine.settings;
  }
};

TEST(Panels, SignedOutWithoutAProject) {
  PanelRig rig;
  rig.open();
  rig.settle();
  EXPECT_TRUE(rig.shows("Quenlo"));
  EXPECT_TRUE(rig.shows("No project"));
  EXPECT_TRUE(rig.shows("Loop off"));
  EXPECT_TRUE(rig.shows("Sign in"));                                  // the notice card asks for it
  EXPECT_FALSE(rig.shows("Mark the section you want to create in"));  // not with a notice up
  EXPECT_EQ(rig.widget("Anna"), nullptr);                             // no badge while signed out
  const gui::WidgetEntry* create = rig.widget("Create");
  ASSERT_NE(create, nullptr);
  EXPECT_FALSE(create->enabled);
  rig.save("signed-out");
}

TEST(Panels, SignedInWithAPreparedProjectAndItsLoop) {
  PanelRig rig;
  rig.sign_in_with_project(true);
  // Beats 16 to 32 in 4/4 are bars 5 to 8, which both the header and the hint must show.
  rig.loop(16, 32);
  rig.open();
  rig.settle();
  EXPECT_TRUE(rig.shows("Song"));
  EXPECT_TRUE(rig.shows("120bpm Loop Bar 5 - 8"));
  EXPECT_TRUE(rig.shows("Your loop in Cubase is on bars 5–8. Drag the locators to change it."));
  EXPECT_TRUE(rig.shows("Anna · 120 credits"));  // the badge, by its hover text
  ASSERT_NE(rig.widget("Create"), nullptr);
  EXPECT_TRUE(rig.widget("Create")->enabled);
  rig.save("signed-in-with-project");
  // Draws the same state again in a small window; this step checks only that a picture can be
  // made.
  rig.window->resize({420, 520}, 1.0f);
  rig.save("signed-in-smallest");
}

TEST(Panels, ControlsTogglesTheSettingsPanel) {
  PanelRig rig;
  rig.open();
  rig.settle();
  EXPECT_FALSE(rig.shows("Done"));
  rig.click_and_draw("Controls");
  EXPECT_TRUE(rig.ui().settings_open);
  EXPECT_TRUE(rig.shows("Done"));
  EXPECT_TRUE(rig.shows("Prepare automatically when Lyvo Quenlo opens"));
  EXPECT_TRUE(rig.shows("Default model"));  // no account loaded: the one default entry
  EXPECT_TRUE(rig.shows("50%"));
  EXPECT_TRUE(rig.shows("25%"));
  rig.save("settings-open");
  rig.click_and_draw("Done");
  EXPECT_FALSE(rig.ui().settings_open);
  EXPECT_FALSE(rig.shows("Prepare automatically when Lyvo Quenlo opens"));
  // "Controls" works both ways, while "Done" only closes, so the panel is opened again here to
  // test closing it by the same button.
  rig.click_and_draw("Controls");
  EXPECT_TRUE(rig.ui().settings_open);
  rig.click_and_draw("Controls");
  EXPECT_FALSE(rig.ui().settings_open);
}

TEST(Panels, ASliderDoubleClickResetsItAndIsStored) {
  PanelRig rig;
  // 0.8 is neither the default nor the value of another slider checked here, so the reset to 0.25
  // cannot pass by chance.
  rig.change([](Engine& e) { e.settings.audio_influence = 0.8f; });
  // The panel opens below other content; scrolling to it brings its widgets to where a click can
  // reach them.
  rig.editor->write_ui([](EditorUiState& ui) { ui.settings_open = ui.scroll_to_settings = true; });
  rig.open();
  rig.settle();
  EXPECT_TRUE(rig.shows("80%"));
  gui::Vec2 at = rig.centre_of("Audio Influence");
  rig.move(at);
  rig.press(at, true);
  rig.press(at, false);
  // One frame between the two clicks lets the first be handled on its own, yet leaves them close
  // enough together to count as a double click.
  rig.tick();
  rig.press(at, true);
  rig.press(at, false);
  rig.settle();
  EXPECT_FLOAT_EQ(rig.settings().audio_influence, 0.25f);
  EXPECT_TRUE(rig.shows("25%"));
  // Read back from the data folder, which shows that the reset was written to disk and not just
  // kept in the engine.
  auto stored = load_settings_from(rig.data.path());
  EXPECT_FLOAT_EQ(stored.audio_influence, 0.25f);
  EXPECT_FLOAT_EQ(stored.weirdness, 0.5f);  // the others as they were
}

TEST(Panels, SwitchesAndModelAreStoredInTheFrameThatChangedThem) {
  PanelRig rig;
  rig.change([](Engine& e) {
    e.models = {{"m1", "Model One", 4}, {"m2", "Model Two", std::nullopt}};
    e.settings.model = "m1";
  });
  rig.editor->write_ui([](EditorUiState& ui) { ui.settings_open = ui.scroll_to_settings = true; });
  rig.open();
  rig.settle();
  rig.click_and_draw("Auto insert switch");
  EXPECT_FALSE(rig.settings().auto_insert);
  EXPECT_FALSE(load_settings_from(rig.data.path()).auto_insert);
  // The button carries the current entry's text, price included. "Model Two" has no price, so its
  // entry is the bare name.
  rig.click_and_draw("Model One · 4 credits");  // opens the list
  rig.click_and_draw("Model Two");
  EXPECT_EQ(rig.settings().model, "m2");
  EXPECT_EQ(load_settings_from(rig.data.path()).model, "m2");
  EXPECT_TRUE(rig.settings().auto_prepare);  // untouched
}

TEST(Panels, TheModelListTakesEveryEntryTheServiceMayOffer) {
  // Each list holds "Model Two" beside entries the service may send: keys and names may be empty.
  const std::vector<std::vector<ModelInfo>> lists = {
      {{"", "", std::nullopt}, {"m2", "Model Two", std::nullopt}},
      {{"m2", "Model Two", std::nullopt}, {"", "", std::nullopt}, {"", "", std::nullopt}},
      {{"", "Unnamed", 3}, {"m1", "", std::nullopt}, {"m2", "Model Two", std::nullopt}},
  };
  for (const auto& models : lists) {
    PanelRig rig;
    rig.change([&](Engine& e) {
      e.models = models;
      // No list has this key, so the label "gone" finds the button and nothing in the list.
      e.settings.model = "gone";  // no longer offered: the button shows the id
    });
    rig.editor->write_ui(
        [](EditorUiState& ui) { ui.settings_open = ui.scroll_to_settings = true; });
    rig.open();
    rig.settle();
    rig.click_and_draw("gone");  // opens the list
    ASSERT_TRUE(rig.shows("Model Two"));
    rig.click_and_draw("Model Two");
    EXPECT_EQ(rig.settings().model, "m2");
  }
}

TEST(Panels, ARefusedCreateShowsItsSentence) {
  PanelRig rig;
  rig.sign_in_with_project(true);
  rig.loop(16, 16);  // the cycle is on but empty
  rig.open();
  rig.settle();
  // The button looks only at whether the cycle is on. That it has no length, 16 to 16, is found by
  // the engine when Create is pressed, and the refusal comes back as action_error.
  ASSERT_TRUE(rig.widget("Create")->enabled);
  rig.click_and_draw("Create");
  const std::string refusal = "Turn on Cubase's cycle around the bars to fill.";
  EXPECT_EQ(rig.ui().action_error, refusal);
  EXPECT_TRUE(rig.shows(refusal));
  EXPECT_TRUE(rig.spawner.names().empty());  // no run started
  rig.save("create-refused");
}

TEST(Panels, CreateHandsThePanelsValuesToTheEngine) {
  PanelRig rig;
  rig.sign_in_with_project(true);
  rig.loop(16, 32, 97.5);
  // Set after loop(), which writes 4/4. The request below still carries plain beats, 16 to 32,
  // whatever the signature.
  rig.shared->time_sig_numerator = 6;
  rig.shared->time_sig_denominator = 8;
  rig.change([](Engine& e) { e.settings.stems = 3; });
  rig.editor->write_ui([](EditorUiState& ui) {
    // With the flag set before the first frame, the instrument written here is kept instead of
    // being filled in from the settings.
    ui.instrument_initialised = true;  // as after the first frame
    ui.instrument = "Vocals";
    ui.styles = "airy pop";
    ui.lyrics = "la la";
  });
  rig.open();
  rig.settle();
  EXPECT_TRUE(rig.shows("Lyrics (optional)"));
  rig.click_and_draw("Create");
  const EditorUiState ui = rig.ui();  // the editor's lock comes before the engine's, never after
  EXPECT_EQ(ui.action_error, "");
  std::lock_guard lock(rig.engine->mutex);
  Engine& e = rig.engine->engine;
  EXPECT_EQ(e.settings.last_instrument, "Vocals");
  EXPECT_EQ(load_settings_from(rig.data.path()).last_instrument, "Vocals");
  ASSERT_EQ(e.chats.chats.size(), 1u);
  ASSERT_EQ(e.chats.chats[0].requests.size(), 1u);
  const Request& r = e.chats.chats[0].requests[0];
  EXPECT_EQ(r.instrument, "Vocals");
  EXPECT_EQ(r.styles, "airy pop");
  EXPECT_EQ(r.lyrics, "la la");
  EXPECT_EQ(r.start_beats, 16.0);
  EXPECT_EQ(r.end_beats, 32.0);
  EXPECT_EQ(r.tempo, 97.5);
  EXPECT_EQ(r.origin, ui.instance_id);
  // The spawner holds the run back, so it is still listed as running here.
  EXPECT_EQ(e.running_runs.size(), 1u);
}

TEST(Panels, CustomInstrumentIsTypedAndLyricsAreSentOnlyForVocals) {
  PanelRig rig;
  rig.sign_in_with_project(true);
  rig.loop(0, 16);
  rig.editor->write_ui([](EditorUiState& ui) {
    // Three values part ways in this test: the field keeps " Oud " as typed, the request gets the
    // trimmed "Oud", and the settings remember "Custom". The lyrics stay in the editor but go out
    // empty.
    ui.instrument_initialised = true;
    ui.instrument = "Custom";
    ui.lyrics = "kept but not sent";
  });
  rig.open();
  rig.settle();
  EXPECT_NE(rig.window->context().widgets().find("custom_instrument"), nullptr);
  EXPECT_FALSE(rig.shows("Lyrics (optional)"));
  EXPECT_FALSE(rig.widget("Create")->enabled);  // nothing typed yet
  rig.save("create-custom-instrument");
  rig.click("custom_instrument");
  // The click must give the field the keyboard in a frame of its own before the text arrives, or
  // the text would have nowhere to go.
  rig.tick();
  rig.window->push_event(gui::TextEvent{" Oud "});
  rig.settle();
  EXPECT_EQ(rig.ui().custom_instrument, " Oud ");
  ASSERT_TRUE(rig.widget("Create")->enabled);
  rig.click_and_draw("Create");
  std::lock_guard lock(rig.engine->mutex);
  const Request& r = rig.engine->engine.chats.chats.at(0).requests.at(0);
  EXPECT_EQ(r.instrument, "Oud");
  EXPECT_EQ(r.lyrics, "");
  EXPECT_EQ(rig.engine->engine.settings.last_instrument, "Custom");
}

TEST(Panels, PickingAFamilyFromTheList) {
  PanelRig rig;
  rig.editor->write_ui([](EditorUiState& ui) {
    ui.instrument_initialised = true;
    ui.instrument = "Bass";
  });
  rig.open();
  rig.settle();
  // The button is labelled with the chosen instrument, so clicking "Bass" opens the list.
  rig.click_and_draw("Bass");
  EXPECT_TRUE(rig.shows("Backing Vocals"));
  rig.save("instrument-list-open");
  rig.click_and_draw("Strings");
  EXPECT_EQ(rig.ui().instrument, "Strings");
  EXPECT_FALSE(rig.shows("Lyrics (optional)"));
  // The list scrolls to the vocal families; here they are picked as the list would store them.
  rig.editor->write_ui([](EditorUiState& ui) { ui.instrument = "Backing_Vocals"; });
  rig.redraw();
  EXPECT_TRUE(rig.shows("Backing Vocals"));
  EXPECT_TRUE(rig.shows("Lyrics (optional)"));
  rig.save("create-vocals-lyrics");
}

TEST(Panels, LoopOffDisablesCreateAndSaysWhy) {
  PanelRig rig;
  rig.sign_in_with_project(true);
  rig.loop(0, 16);
  // The cycle's beats stay at 0 and 16, so only the flag decides that the header says "Loop off"
  // and that Create is disabled.
  rig.shared->cycle_valid = false;
  rig.open();
  rig.settle();
  EXPECT_TRUE(rig.shows("120bpm Loop off"));
  EXPECT_FALSE(rig.widget("Create")->enabled);
  rig.save("create-loop-off");
}

TEST(Panels, AccountMenuActions) {
  PanelRig rig;
  rig.sign_in_with_project(false, "ßeta");
  // Otherwise the automatic Prepare asks Cubase for an export first and Re-sync waits for it.
  rig.change([](Engine& e) { e.settings.auto_prepare = false; });
  rig.open();
  rig.settle();
  // The badge is found by its hover text, which holds the name as given; the initial drawn on it
  // is not used as the label.
  rig.click_and_draw("ßeta · 120 credits");
  EXPECT_TRUE(rig.ui().account_menu_open);
  EXPECT_TRUE(rig.shows("120 credits"));
  const gui::WidgetEntry* resync = rig.widget("↻ Re-sync Project With Lyvo");
  ASSERT_NE(resync, nullptr);
  EXPECT_TRUE(resync->enabled);
  rig.save("account-menu-open");
  rig.click_and_draw("Open your Lyvo account");
  ASSERT_EQ(rig.opener.opened.size(), 1u);
  EXPECT_TRUE(rig.opener.opened[0].ends_with("/account"));
  EXPECT_TRUE(rig.ui().account_menu_open);  // stays open
  // Re-sync starts with an export job. The spawner keeps that job unrun, so export_requested is
  // still set when it is read below.
  rig.click_and_draw("↻ Re-sync Project With Lyvo");
  EXPECT_EQ(std::ranges::count(rig.spawner.names(), std::string("lyvo-quenlo-export")),
            1);  // the export is asked of Cubase
  EXPECT_EQ(rig.ui().action_error, "");
  {
    // The lock has a block of its own because the next click works on the engine, which needs the
    // same lock.
    std::lock_guard lock(rig.engine->mutex);
    EXPECT_TRUE(rig.engine->engine.export_requested);
  }
  rig.click_and_draw("Sign out");
  EXPECT_FALSE(rig.ui().account_menu_open);
  // Declared after the rig, so it is released before the rig and its mutex are destroyed.
  std::lock_guard lock(rig.engine->mutex);
  EXPECT_FALSE(session_snapshot(rig.engine->engine).has_value());
}

TEST(Panels, DuringAPrepareResyncIsDisabledAndPreparingShows) {
  PanelRig rig;
  rig.sign_in_with_project(true);
  // This flag alone counts as preparing: no job is started in this test.
  rig.change([](Engine& e) { e.export_requested = true; });
  rig.editor->write_ui([](EditorUiState& ui) { ui.account_menu_open = true; });
  rig.open();
  rig.settle();
  ASSERT_NE(rig.widget("↻ Re-sync Project With Lyvo"), nullptr);
  EXPECT_FALSE(rig.widget("↻ Re-sync Project With Lyvo")->enabled);
  EXPECT_TRUE(rig.shows("Preparing…"));
}

// The central area with a notice of the test's choosing.
void show_notice(PanelRig& rig, Notice notice) {
  // Replaces the central panel with one that draws the real area from a changed snapshot, so the
  // notice's buttons still run the real commands. The notice is captured by value because the
  // panel goes on using it after this call returns.
  rig.editor->panels().central = [notice](gui::Context& gui, EditorUiState& ui,
                                          ChannelEditor& editor, const FrameSnapshot& s) {
    // The snapshot is read-only and shared with the other panels, so the notice goes into a copy.
    FrameSnapshot with = s;
    with.notice = notice;
    central_area(gui, ui, editor, with);
  };
  // Before open() there is no window to repaint; the first frame then draws the notice anyway.
  if (rig.window) rig.redraw();
}

TEST(Panels, NoticeButtonsRunTheirCommands) {
  PanelRig rig;
  show_notice(rig, new_notice("Sign in to Lyvo", "Quenlo creates with your Lyvo account.",
                              {{"sign_in", "Sign in"}, {"open_plans", "See plans"}}, std::nullopt));
  rig.open();
  rig.settle();
  EXPECT_FALSE(rig.shows("Mark the section you want to create in"));  // a notice is up
  rig.save("notice-sign-in");
  rig.click_and_draw("Sign in");
  {
    std::lock_guard lock(rig.engine->mutex);
    EXPECT_TRUE(rig.engine->engine.sign_in_state.has_value());
  }
  // The new notice takes the place of the first at once, although the sign-in just started would
  // have brought its own.
  show_notice(rig, new_notice("Prepare", "body", {{"export", "Prepare again"}}, std::nullopt));
  rig.settle();
  rig.click_and_draw("Prepare again");
  // No saved project here, so the export is refused with the reason shown.
  EXPECT_EQ(std::ranges::count(rig.spawner.names(), std::string("lyvo-quenlo-export")), 0);
  EXPECT_EQ(rig.ui().action_error, kSaveProjectFirst);
  EXPECT_TRUE(rig.shows(std::string(kSaveProjectFirst)));
}

TEST(Panels, ProgressAndErrorNotices) {
  PanelRig rig;
  Notice progress = new_notice("Preparing your project", "Step 2 of 2 · Uploading…", {}, 0.4f);
  show_notice(rig, progress);
  rig.open();
  rig.settle();
  // This sentence is in neither the title nor the body passed in: the card adds it to a notice
  // that has a progress value.
  EXPECT_TRUE(rig.shows("Large projects take a little longer…"));
  rig.save("notice-progress");
  Notice failed = new_notice("Prepare didn’t finish", "The upload failed.",
                             {{"upload", "Try again"}, {"cancel_upload", "Cancel"}}, std::nullopt);
  // The failure flag is not an argument of new_notice, so it is set before the notice is copied
  // into the panel.
  failed.failed = true;
  show_notice(rig, failed);
  rig.settle();
  rig.save("notice-error");
  EXPECT_TRUE(rig.shows("Try again"));
  EXPECT_TRUE(rig.shows("Cancel"));
}

// A service's conversion error or a tool's error output of any length reaches the notice card and
// the status line; the window shows their beginning and goes on drawing.
TEST(Panels, LongErrorTextsShowTheirBeginning) {
  struct Case {
    std::string name;
    std::string text;
    bool in_status_line;
  };
  const std::string accented = "é";  // two bytes: the cut counts characters
  // Builds the text by appending `piece` the given number of times; the cases reach from 40000
  // bytes to 28 * 40000 = 1120000.
  auto repeated = [](std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  const std::vector<Case> cases{
      {"status line of one long word", repeated("x", 40000), true},
      {"status line of accented words", repeated(accented + "tude ", 12000), true},
      {"Prepare error of a megabyte", repeated("Lyvo couldn't read track 7. ", 40000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelRig rig;
    rig.sign_in_with_project(false);
    rig.change([&](Engine& e) {
      e.settings.auto_prepare = false;
      if (c.in_status_line) {
        // The line carries a time from the engine's own clock, so its age is measured on the same
        // scale that the engine uses.
        e.status = StatusLine{c.text, e.deps.seams.clock.mono_now()};
      } else {
        e.prepare_error = c.text;
      }
    });
    rig.open();
    rig.settle();
    if (!c.in_status_line) {
      EXPECT_TRUE(rig.shows("Couldn't prepare your project"));
    }
    // The cut is at 4000 characters, not bytes. "étude " has 6 characters in 7 bytes, so 4000
    // characters are 666 words and "étud", which is 4667 bytes; a cut by bytes would give another
    // label.
    std::string shown = std::string(first_scalars(c.text, 4000)) + "…";
    EXPECT_TRUE(rig.shows(shown));
    EXPECT_FALSE(rig.shows(c.text));
  }
}

TEST(Panels, AccessibilityCard) {
  PanelRig rig;
  rig.change([](Engine& e) { e.accessibility_missing = true; });
  rig.open();
  rig.settle();
  EXPECT_TRUE(rig.shows("Let Cubase place takes on new tracks"));
  rig.save("accessibility");
  // Opening the settings leaves the card up, so "Done" can still be clicked next; that click is
  // what clears the flag.
  rig.click_and_draw("Open Accessibility settings");
  EXPECT_EQ(rig.opener.opened, std::vector<std::string>{std::string(ACCESSIBILITY_SETTINGS_LINK)});
  rig.click_and_draw("Done");
  std::lock_guard lock(rig.engine->mutex);
  EXPECT_FALSE(rig.engine->engine.accessibility_missing);
}

TEST(Panels, CreateStartsTheRunAtTheServiceWithThePanelsValues) {
  test::ServiceHarness h;  // the fake Lyvo service over HTTPS on 127.0.0.1
  // The project's clip reaches from beat 0 to 64, so the loop of 16 to 32 used below lies within
  // its audio.
  h.fake.studio().set_project(
      "sp-1",
      nlohmann::json{
          {"timing", {{"bps", 2}}},
          {"tracks", {{{"type", "audio"}, {"clips", {{{"startBeats", 0}, {"endBeats", 64}}}}}}}});
  // The take is first reported as queued and then as complete, so the run has to ask again before
  // it can finish.
  h.fake.studio().set_take_statuses({"queued", "complete"});
  PanelRig rig;
  const Seams& s = h.ctx.seams;
  // Clock, sleeper and environment come from the harness, while the spawner and opener stay the
  // rig's, so the run can be held back and started by hand.
  EngineDeps deps = engine_deps_for(
      Seams{h.clock, h.sleeper, h.env, rig.spawner, s.tools, rig.opener, s.sockets, s.waiter});
  deps.service = h.ctx.config;
  deps.store = h.ctx.store;
  // The swap comes before sign_in_with_project, which fills the engine in place; done later, it
  // would throw the account and the link away.
  test::replace_engine(*rig.engine, Engine(std::move(deps)));
  rig.sign_in_with_project(true);
  rig.change([&](Engine& e) {
    replace_session(*e.session, h.session());
    e.settings.auto_prepare = false;      // Lyvo has the project: this is about Create alone
    // owner_key reads the signed-in account, so it must be called after replace_session. Otherwise
    // the link would keep the first account's key and the project would not count as prepared.
    e.links[0].owner_key = owner_key(e);  // linked for the fake's user
  });
  rig.loop(16, 32, 120.0);
  rig.editor->write_ui([](EditorUiState& ui) {
    ui.instrument_initialised = true;
    ui.instrument = "Vocals";
    ui.styles = "airy pop";
    ui.lyrics = "la la";
  });
  rig.open();
  rig.settle();
  rig.click_and_draw("Create");
  ASSERT_EQ(rig.ui().action_error, "");
  // The click only queued the run. It is carried out here, so its requests can be read from the
  // fake right after.
  rig.spawner.run_kept();  // the run, against the fake

  auto render = h.fake.requests_to("POST", fake::RENDER_STATE_PATH);
  ASSERT_EQ(render.size(), 1u);
  auto context = nlohmann::json::parse(render[0].body);
  EXPECT_EQ(context["from_studio_project_id"], "sp-1");
  EXPECT_EQ(context["start_beats"], 16.0);
  EXPECT_EQ(context["end_beats"], 32.0);
  auto stems = h.fake.requests_to("POST", fake::GENERATE_STEM_PATH);
  ASSERT_EQ(stems.size(), 1u);
  auto stem = nlohmann::json::parse(stems[0].body);
  EXPECT_EQ(stem["instrument"], "Vocals");
  EXPECT_EQ(stem["styles"], "airy pop");
  EXPECT_EQ(stem["lyrics"], "la la");
  EXPECT_EQ(stem["studio_project_id"], "sp-1");
}

TEST(CentralAreaRules, StatusLineProgressAndBusySegment) {
  EXPECT_EQ(status_line_text(std::string("engine"), "refusal"), "engine");
  // Engine text comes before the panel's refusal, but an empty engine text counts as none, and
  // with both empty there is no line at all.
  EXPECT_EQ(status_line_text(std::string(""), "refusal"), "refusal");
  EXPECT_EQ(status_line_text(std::nullopt, ""), std::nullopt);
  // The fill is held between 0.03 and 1, so a bar that has just begun still shows a sliver.
  EXPECT_FLOAT_EQ(progress_fill(0.01f), 0.03f);
  EXPECT_FLOAT_EQ(progress_fill(1.5f), 1.0f);
  EXPECT_FLOAT_EQ(progress_fill(0.4f), 0.4f);
  // At phase 0 the segment starts left of the bar and is cut to it.
  auto [a, b] = busy_segment(10, 100, 0.0);
  EXPECT_FLOAT_EQ(a, 10);
  EXPECT_FLOAT_EQ(b, 10);
  // The segment is 28 wide on a bar of 100 and travels 128 from its start at 10 - 28. Phase 0.6
  // puts it at 58.8 to 86.8, inside the bar. Phase 0.9 would give 97.2 to 125.2, so its end is cut
  // to 110.
  auto [c, d] = busy_segment(10, 100, 1.0);  // phase 0.6
  EXPECT_NEAR(c, 10 - 28 + 128 * 0.6f, 1e-3);
  EXPECT_NEAR(d, 10 - 28 + 128 * 0.6f + 28, 1e-3);
  auto [e, f] = busy_segment(10, 100, 1.5);  // phase 0.9: cut at the bar's right end
  EXPECT_NEAR(e, 10 - 28 + 128 * 0.9f, 1e-3);
  EXPECT_FLOAT_EQ(f, 110);
}

TEST(Panels, TheLyricsEditorHoldsTheKeyboardAndTakesComposedAndPastedText) {
  PanelRig rig;
  rig.sign_in_with_project(true);
  rig.loop(0, 16);
  rig.editor->write_ui([](EditorUiState& ui) {
    ui.instrument_initialised = true;
    ui.instrument = "Vocals";
  });
  rig.open();
  rig.settle();
  // Checked before the click, so the flag seen later comes from the field being edited and not
  // from opening the window.
  EXPECT_FALSE(rig.shared->text_field_editing.load());
  rig.click("Lyrics (optional)");
  rig.settle();
  // While it is edited, the keys are the plug-in's, not the host's.
  EXPECT_TRUE(rig.shared->text_field_editing.load());
  EXPECT_TRUE(mac::TEXT_FIELD_ACTIVE.load());
  rig.window->push_event(gui::TextEvent{"la "});
  rig.settle();
  // An accent chosen from a held key: a composition, then its commit; then a handed-over paste.
  rig.window->push_event(gui::ImeEvent{gui::ImeKind::Enabled, ""});
  rig.window->push_event(gui::ImeEvent{gui::ImeKind::Preedit, "e"});
  rig.settle();
  // The commit replaces the composed "e" instead of following it. The text grows from "la " to "la
  // é" and, with the paste, to "la é tü".
  rig.window->push_event(gui::ImeEvent{gui::ImeKind::Commit, "\u00E9"});
  rig.window->push_event(gui::ImeEvent{gui::ImeKind::Disabled, ""});
  rig.window->push_event(gui::PasteEvent{" t\u00FC"});
  rig.settle();
  EXPECT_EQ(rig.ui().lyrics, "la \u00E9 t\u00FC");
  EXPECT_TRUE(rig.shared->text_field_editing.load());
  // The flag in mac::TEXT_FIELD_ACTIVE belongs to the process and the field is still being edited,
  // so it would carry over into the next test.
  test::reset_keyboard_state();
}

TEST(Panels, TheLyricsArrowsMoveTheCaretTheWayTheyPointInRightToLeftText) {
  using gui::Key;
  const std::string hebrew = "\u05D0\u05D1\u05D2";  // alef bet gimel
  // `typed_into` is the text after an "x" is typed at the caret, so the letter's place shows where
  // the keys left it. In the third Hebrew case three Lefts reach the end, index 3, and Right steps
  // back to index 2, between the second and third letters.
  struct Case {
    std::string lyrics;
    std::vector<Key> keys;
    std::string typed_into;
  };
  const Case cases[] = {
      // From the start of Hebrew text each Left goes one letter further into it.
      {hebrew, {Key::Home, Key::ArrowLeft}, "\u05D0x\u05D1\u05D2"},
      {hebrew, {Key::Home, Key::ArrowLeft, Key::ArrowLeft}, "\u05D0\u05D1x\u05D2"},
      {hebrew,
       {Key::Home, Key::ArrowLeft, Key::ArrowLeft, Key::ArrowLeft, Key::ArrowRight},
       "\u05D0\u05D1x\u05D2"},
      // Latin text keeps its arrows.
      {"abc", {Key::End, Key::ArrowLeft}, "abxc"},
      {"abc", {Key::Home, Key::ArrowRight}, "axbc"},
  };
  for (const Case& c : cases) {
    // A new rig for each case gives a fresh caret and lyrics, so no case starts where the one
    // before ended.
    PanelRig rig;
    rig.sign_in_with_project(true);
    rig.loop(0, 16);
    rig.editor->write_ui([&](EditorUiState& ui) {
      ui.instrument_initialised = true;
      ui.instrument = "Vocals";
      ui.lyrics = c.lyrics;
    });
    rig.open();
    rig.settle();
    rig.click("Lyrics (optional)");
    rig.settle();
    // Each key is pressed and then let go, as a keyboard would report it, so no key is still held
    // when the text arrives.
    for (Key k : c.keys) {
      rig.window->push_event(gui::KeyEvent{k, true, false, {}});
      rig.window->push_event(gui::KeyEvent{k, false, false, {}});
    }
    rig.window->push_event(gui::TextEvent{"x"});
    rig.settle();
    EXPECT_EQ(rig.ui().lyrics, c.typed_into) << c.lyrics << " after " << c.keys.size() << " keys";
  }
  // The keyboard state is shared by the process, so it is cleared once the last case has left its
  // field in use.
  test::reset_keyboard_state();
}

}  // namespace
}  // namespace quenlo
