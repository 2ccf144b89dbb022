/*
 * Drives move_cursor_to_cycle_start against a simulated DAW on simulated time, and compares the
 * commands the DAW received, the lines logged and the exact time taken. A test describes the
 * starting transport and its faults in a config, builds a SimHost from it, and lets move_cursor
 * run the move on a worker. The faults take away the menu items, the keys or the audio blocks one
 * after another, so the fallbacks from menu to key command to giving up are reached. The closing
 * tests cover run_on_main_and_wait, which hands a task to the main thread and waits at most three
 * seconds for its answer.
 */
#include "mac/cursor_to_cycle_start.h"

#include <gtest/gtest.h>

#include "mac/transport_commands.h"
#include "sim_host.h"

namespace quenlo {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::SimHost;

const std::string kWindow = "Cubase Pro Project - Song";
const std::string kGoLeft = "Transport › Locators › Go to Left Locator";
// Both items naming the left locator are listed in the log, although the tests allow just the "Go
// to" one to be pressed.
const std::string kLeftLocatorList =
    "import: Cubase's left-locator menu items: [\"Transport › Locators › Set Left Locator\", "
    "\"Transport › Locators › Go to Left Locator\"]";

// Sets the position and the playing state and leaves the rest at the config's defaults, under
// which the cycle starts at 8 beats.
daw_sim::Config at(double position, bool playing = false) {
  daw_sim::Config c;
  c.transport.position_beats = position;
  c.transport.playing = playing;
  return c;
}

// Runs the cursor mover against the DAW once its first blocks are in.
struct Outcome {
  bool moved = false;
  milliseconds took{};
};
// The first 20 ms let audio blocks deliver a position; without them the mover would take its
// unchecked path. The DAW's events are then cleared, but the host's log is not, so log counts add
// up over several calls on one host.
Outcome move_cursor(SimHost& host) {
  host.loop().run_for(milliseconds(20));
  host.daw->clear_log();
  Outcome o;
  o.took = host.on_worker([&] { o.moved = move_cursor_to_cycle_start(host.seams); });
  return o;
}

TEST(CursorToCycleStart, AlreadyOnTheCycleStartNothingIsPressed) {
  // An offset of 0.01 beats still counts as being on the start, so the move succeeds without a
  // press, a poll or a log line.
  SimHost host(at(8.01));
  Outcome o = move_cursor(host);
  EXPECT_TRUE(o.moved);
  EXPECT_EQ(o.took, milliseconds(0));
  EXPECT_TRUE(host.daw->events().empty());
  EXPECT_TRUE(host.log("import:").empty());
}

TEST(CursorToCycleStart, TheGoToLeftLocatorCommandIsPressedNotTheOneThatSetsIt) {
  SimHost host(at(3.5));
  Outcome o = move_cursor(host);
  EXPECT_TRUE(o.moved);
  // Comparing the whole list also proves that no key command was sent once the menu had worked.
  EXPECT_EQ(host.daw->events(), (std::vector<std::string>{
                                    "menu: " + kGoLeft,
                                    "transport: cursor to the left locator 8.000",
                                }));
  // The locator must stay put: a mistaken press of the "Set" item would move it to the cursor
  // instead.
  EXPECT_EQ(host.daw->transport().left_locator, 8.0);
  EXPECT_EQ(host.log("import:"), (std::vector<std::string>{
                                     kLeftLocatorList,
                                     "import: pressed " + kGoLeft,
                                     "import: cursor on the cycle start (8.000 beats)",
                                 }));
  // The next block carried the new position: one poll later.
  EXPECT_EQ(o.took, milliseconds(30));
}

TEST(CursorToCycleStart, APlayingTransportIsStoppedByItsMenuFirst) {
  SimHost host(at(13.0, true));
  Outcome o = move_cursor(host);
  EXPECT_TRUE(o.moved);
  auto events = host.daw->events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], "menu: Transport › Stop");
  // Compares a prefix because the transport starts at 13.0 and plays on until the stop arrives,
  // which makes the decimals depend on timing.
  EXPECT_TRUE(events[1].starts_with("transport: stopped at 13.")) << events[1];
  EXPECT_EQ(events[2], "menu: " + kGoLeft);
  EXPECT_FALSE(host.daw->transport().playing);
  auto lines = host.log("import:");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "import: Cubase was playing; pressed Transport › Stop");
  EXPECT_EQ(lines.back(), "import: cursor on the cycle start (8.000 beats)");
}

TEST(CursorToCycleStart, WithoutAStopItemTheKeypadStopsTheTransport) {
  struct Case {
    const char* name;
    std::function<void(daw_sim::Faults&)> fault;
    std::string why;
  };
  for (const Case& c : std::vector<Case>{
           {"greyed",
            [](daw_sim::Faults& f) {
              f.greyed["Transport › Stop"] = std::chrono::nanoseconds::max();
            },
            "Transport › Stop isn’t available"},
           {"missing", [](daw_sim::Faults& f) { f.missing.insert("Transport › Stop"); },
            "no Transport › Stop menu item"},
       }) {
    SCOPED_TRACE(c.name);
    daw_sim::Config config = at(13.0, true);
    // The fault goes into the config before the host is built from it, so it is in force from the
    // first block.
    c.fault(config.faults);
    SimHost host(config);
    Outcome o = move_cursor(host);
    EXPECT_TRUE(o.moved);
    auto events = host.daw->events();
    ASSERT_GE(events.size(), 4u);
    // The stop falls between key down and key up, which shows that the press of the key acts on
    // the transport, not its release.
    EXPECT_EQ(events[0], "key down: keypad 0 → " + kWindow);
    EXPECT_TRUE(events[1].starts_with("transport: stopped at")) << events[1];
    EXPECT_EQ(events[2], "key up: keypad 0 → " + kWindow);
    EXPECT_EQ(events[3], "menu: " + kGoLeft);
    EXPECT_EQ(host.log("import: stop menu:"),
              std::vector<std::string>{"import: stop menu: " + c.why + "; using the key command"});
  }
}

TEST(CursorToCycleStart, WithoutAGoToCommandTheKeyCommandMovesTheCursor) {
  daw_sim::Config config = at(2.0);
  // Removes just the "Go to" item. The "Set" item stays in the menu, so the logged list below has
  // one entry and the mover must not settle for it.
  config.faults.missing.insert(kGoLeft);
  SimHost host(config);
  Outcome o = move_cursor(host);
  EXPECT_TRUE(o.moved);
  EXPECT_EQ(host.daw->events(), (std::vector<std::string>{
                                    "key down: keypad 1 → " + kWindow,
                                    "transport: cursor to the left locator 8.000",
                                    "key up: keypad 1 → " + kWindow,
                                }));
  EXPECT_EQ(host.log("import:"),
            (std::vector<std::string>{
                "import: Cubase's left-locator menu items: [\"Transport › Locators › Set Left "
                "Locator\"]",
                "import: menu: no “go to left locator” menu item",
                "import: cursor on the cycle start (8.000 beats, key command)",
            }));
}

TEST(CursorToCycleStart, AStuckCursorGivesUpAfterBothPollsWithBothValuesLogged) {
  daw_sim::Config config = at(2.0);
  // The commands arrive but the position stays at 2.000, so this proves that success is judged by
  // the reported position and not by the press.
  config.faults.cursor_stuck = true;
  SimHost host(config);
  Outcome o = move_cursor(host);
  EXPECT_FALSE(o.moved);
  EXPECT_EQ(o.took, milliseconds(1800));  // 0.9 s after the menu, 0.9 s after the key
  EXPECT_EQ(host.daw->events(), (std::vector<std::string>{
                                    "menu: " + kGoLeft,
                                    "transport: cursor stuck at 2.000",
                                    "key down: keypad 1 → " + kWindow,
                                    "transport: cursor stuck at 2.000",
                                    "key up: keypad 1 → " + kWindow,
                                }));
  EXPECT_EQ(host.log("import: couldn"),
            std::vector<std::string>{
                "import: couldn’t move the cursor to the cycle start (8.000); it’s at 2.000"});
}

TEST(CursorToCycleStart, AGreyedGoToCommandIsNotRetriedAndTheKeyCommandFollows) {
  daw_sim::Config config = at(2.0);
  config.faults.greyed[kGoLeft] = std::chrono::nanoseconds::max();
  SimHost host(config);
  Outcome o = move_cursor(host);
  EXPECT_TRUE(o.moved);
  // A greyed item leaves no menu event at all, since the mover gives up on it before pressing and
  // goes straight to the key.
  EXPECT_EQ(host.daw->events("menu:"), std::vector<std::string>{});
  EXPECT_EQ(host.daw->events("key down:"),
            std::vector<std::string>{"key down: keypad 1 → " + kWindow});
  EXPECT_EQ(host.log("import: menu:"),
            std::vector<std::string>{"import: menu: " + kGoLeft + " isn’t available"});
  EXPECT_EQ(
      host.log("import: cursor"),
      std::vector<std::string>{"import: cursor on the cycle start (8.000 beats, key command)"});
}

TEST(CursorToCycleStart, AMenuFilledLateByItsDelegateIsWalkedAllTheSame) {
  // Starts while playing so that two items, Stop and then "Go to", have to be found in the late
  // menu.
  daw_sim::Config config = at(13.0, true);
  config.faults.transport_menu_late = true;
  SimHost host(config);
  Outcome o = move_cursor(host);
  EXPECT_TRUE(o.moved);
  auto events = host.daw->events("menu:");
  EXPECT_EQ(events, (std::vector<std::string>{"menu: Transport › Stop", "menu: " + kGoLeft}));
}

TEST(CursorToCycleStart, RefusedKeysAndNoGoToCommandLeaveTheCursorWhereItIs) {
  daw_sim::Config config = at(2.0);
  config.faults.missing.insert(kGoLeft);
  config.faults.refuse_keys = true;
  SimHost host(config);
  Outcome o = move_cursor(host);
  EXPECT_FALSE(o.moved);
  EXPECT_EQ(o.took, milliseconds(900));  // only the key's poll: the menu found nothing to press
  // The key up is sent even though the key down was refused.
  EXPECT_EQ(host.daw->events(), (std::vector<std::string>{
                                    "key refused: key down: keypad 1",
                                    "key refused: key up: keypad 1",
                                }));
  EXPECT_EQ(host.log("import: couldn"),
            std::vector<std::string>{
                "import: couldn’t move the cursor to the cycle start (8.000); it’s at 2.000"});
}

TEST(CursorToCycleStart, AStalledTransportWaitsForTheStopThenFails) {
  // Starting beyond 8 matters: a transport playing on from 2 could pass the cycle start by itself
  // and look like a success.
  daw_sim::Config config = at(10.0, true);  // it plays on, but not back round to the start
  config.faults.cursor_stuck = true;
  config.faults.stop_ignored = true;
  SimHost host(config);
  Outcome o = move_cursor(host);
  EXPECT_FALSE(o.moved);
  // 2 s for the stop, 250 ms, then the two 0.9 s polls.
  EXPECT_EQ(o.took, milliseconds(2010 + 250 + 1800));
  EXPECT_TRUE(host.daw->transport().playing);
  auto lines = host.log("import: couldn");
  ASSERT_EQ(lines.size(), 1u);
  // The final position is left out because the transport is still playing when the message is
  // written.
  EXPECT_TRUE(
      lines[0].starts_with("import: couldn’t move the cursor to the cycle start (8.000); "
                           "it’s at "))
      << lines[0];
}

TEST(CursorToCycleStart, WithoutProcessingOneKeyIsSentUnchecked) {
  for (bool with_window : {true, false}) {
    SCOPED_TRACE(with_window);
    daw_sim::Config config = at(2.0);
    config.faults.audio_stalled = true;
    SimHost host(config);
    if (!with_window) appkit::app().close_window(host.daw->project_window());
    Outcome o = move_cursor(host);
    // Without blocks there is no position to check, so true here means that the key was sent to a
    // window, not that the cursor was seen to arrive.
    EXPECT_EQ(o.moved, with_window);
    EXPECT_EQ(o.took, milliseconds(350));
    if (with_window)
      EXPECT_EQ(host.daw->events(), (std::vector<std::string>{
                                        "key down: keypad 1 → " + kWindow,
                                        "transport: cursor to the left locator 8.000",
                                        "key up: keypad 1 → " + kWindow,
                                    }));
    else
      EXPECT_TRUE(host.daw->events().empty());
    EXPECT_EQ(host.log("import:"),
              std::vector<std::string>{
                  "import: no cycle heard from Cubase; sent “to left locator” unchecked"});
  }
}

TEST(CursorToCycleStart, StaleValuesCountAsNotProcessingAndTheCycleMustBeOn) {
  daw_sim::Config config = at(2.0);
  // Blocks do arrive here, but with the cycle off they give no cycle start to compare with, so the
  // move ends on the same unchecked path as stalled audio.
  config.transport.cycle_on = false;
  SimHost host(config);
  Outcome o = move_cursor(host);
  EXPECT_TRUE(o.moved);
  EXPECT_EQ(host.log("import: no cycle heard").size(), 1u);

  // The last block 1999 ms ago still counts; 2000 ms ago it does not.
  host.daw->transport().cycle_on = true;
  host.daw->transport().position_beats = 2.0;
  host.loop().run_for(milliseconds(20));
  host.daw->faults().audio_stalled = true;
  // Age of the last block by the wall clock. Once the audio is stalled the stamp stands still, so
  // running for the limit minus this age lands exactly on the limit: at an age of 5 ms, 1994 ms
  // more make 1999.
  auto age = [&] {
    return milliseconds(wall_ms(host.time) - static_cast<int64_t>(HOST_POSITION_AT_MS));
  };
  host.loop().run_for(milliseconds(1999) - age());
  host.daw->clear_log();
  // Calls the mover directly, as move_cursor would first run 20 ms more and push the age from 1999
  // to 2019 ms, past the limit.
  o.took = host.on_worker([&] { o.moved = move_cursor_to_cycle_start(host.seams); });
  EXPECT_EQ(host.log("import: no cycle heard").size(), 1u);
  ASSERT_FALSE(host.daw->events().empty());
  EXPECT_EQ(host.daw->events().front(), "menu: " + kGoLeft);

  // Puts the cursor back off the start, then lets blocks flow again for a fresh stamp before the
  // audio stalls once more.
  host.daw->transport().position_beats = 2.0;
  host.daw->faults().audio_stalled = false;
  host.loop().run_for(milliseconds(20));
  host.daw->faults().audio_stalled = true;
  host.loop().run_for(milliseconds(2000) - age());
  o.took = host.on_worker([&] { o.moved = move_cursor_to_cycle_start(host.seams); });
  EXPECT_EQ(host.log("import: no cycle heard").size(), 2u);
  EXPECT_EQ(o.took, milliseconds(350));
}

TEST(CursorToCycleStart, TheLeftLocatorItemsAreLoggedOnTheFirstAttemptOnly) {
  SimHost host(at(3.0));
  EXPECT_TRUE(move_cursor(host).moved);
  // Moves the cursor off the cycle start; otherwise the second call would return at once and press
  // nothing.
  host.daw->transport().position_beats = 5.0;
  EXPECT_TRUE(move_cursor(host).moved);
  EXPECT_EQ(host.log("import: Cubase's left-locator menu items").size(), 1u);
  EXPECT_EQ(host.log("import: pressed").size(), 2u);
}

TEST(MainThreadRunner, AWorkerGetsTheAnswerAtOnceOrFalseAfterThreeSeconds) {
  SimHost host;
  bool answer = false;
  auto took =
      host.on_worker([&] { answer = run_on_main_and_wait(host.seams, [] { return true; }); });
  EXPECT_TRUE(answer);
  EXPECT_EQ(took, milliseconds(0));

  // Throws an int, so catching std::exception alone would not be enough. The answer must also
  // change, as it still holds true from the call before.
  took =
      host.on_worker([&] { answer = run_on_main_and_wait(host.seams, []() -> bool { throw 1; }); });
  EXPECT_FALSE(answer);
  EXPECT_EQ(took, milliseconds(0));  // the task ended without answering: no need to wait

  // The main thread is busy for 5 s: the worker gives up at 3 s; the late answer is dropped.
  bool ran = false;
  // Atomic because the worker writes it while the test's thread reads it before the join.
  std::atomic<bool> done{false};
  MonoTime start = host.time.mono_now();
  std::thread worker = host.time.start([&] {
    answer = run_on_main_and_wait(host.seams, [&] { return ran = true; });
    took = host.since(start);
    done = true;
  });
  host.loop().block_for(seconds(5));
  EXPECT_TRUE(done);
  EXPECT_FALSE(answer);
  EXPECT_EQ(took, milliseconds(3000));
  EXPECT_FALSE(ran);
  // The queued task still runs after its caller has given up. Whatever a task captures by
  // reference must therefore outlive the wait, as `ran` does here.
  host.loop().run_due();
  EXPECT_TRUE(ran);
  worker.join();
}

TEST(MainThreadRunner, OnTheMainThreadItself) {
  SimHost host;
  MonoTime start = host.time.mono_now();
  // The caller is the very thread that would have to run the task, so the wait cannot be answered
  // and lasts the full three seconds. Call it from a worker.
  EXPECT_FALSE(run_on_main_and_wait(host.seams, [] { return true; }));
  EXPECT_EQ(host.since(start), milliseconds(3000));
}

}  // namespace
}  // namespace quenlo
