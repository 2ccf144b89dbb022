// The editor's decisions as the frame makes them: an editor in a window of the stand-in, over an
// engine of its own, with Cubase's project window among the stand-in's windows.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "../editor_rig.h"
#include "appkit/application.h"
#include "editor/editor_decisions.h"
#include "editor/known_project_path.h"
#include "engine/engine_fixture.h"
#include "engine/export_wait.h"
#include "lib/neighbours.h"
#include "take_channel_test_support.h"
#include "temp_dir.h"

namespace quenlo {
namespace {

using std::chrono::milliseconds;

// Draws frames of an editor and checks what each one decides: the notice card, the project read
// from the window list, automatic Prepare, Auto insert, the channel's gain and stop, and the
// removal of a run. A test changes the engine under its mutex, opens the window and ticks. Results
// are then read from the snapshot given to the central panel, the engine, the channel's shared
// state and counted log lines. Window reads depend on the rig's clock, so several tests step it to
// the exact millisecond.
constexpr const char* kOrigin = "4242-9f";

// rig must stay the first member: folder is built from its data path and cpr from folder. The
// application's window list is shared by the whole process, so it is reset before and after each
// test, or one test's project window would show up in the next.
struct DecisionsInFrame : ::testing::Test {
  test::EditorRig rig;
  test::TestChannel loaders;  // take loaders that are kept, not run
  std::filesystem::path folder = rig.data.path() / "Song";
  std::string cpr = (folder / "Song.cpr").string();
  std::optional<FrameSnapshot> drawn;  // what the central panel was handed last

  void SetUp() override {
    appkit::app().reset();
    std::filesystem::create_directories(folder);
    test::write_file(folder / "Song.cpr", "cubase");
    rig.editor->set_take_loader(loaders.deps);
    // Runs made by history() carry the same origin by default, which makes them this window's own
    // runs.
    rig.editor->write_ui([](EditorUiState& ui) { ui.instance_id = kOrigin; });
    rig.editor->panels().central = [this](gui::Context&, EditorUiState&, ChannelEditor&,
                                          const FrameSnapshot& s) { drawn = s; };
  }
  void TearDown() override { appkit::app().reset(); }

  // Cubase's project window, as the stand-in's AppKit lists it.
  void open_project_window() {
    auto window =
        appkit::app().make_window(appkit::Rect{{0, 0}, {900, 700}}, "Cubase Pro Project - Song");
    window->represented_url = "file://" + cpr;
  }
  template <typename F>
  void with_engine(F&& f) {
    // The change and the raised count happen under one lock, so a reader holding the mutex cannot
    // see one without the other.
    std::lock_guard lock(rig.engine->mutex);
    f(rig.engine->engine);
    ++rig.engine->engine.change_count;
  }
  void sign_in() {
    with_engine([](Engine& e) {
      replace_session(*e.session, test::session_for("u1"));
      e.settings.accepted_upload_terms = true;
    });
  }
  // One run of the project with the given takes.
  void history(std::vector<Take> takes, std::string origin = kOrigin) {
    // The chat carries the open project's path and the owner key of the user from sign_in(), which
    // ties the run to both. The whole list is replaced, so a second call with the same clip reads
    // as that take changing its state.
    with_engine([&](Engine& e) {
      Request run;
      run.id = "r1";
      run.origin = std::move(origin);
      run.takes = std::move(takes);
      Chat chat;
      chat.id = "c1";
      chat.project_path = cpr;
      chat.owner_key = "oauth:u1";
      chat.requests = {run};
      e.chats.chats = {chat};
    });
  }
  // A frame drawn `by` after the last tick.
  void frame_after(milliseconds by) {
    // The tick itself accounts for the other 15 ms. A smaller step also works: 1 ms moves the
    // clock back by 14 before the tick, a net gain of 1. The ASSERT leaves only this helper, so
    // the calling test goes on after a failure.
    rig.clock.advance(by - milliseconds(15));
    rig.window->context().request_repaint();
    ASSERT_TRUE(rig.tick());
  }
  // The channel's take finished loading.
  void loaded(const std::string& clip) {
    // Loaders are kept and never run here, so this sets the state a finished load would leave: the
    // clip id, a buffer and a frame count above zero.
    rig.shared->loaded_take_id.set(clip);
    rig.shared->take.put(std::make_unique<TakeBuffer>());
    rig.shared->loaded_frames = 4;
  }
  bool has_buffer() { return rig.shared->take.has_buffer(); }
  // The log may already hold such lines, so tests compare with a count taken before the window
  // opens.
  size_t export_calls() const { return rig.data.count_containing("prepare: starting"); }
};

Take take(std::string clip, TakeStatus::Kind status, float gain_db = 0.0f) {
  Take t;
  t.clip_id = std::move(clip);
  t.status.kind = status;
  t.gain_db = gain_db;
  return t;
}

TEST_F(DecisionsInFrame, SignedOutTheFrameHandsTheSignInCardToThePanels) {
  open_project_window();
  rig.open();
  rig.tick();
  ASSERT_TRUE(drawn && drawn->notice);
  EXPECT_EQ(drawn->notice->title, "Sign in to start creating");
  EXPECT_EQ(drawn->notice->buttons, (std::vector<NoticeButton>{{"sign_in", "Sign in"}}));
}

TEST_F(DecisionsInFrame, TheProjectWindowIsStoredAndPublishedOnceASecond) {
  open_project_window();
  rig.open();
  rig.tick();
  {
    std::lock_guard lock(rig.engine->mutex);
    EXPECT_EQ(rig.engine->engine.project_path, cpr);
    EXPECT_EQ(rig.engine->engine.window_title, "Cubase Pro Project - Song");
  }
  EXPECT_EQ(KNOWN_PROJECT_PATH.get(), cpr);
  // Another project opens: the next frames within the second do not see it.
  appkit::app().reset();
  auto other = appkit::app().make_window(appkit::Rect{{0, 0}, {900, 700}}, "Cubase Project - B");
  // This window names its project by a plain path, the one from open_project_window() by a file
  // URL. Both have to end up as the same kind of path in the engine.
  other->represented_filename = (folder / "B.cpr").string();
  ASSERT_EQ(rig.ui().last_window_read, rig.clock.mono_now());
  // A read needs more than a second since the last one: 1000 ms is too early and the next frame,
  // at 1001 ms, reads. This differs from the take-file check, which is already due at exactly 3000
  // ms.
  frame_after(milliseconds(1000));  // exactly a second after the read: not yet
  EXPECT_EQ(KNOWN_PROJECT_PATH.get(), cpr);
  frame_after(milliseconds(1));
  std::lock_guard lock(rig.engine->mutex);
  EXPECT_EQ(rig.engine->engine.project_path, (folder / "B.cpr").string());
}

TEST_F(DecisionsInFrame, ALinkedProjectWithANewerExportShowsUpdateYourProject) {
  sign_in();
  test::write_file(folder / "Song.dawproject", "zip");
  with_engine([&](Engine& e) {
    auto export_file = find_project_export(e, cpr);
    ASSERT_TRUE(export_file);
    LinkedProject link;
    link.cpr_path = cpr;
    link.owner_key = "oauth:u1";
    link.studio_project_id = "sp-1";
    // One millisecond older than the export on disk is the smallest difference that makes the
    // export newer than the link.
    link.linked_mtime_ms = static_cast<int64_t>(export_file->modified_ms) - 1;
    e.links = {link};
  });
  open_project_window();
  size_t calls = export_calls();
  rig.open();
  rig.tick();
  ASSERT_TRUE(drawn && drawn->notice);
  EXPECT_EQ(drawn->notice->title, "Update your project");
  EXPECT_EQ(drawn->notice->buttons,
            (std::vector<NoticeButton>{{"upload", "Update project"}, {"export", "Export again"}}));
  EXPECT_EQ(export_calls(), calls);  // linked: no automatic Prepare
  EXPECT_EQ(rig.data.count_containing(
                "prepare: automatic Prepare decided: not now (Lyvo already has this project)"),
            1u);
}

TEST_F(DecisionsInFrame, AutomaticPrepareStartsOnce) {
  sign_in();
  open_project_window();
  size_t calls = export_calls();
  rig.open();
  rig.tick();
  EXPECT_EQ(export_calls(), calls + 1);
  // The host has no File menu here: the export is asked for, and its failure reaches the engine.
  EXPECT_EQ(rig.ui().action_error, "");
  EXPECT_EQ(rig.data.count_containing("prepare: automatic Prepare decided: start"), 1u);
  EXPECT_EQ(rig.data.count_containing("prepare: preparing this project by itself"), 1u);
  // The export was asked for; here it ends leaving nothing behind, as when the user cancels it.
  with_engine([](Engine& e) { e.export_requested = false; });
  // Steps of 1001 ms make each of the four frames read the windows again. The decision is
  // therefore made four times, yet its reason is logged once because it stays the same.
  for (int i = 0; i < 4; ++i) frame_after(milliseconds(1001));
  EXPECT_EQ(export_calls(), calls + 1);
  EXPECT_EQ(
      rig.data.count_containing("prepare: automatic Prepare decided: not now (already tried in "
                                "this session)"),
      1u);
  // Reopening the window while nothing runs allows one new attempt, at the next read.
  rig.window.reset();
  rig.open();
  rig.tick();
  // Only the window was destroyed, while the editor and the time of its last read live on. The
  // first tick after reopening comes too soon for a new read, so no attempt starts until the frame
  // 1001 ms later.
  EXPECT_EQ(export_calls(), calls + 1);
  frame_after(milliseconds(1001));
  EXPECT_EQ(export_calls(), calls + 2);
  EXPECT_EQ(rig.data.count_containing("prepare: automatic Prepare decided: start"), 2u);
}

TEST_F(DecisionsInFrame, SignedOutNoPrepareStartsAndTheReasonIsLoggedOnce) {
  open_project_window();
  size_t calls = export_calls();
  rig.open();
  for (int i = 0; i < 5; ++i) frame_after(milliseconds(1001));
  EXPECT_EQ(export_calls(), calls);
  EXPECT_EQ(
      rig.data.count_containing("prepare: automatic Prepare decided: not now (not signed in to "
                                "Lyvo)"),
      1u);
}

TEST_F(DecisionsInFrame, AutoInsertPutsTheFirstReadyTakeOfThisWindowsRunInTheChannel) {
  sign_in();
  open_project_window();
  // The failed take comes first, so choosing simply by position would put "a" in the channel.
  history({take("a", TakeStatus::Failed), take("b", TakeStatus::Ready)});
  rig.open();
  rig.tick();
  EXPECT_EQ(rig.params->channel_take().clip, "b");
  EXPECT_EQ(rig.shared->requested_take_id.get(), "b");
  // One loader was asked for but not run, so "b" is requested here and not yet loaded.
  EXPECT_EQ(loaders.loaders.names().size(), 1u);
  EXPECT_EQ(rig.ui().auto_inserted_runs, (std::set<std::string>{"r1"}));
}

TEST_F(DecisionsInFrame, AnotherWindowsRunStaysOutOfThisChannel) {
  sign_in();
  open_project_window();
  history({take("b", TakeStatus::Ready)}, "1-other");
  rig.open();
  rig.tick();
  EXPECT_EQ(rig.params->channel_take().clip, "");
  EXPECT_EQ(loaders.loaders.names().size(), 0u);
}

TEST_F(DecisionsInFrame, GainFollowsTheTakeAndATakeTurningAddingStopsTheChannel) {
  sign_in();
  open_project_window();
  // With Auto insert on, the frame would place the Ready take itself and start a loader. Off, the
  // channel keeps just the state set by loaded().
  with_engine([](Engine& e) { e.settings.auto_insert = false; });
  history({take("b", TakeStatus::Ready, -6.0f)});
  loaded("b");
  // The loaded file carries no gain of its own, so the full -6 dB must come from playback:
  // 10^(-6/20) is about 0.501.
  rig.shared->take_gain_db = 0.0f;
  rig.open();
  rig.tick();
  EXPECT_NEAR(rig.shared->take_gain.load(), std::pow(10.0f, -6.0f / 20.0f), 1e-6);
  EXPECT_FALSE(rig.shared->take_added.load());
  // The fader is dragged: the channel follows before the file is rewritten.
  rig.editor->write_ui([](EditorUiState& ui) { ui.volume_edits["b"] = 0.0f; });
  frame_after(milliseconds(15));
  EXPECT_NEAR(rig.shared->take_gain.load(), 1.0f, 1e-6);

  rig.shared->preview_playing = true;
  rig.shared->take_armed = true;
  // Earlier frames saw "b" as Ready, so it now newly joins the takes being imported, and that
  // stops both the preview and the armed take.
  history({take("b", TakeStatus::Adding)});
  frame_after(milliseconds(15));
  EXPECT_FALSE(rig.shared->preview_playing.load());
  EXPECT_FALSE(rig.shared->take_armed.load());
  history({take("b", TakeStatus::Added)});
  frame_after(milliseconds(15));
  EXPECT_TRUE(rig.shared->take_added.load());
}

TEST_F(DecisionsInFrame, RemovingARunWhoseTakePlaysEmptiesTheChannel) {
  sign_in();
  open_project_window();
  with_engine([](Engine& e) { e.settings.auto_insert = false; });
  history({take("b", TakeStatus::Ready)});
  loaded("b");
  rig.params->set_channel_take(ChannelTake{"b", "/x/b.wav", "Bass · Take 1", 0.0, 16.0});
  rig.shared->take_armed = true;
  int dialogs = 0;
  // The confirmation answered "Remove" (the take list draws the real one).
  rig.editor->panels().removal_dialog = [&](gui::Context&, EditorUiState& ui, ChannelEditor& editor,
                                            const FrameSnapshot& s) {
    ++dialogs;
    EXPECT_TRUE(remove_pending_run(ui, editor, s.runs));
  };
  rig.open();
  rig.tick();
  EXPECT_EQ(dialogs, 0);
  rig.editor->write_ui([](EditorUiState& ui) { ui.pending_removal = "r1"; });
  frame_after(milliseconds(15));
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(rig.params->channel_take(), ChannelTake{});
  EXPECT_EQ(rig.shared->loaded_take_id.get(), "");
  EXPECT_FALSE(has_buffer());
  EXPECT_EQ(rig.shared->loaded_frames.load(), 0u);
  EXPECT_FALSE(rig.shared->take_armed.load());
  EXPECT_FALSE(rig.ui().pending_removal.has_value());
  {
    std::lock_guard lock(rig.engine->mutex);
    // Only the run is erased. Its chat stays in the list, which is why at(0) still succeeds.
    EXPECT_TRUE(rig.engine->engine.chats.chats.at(0).requests.empty());
  }
  // Another frame is needed so that drawn holds a snapshot made after the removal.
  frame_after(milliseconds(15));
  ASSERT_TRUE(drawn);
  EXPECT_TRUE(drawn->runs.empty());
}

TEST_F(DecisionsInFrame, APendingRemovalOfAnUnlistedRunIsClearedWithoutAsking) {
  sign_in();
  open_project_window();
  int dialogs = 0;
  rig.editor->panels().removal_dialog = [&](gui::Context&, EditorUiState&, ChannelEditor&,
                                            const FrameSnapshot&) { ++dialogs; };
  // No history was set, so "gone" matches no run. The frame has to clear the request by itself, or
  // it would stay pending with no dialog to answer it.
  rig.editor->write_ui([](EditorUiState& ui) { ui.pending_removal = "gone"; });
  rig.open();
  rig.tick();
  EXPECT_EQ(dialogs, 0);
  EXPECT_FALSE(rig.ui().pending_removal.has_value());
}

}  // namespace
}  // namespace quenlo
