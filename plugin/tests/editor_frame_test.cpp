/*
 * Checks when the editor draws and what each frame reads from the engine. The pacing functions are
 * called directly with made-up states and times, while the window tests drive a real editor
 * through a rig whose fake clock moves 15 ms per tick, so the number of drawn frames can be stated
 * exactly. The snapshot tests fill the engine by hand, holding its lock, and look at what a frame
 * would copy. A window test opens the rig first, and one that counts idle frames also settles it,
 * so that frames still due from opening do not count.
 */
#include "editor/editor_frame.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "editor/frame_pacing.h"
#include "editor_rig.h"
#include "lib/neighbours.h"

namespace quenlo {
namespace {

using std::chrono::milliseconds;

TEST(FramePacing, DrawsAtTheNextTickOnlyWhileSomethingMayChange) {
  const MonoTime t0{std::chrono::hours(10)};
  struct Case {
    const char* what;
    // The count the state remembers from earlier frames. A case signals a change by giving the
    // engine another number, as in 5 against 6.
    uint64_t change_count;
    EngineActivity engine;
    PlaybackActivity playback;
    std::optional<milliseconds> input_ago;  // input in an earlier frame
    bool input_now;
    Redraw expected;
  };
  const Case cases[] = {
      {"idle", 5, {false, 5}, {}, std::nullopt, false, Redraw::AfterIdlePeriod},
      {"change count moved", 5, {false, 6}, {}, std::nullopt, false, Redraw::AtNextTick},
      {"engine busy", 5, {true, 5}, {}, std::nullopt, false, Redraw::AtNextTick},
      {"preview plays",
       5,
       {false, 5},
       {true, false, false},
       std::nullopt,
       false,
       Redraw::AtNextTick},
      {"plays in the channel",
       5,
       {false, 5},
       {false, true, false},
       std::nullopt,
       false,
       Redraw::AtNextTick},
      {"take loading",
       5,
       {false, 5},
       {false, false, true},
       std::nullopt,
       false,
       Redraw::AtNextTick},
      {"input now", 5, {false, 5}, {}, std::nullopt, true, Redraw::AtNextTick},
      {"input 0.5 s ago", 5, {false, 5}, {}, milliseconds(500), false, Redraw::AtNextTick},
      {"input 0.7 s ago", 5, {false, 5}, {}, milliseconds(700), false, Redraw::AfterIdlePeriod},
  };
  for (const auto& c : cases) {
    // A fresh state for each case, so that no input time carries over from the case before.
    EditorUiState ui;
    ui.last_change_count = c.change_count;
    // The time of the last input gets into the state only through a call that had input, so this
    // plays the earlier frame. It passes the remembered change count, so that input is the only
    // thing this frame brings.
    if (c.input_ago) frame_pacing(ui, t0 - *c.input_ago, true, {false, c.change_count}, {});
    EXPECT_EQ(frame_pacing(ui, t0, c.input_now, c.engine, c.playback), c.expected) << c.what;
    // Where the two counts differ, the state must take the engine's: in "change count moved" 5
    // becomes 6, so the same change is not seen as new again.
    EXPECT_EQ(ui.last_change_count,
              c.expected == Redraw::AtNextTick ? c.engine.change_count : c.change_count)
        << c.what;
  }
}

TEST(FramePacing, InputIsAnyEventPointerMovementOrHeldButton) {
  gui::FrameInput input;
  EXPECT_FALSE(frame_had_input(input));
  input.pointer_delta = {0, 1};
  EXPECT_TRUE(frame_had_input(input));
  // Starting again from an empty input leaves the held button as the only sign of activity.
  input = {};
  input.buttons_down[4] = true;
  EXPECT_TRUE(frame_had_input(input));
  input = {};
  input.events.push_back(gui::FocusEvent{true});
  EXPECT_TRUE(frame_had_input(input));
}

TEST(EditorWindow, IdleFramesCome150MsApartAndAKeyGivesBackToBackFramesFor600Ms) {
  test::EditorRig rig;
  rig.open();
  rig.settle();
  // The frame at which pacing went idle asked for the next one 150 ms later.
  auto due = rig.window->context().repaint().due_at();
  ASSERT_TRUE(due);
  // One idle period back from the due time is the moment of the last frame, from which the steps
  // below are measured.
  MonoTime last = *due - kIdleFramePeriod;
  // The clock moves by differences, so the current time is taken off the target. This lands
  // exactly 149 ms after the last frame, 1 ms too early to draw.
  rig.clock.advance(last + milliseconds(149) - rig.clock.mono_now());
  EXPECT_FALSE(rig.window->tick());
  // Now 151 ms have passed, so this tick draws and the next period counts from here.
  rig.clock.advance(milliseconds(2));
  EXPECT_TRUE(rig.window->tick());
  EXPECT_EQ(rig.frames_in(9), 0);  // 135 ms: nothing due
  EXPECT_EQ(rig.frames_in(1), 1);  // 150 ms

  gui::KeyEvent key;
  key.key = gui::Key::Space;
  key.pressed = true;
  rig.window->push_event(key);
  EXPECT_EQ(rig.frames_in(40), 40);  // 0.6 s of back-to-back frames
  // Counted from the tick that feeds the key, the 40th tick is at 585 ms and the 41st at 600 ms.
  // The 41st still draws but asks only for an idle frame, so ticks 42 to 50 stay empty.
  EXPECT_EQ(rig.frames_in(10), 1);   // the frame that finds the input older than 0.6 s
  EXPECT_EQ(rig.frames_in(1), 1);    // and the idle one 150 ms after it
  EXPECT_EQ(rig.frames_in(9), 0);
}

TEST(EditorWindow, EngineChangesAndPlaybackKeepFramesComing) {
  test::EditorRig rig;
  rig.open();
  rig.settle();
  EXPECT_EQ(rig.frames_in(5), 0);
  {
    // The block gives the lock back before the ticks below, whose frames read the engine too.
    std::lock_guard lock(rig.engine->mutex);
    ++rig.engine->engine.change_count;
  }
  // Eleven ticks are one idle period and one tick. Wherever in the first ten the idle frame falls,
  // the next tick draws as well, and the frame after that is ten ticks further on, outside the
  // count.
  EXPECT_EQ(rig.frames_in(11), 2);  // the frame that saw it, then pacing goes idle again
  rig.shared->preview_playing = true;
  rig.frames_in(10);  // the next idle frame notices
  EXPECT_EQ(rig.frames_in(20), 20);
  rig.shared->preview_playing = false;
  // The reason for drawing passes from the preview to a requested take between two ticks, so
  // pacing finds no idle moment and all 20 ticks draw.
  rig.shared->requested_take_id.set("clip-1");
  EXPECT_EQ(rig.frames_in(20), 20);
}

TEST(EditorWindow, AFaultWhileDrawingIsLoggedOnceAndTheNextFrameDraws) {
  test::EditorRig rig;
  int faults = 1;
  int central_frames = 0;
  rig.editor->panels().central = [&](gui::Context&, EditorUiState& ui, ChannelEditor&,
                                     const FrameSnapshot&) {
    // Counted before the throw, so the faulted frame is included in the 2 expected below.
    ++central_frames;
    ui.action_error = "changed before the fault";
    // Only the first frame throws: faults goes from 1 to 0 there, and the second frame finds 0.
    if (faults-- > 0) throw std::runtime_error("boom");
  };
  rig.open();
  EXPECT_TRUE(rig.tick());
  EXPECT_EQ(rig.data.count_containing("plugin window: recovered from an error while drawing"), 1u);
  // The first frame is timed also when it faulted, and its change stays.
  EXPECT_EQ(rig.data.count_containing("editor: first frame drawn in 0 ms"), 1u);
  EXPECT_EQ(rig.ui().action_error, "changed before the fault");
  EXPECT_TRUE(rig.tick());
  EXPECT_EQ(central_frames, 2);
  EXPECT_EQ(rig.data.count_containing("plugin window: recovered from an error while drawing"), 1u);
  // The panels drew: the grip of the second frame is there.
  EXPECT_NE(rig.window->context().widgets().find("Drag to resize"), nullptr);
}

TEST(EditorWindow, FramesSlowerThan30MsAreLogged) {
  test::EditorRig rig;
  int spend_ms = 0;
  rig.editor->panels().header = [&](gui::Context&, EditorUiState&, ChannelEditor&,
                                    const FrameSnapshot&) {
    // Moves only the clock that times frames. The run loop's clock stands still, so the frame
    // looks slow without changing which frames are due.
    rig.timing.advance(milliseconds(spend_ms));
  };
  rig.open();
  rig.tick();
  spend_ms = 30;
  // Without this request the next tick could fall inside the idle period and draw nothing to
  // measure.
  rig.window->context().request_repaint();
  rig.tick();
  spend_ms = 31;
  rig.window->context().request_repaint();
  rig.tick();
  auto lines = rig.data.log_messages();
  // The limit itself is not slow: of the frames of 30 and 31 ms only the second is logged.
  EXPECT_EQ(rig.data.count_containing("plugin window: slow frame"), 1u);
  EXPECT_EQ(rig.data.count_containing("plugin window: slow frame 31 ms"), 1u);
}

TEST(EditorWindow, EachOpeningResetsTheWindowFieldsButTheInstrumentIsFilledOnce) {
  test::EditorRig rig;
  {
    std::lock_guard lock(rig.engine->mutex);
    rig.engine->engine.settings.last_instrument = "Strings";
  }
  rig.open();
  EXPECT_TRUE(rig.ui().window_opened);
  rig.tick();
  EditorUiState ui = rig.ui();
  EXPECT_FALSE(ui.window_opened);  // taken by the window-open reset at the first read
  EXPECT_TRUE(ui.first_frame_drawn);
  EXPECT_EQ(ui.instrument, "Strings");
  EXPECT_EQ(rig.data.count_containing("editor: window opened"), 1u);
  rig.editor->write_ui([](EditorUiState& u) {
    u.instrument = "Bass";
    u.logo_texture = gui::TextureHandle{7, {1, 1}};
    u.last_auto_prepare_decision = AutoPrepareDecision::Start;
  });
  // Only the window goes. The editor object and its state live on, which is why reopening has old
  // values to reset.
  rig.window.reset();
  rig.open();  // reopened
  ui = rig.ui();
  // Read before any tick, so these resets come from opening the window and not from drawing a
  // frame.
  EXPECT_FALSE(ui.first_frame_drawn);
  EXPECT_FALSE(ui.logo_texture.has_value());
  EXPECT_EQ(ui.last_auto_prepare_decision, AutoPrepareDecision::NoneYet);
  rig.tick();
  // The settings still say "Strings", but the fill from them happened at the first opening, so the
  // later choice stays.
  EXPECT_EQ(rig.ui().instrument, "Bass");
  EXPECT_EQ(rig.data.count_containing("editor: first frame drawn in"), 2u);
}

TEST(EditorWindow, TheFrameCallsTheStepsOfLaterWorkInTheirPlaces) {
  test::EditorRig rig;
  rig.open();
  // The counters do not belong to this rig, so the test compares with the value before the tick,
  // not with zero.
  int before =
      neighbour_calls().later_editor_steps[static_cast<size_t>(LaterEditorStep::RemovalDialog)];
  rig.tick();
  // The removal dialog's step runs only while a removal waits for an answer.
  EXPECT_EQ(
      neighbour_calls().later_editor_steps[static_cast<size_t>(LaterEditorStep::RemovalDialog)],
      before);
}

TEST(FrameSnapshot, KeepsTheNewest20RunsOfTheProjectOldestFirst) {
  test::EditorRig rig;
  std::lock_guard lock(rig.engine->mutex);
  Engine& e = rig.engine->engine;
  e.recent_projects = {{"Song.cpr", "/music/Song/Song.cpr"}};
  e.window_title = "Cubase Pro Project - Song";
  Chat chat;
  chat.project_path = "/music/Song/Song.cpr";
  for (int i = 0; i < 25; ++i) {
    Request r;
    r.id = std::to_string(i);
    r.created_at = 1000 - i;  // stored newest first
    chat.requests.push_back(r);
  }
  e.chats.chats = {chat};
  e.models = {{"m1", "Model", 4}};
  e.settings.model = "m1";
  FrameSnapshot s = take_frame_snapshot(e);
  ASSERT_EQ(s.runs.size(), 20u);
  // Ids 0 to 24 have times 1000 down to 976. The newest 20 are ids 0 to 19, and turning them
  // oldest first puts 19 (time 981) in front and 0 (time 1000) at the back.
  EXPECT_EQ(s.runs.front().id, "19");
  EXPECT_EQ(s.runs.back().id, "0");
  EXPECT_EQ(s.credits_per_create, 4);
  EXPECT_FALSE(s.signed_in);
  EXPECT_EQ(s.owner_key, "");
  // No listed model has this id, so the price no longer comes from the model (4) but from
  // create_cost (7), and once that is empty too, from the fallback of 10.
  e.settings.model = "other";
  e.create_cost = 7;
  EXPECT_EQ(take_frame_snapshot(e).credits_per_create, 7);
  e.create_cost.reset();
  EXPECT_EQ(take_frame_snapshot(e).credits_per_create, 10);
}

TEST(FrameSnapshot, CarriesTheSettingsThePanelsUseWithoutTheStoredOnlyLists) {
  test::EditorRig rig;
  std::lock_guard lock(rig.engine->mutex);
  Engine& e = rig.engine->engine;
  // What the panels read: every field but the stored-only ones, none at its default.
  const Settings shown{.completed_first_run = true,
                       .accepted_upload_terms = true,
                       .auto_insert = false,
                       .weirdness = 0.1f,
                       .style_influence = 0.2f,
                       .audio_influence = 0.3f,
                       .stems = 4,
                       .model = "m2",
                       .last_instrument = "Bass",
                       .tutorial_seen_for = {},
                       .automate_cubase = false,
                       .selected_project = std::nullopt,
                       .auto_prepared = {},
                       .auto_prepare = false};
  e.settings = shown;
  // A planted settings.json may hold millions of these; each frame copied them all.
  e.settings.tutorial_seen_for.assign(1000, "seen");
  e.settings.auto_prepared.assign(1000, "/music/Song.cpr");
  e.settings.selected_project = "/music/Song.cpr";
  // Comparing the whole struct catches both mistakes: a setting left out of the snapshot, and a
  // stored-only list of 1000 entries copied into it.
  EXPECT_EQ(take_frame_snapshot(e).settings, shown);
}

}  // namespace
}  // namespace quenlo
