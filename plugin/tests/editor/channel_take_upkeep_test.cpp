// Keeping the channel's take in step with the history: failed inserts put back into this
// window's channel, Auto insert of this window's runs, the playback gain, take_added, the stop
// when a take goes into the project, and the take-file check handed to the volume worker.
#include "editor/channel_take_upkeep.h"

#include <gtest/gtest.h>

#include <cmath>

#include "api/session.h"
#include "due_table.h"
#include "engine/engine_fixture.h"
#include "temp_dir.h"

namespace quenlo {
namespace {

using std::chrono::milliseconds;
using test::kAdded;
using test::kAdding;
using test::kPending;
using test::kReady;
using test::request;
using test::take;

// Tests how a channel follows the takes of its runs. The first tests call plain functions on
// hand-made runs: they choose takes by run and take index, work out the playback gain and the
// stop, and pick wav files for a volume check. The playback test hands the importing set from one
// call to the next, because a stop depends on what changed between them. The fixture tests then
// run the whole check on an engine whose scan time and set of started clips carry over between
// calls, so the order and the times of the calls matter.
Request run_of(std::string id, std::string origin, std::vector<Take> takes) {
  Request r = request(std::move(id), std::move(takes));
  r.origin = std::move(origin);
  return r;
}

TEST(ManualImports, AWindowTakesOnlyItsOwnAndLeavesTheRest) {
  test::EngineWorld world;
  Engine e(world.deps);
  // Each entry is a run id, a clip id and the window that asked. Taking is destructive: one
  // window's entries leave the shared list in their old order, so a second call finds none and
  // nothing is placed twice.
  e.manual_imports = {{"r1", "c1", "win-a"}, {"r2", "c2", "win-b"}, {"r3", "c3", "win-a"}};
  EXPECT_EQ(take_manual_imports(e, "win-a"),
            (std::vector<ManualImport>{{"r1", "c1", "win-a"}, {"r3", "c3", "win-a"}}));
  EXPECT_EQ(e.manual_imports, (std::vector<ManualImport>{{"r2", "c2", "win-b"}}));
  EXPECT_TRUE(take_manual_imports(e, "win-a").empty());
  EXPECT_EQ(take_manual_imports(e, "win-b").size(), 1u);
  EXPECT_TRUE(e.manual_imports.empty());
}

TEST(ManualImports, OnlyTakesOfListedRunsArePlaced) {
  std::vector<Request> runs = {run_of("r1", "w", {take("c1"), take("c2")}),
                               run_of("r2", "w", {take("c3")})};
  // A choice is a pair of run index and take index, so r1 with c2 becomes {0, 1} and r2 with c3
  // becomes {1, 0}. Run and clip must match together: "gone" is dropped although c1 exists in r1,
  // and c9 is dropped because r2 does not list it.
  std::vector<ManualImport> imports = {
      {"r1", "c2", "w"}, {"gone", "c1", "w"}, {"r2", "c9", "w"}, {"r2", "c3", "w"}};
  EXPECT_EQ(manual_import_choices(runs, imports), (std::vector<TakeChoice>{{0, 1}, {1, 0}}));
}

// The set of done runs is both input and output. A run enters it only when one of its takes is
// chosen, so a run that is still waiting is looked at again on a later call.
TEST(AutoInsert, Table) {
  Take failed = take("c0", TakeStatus::failed("Lyvo couldn't make it."));
  struct Case {
    const char* what;
    std::vector<Request> runs;
    std::set<std::string> done_before;
    std::vector<TakeChoice> chosen;
    std::set<std::string> done_after;
  };
  const Case cases[] = {
      {"the first Ready take of this window's run",
       {run_of("r1", "me", {take("c1", kPending), take("c2", kReady), take("c3", kReady)})},
       {},
       {{0, 1}},
       {"r1"}},
      {"a failed first take gives the second",
       {run_of("r1", "me", {failed, take("c2", kReady)})},
       {},
       {{0, 1}},
       {"r1"}},
      {"another window's run is left alone",
       {run_of("r1", "other", {take("c1", kReady)})},
       {},
       {},
       {}},
      {"a run without a Ready take waits",
       {run_of("r1", "me", {take("c1", kPending), take("c2", kAdding)})},
       {},
       {},
       {}},
      {"a Ready take without a clip id does not count",
       {run_of("r1", "me", {take("", kReady)})},
       {},
       {},
       {}},
      {"a run done before is not placed again",
       {run_of("r1", "me", {take("c1", kReady)}), run_of("r2", "me", {take("c2", kReady)})},
       {"r1"},
       {{1, 0}},
       {"r1", "r2"}},
  };
  for (const auto& c : cases) {
    std::set<std::string> done = c.done_before;
    EXPECT_EQ(auto_insert_choices(c.runs, "me", done), c.chosen) << c.what;
    EXPECT_EQ(done, c.done_after) << c.what;
  }
}

TEST(ChannelPlaybackGain, Table) {
  auto with_gain = [](Take t, float gain_db) {
    t.gain_db = gain_db;
    return t;
  };
  // c1 is listed in both runs with different volumes, so the table can tell that the first listing
  // counts: -6 dB gives 0.5012, where +3 dB would give 1.4125.
  std::vector<Request> runs = {
      run_of("r1", "w", {with_gain(take("c1", kReady), -6.0f), take("c2", kAdded)}),
      run_of("r2", "w", {with_gain(take("c1", kReady), 3.0f), take("c3", kAdding)})};
  struct Case {
    const char* what;
    ChannelPlaybackFacts facts;
    std::map<std::string, float> edits;
    float gain;
    bool added;
  };
  // The facts are the requested clip, the loaded clip and the gain already in the loaded file. The
  // factor is 10^((volume - file gain) / 20): -6 dB over a file at -6 dB gives 1.0, and an
  // unlisted take at 0 dB over a file at -3 dB gives 10^(3/20) = 1.4125. A dragged fader replaces
  // the take's volume instead of adding to it, hence 1.9953 for +6 dB.
  const Case cases[] = {
      {"nothing on the channel", {"", "", 0.0f}, {}, 1.0f, false},
      {"the requested take's volume, first listed", {"c1", "c2", 0.0f}, {}, 0.5012f, false},
      {"the loaded one when none is requested", {"", "c1", 0.0f}, {}, 0.5012f, false},
      {"less what the file already has", {"c1", "", -6.0f}, {}, 1.0f, false},
      {"the fader being dragged wins", {"c1", "", 0.0f}, {{"c1", 6.0f}}, 1.9953f, false},
      {"an edit of another take does not count", {"c1", "", 0.0f}, {{"c2", 6.0f}}, 0.5012f, false},
      {"a take not listed plays at 0 dB", {"zz", "", -3.0f}, {}, 1.4125f, false},
      {"an added take", {"c2", "", 0.0f}, {}, 1.0f, true},
      {"a take being added is not added yet", {"c3", "", 0.0f}, {}, 1.0f, false},
  };
  for (const auto& c : cases) {
    ChannelPlayback out = channel_playback(runs, c.edits, std::nullopt, c.facts);
    // The expected factors are rounded to four decimals, so the tolerance has to cover that
    // rounding.
    EXPECT_NEAR(out.take_gain, c.gain, 1e-4) << c.what;
    EXPECT_EQ(out.take_added, c.added) << c.what;
  }
}

TEST(ChannelPlaybackGain, ATakeTurningAddingStopsTheChannel) {
  std::vector<Request> runs = {run_of("r1", "w", {take("c1", kReady), take("c2", kAdded)})};
  using Set = std::set<std::string>;
  // The first frame only learns the set.
  ChannelPlayback first = channel_playback(runs, {}, std::nullopt, {});
  EXPECT_FALSE(first.stop);
  EXPECT_EQ(first.importing, Set{"c2"});
  EXPECT_FALSE(channel_playback(runs, {}, Set{"c2"}, {}).stop);
  runs[0].takes[0].status = kAdding;
  // The importing set holds takes being added as well as added ones. c1 is new compared with the
  // set passed in, and that entry causes the stop. Passing the returned set to the next call keeps
  // the same take from stopping the channel again on every frame.
  ChannelPlayback turned = channel_playback(runs, {}, Set{"c2"}, {});
  EXPECT_TRUE(turned.stop);
  EXPECT_EQ(turned.importing, (Set{"c1", "c2"}));
  EXPECT_FALSE(channel_playback(runs, {}, turned.importing, {}).stop);
  // A take that leaves the set (its insert failed) stops nothing.
  runs[0].takes[0].status = kReady;
  EXPECT_FALSE(channel_playback(runs, {}, turned.importing, {}).stop);
}

TEST(TakeFileCheck, AtMostEveryThreeSeconds) {
  // A row gives whether there was an earlier look, the time since it, and whether a look is due.
  // The limit is inclusive at 3000 ms, and a clock reading before the last look is not due.
  test::expect_due(take_file_check_due, {
                                            {false, milliseconds(0), true},
                                            {true, milliseconds(2999), false},
                                            {true, milliseconds(3000), true},
                                            {true, milliseconds(3001), true},
                                            {true, milliseconds(-1), false},
                                        });
}

TEST(TakeFileCheck, OnlyNewFilesInsideTheProjectFolder) {
  auto with_wav = [](std::string clip, std::string wav, float wav_gain) {
    Take t = take(std::move(clip), kReady, std::move(wav));
    t.wav_gain_db = wav_gain;
    return t;
  };
  // Only c1 and c4 qualify, the latter showing that subfolders count. c2 lies elsewhere, c3 has no
  // wav, and c5 was already started. c6 shares only the leading text "/p" with the folder, and c7
  // leaves it through "..", so a bare prefix comparison would wrongly accept both.
  Chat a = test::chat({run_of(
      "r1", "w",
      {with_wav("c1", "/p/Lyvo Imports/one.wav", -3.0f), with_wav("c2", "/elsewhere/two.wav", 0.0f),
       take("c3", kReady), with_wav("c4", "/p/Audio/deep/four.wav", 1.0f)})});
  Chat b =
      test::chat({run_of("r2", "w",
                         {with_wav("c5", "/p/five.wav", 0.0f), with_wav("c6", "/pp/six.wav", 0.0f),
                          with_wav("c7", "/p/../elsewhere/seven.wav", 0.0f)})});
  std::vector<TakeVolumeItem> items = take_files_to_check({a, b}, "/p", {"c5"});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].request_id, "r1");
  EXPECT_EQ(items[0].clip_id, "c1");
  EXPECT_EQ(items[0].wav_path, "/p/Lyvo Imports/one.wav");
  EXPECT_EQ(items[0].wav_gain_db, -3.0f);
  EXPECT_EQ(items[1].clip_id, "c4");
  EXPECT_TRUE(take_files_to_check({a, b}, "", {}).empty());
}

// The one take lies under the folder of Song.cpr, so it qualifies on the first look. world is
// declared before engine and queue because both are built from it and members are initialised in
// declaration order.
class ProjectTakeFiles : public ::testing::Test {
 protected:
  ProjectTakeFiles() : engine(world.deps) {
    replace_session(*engine.session, test::session_for("u1"));
    engine.project_path = "/p/Song.cpr";
    Take t = take("c1", kReady, "/p/Lyvo Imports/one.wav");
    engine.chats.chats = {test::chat({run_of("r1", "w", {t})})};
  }
  test::EngineWorld world;
  Engine engine;
  GainQueue queue{world.seams()};
  const MonoTime t0{std::chrono::hours(7)};
};

TEST_F(ProjectTakeFiles, TwoFramesWithinThreeSecondsLookOnce) {
  check_project_take_files(engine, t0, queue);
  EXPECT_EQ(world.threads_started(), 1u);
  EXPECT_EQ(engine.volume_checks_started, std::set<std::string>{"c1"});
  EXPECT_EQ(engine.volume_scan_at, t0);
  // A new take appears, but the next look is only due 3 s after the last.
  engine.chats.chats[0].requests[0].takes.push_back(take("c2", kReady, "/p/two.wav"));
  // c2 already qualifies here, so only the time limit holds it back. One millisecond later it is
  // handed over.
  check_project_take_files(engine, t0 + milliseconds(2999), queue);
  EXPECT_EQ(world.threads_started(), 1u);
  check_project_take_files(engine, t0 + milliseconds(3000), queue);
  EXPECT_EQ(world.threads_started(), 2u);
  EXPECT_EQ(engine.volume_checks_started, (std::set<std::string>{"c1", "c2"}));
  // Nothing new: no thread, but the time of the look moves on.
  check_project_take_files(engine, t0 + milliseconds(6000), queue);
  EXPECT_EQ(world.threads_started(), 2u);
  EXPECT_EQ(engine.volume_scan_at, t0 + milliseconds(6000));
}

TEST_F(ProjectTakeFiles, SignedOutOrWithoutAProjectNothingIsHandedOver) {
  replace_session(*engine.session, std::nullopt);
  check_project_take_files(engine, t0, queue);
  EXPECT_EQ(engine.volume_scan_at, t0);  // the look counts
  engine.project_path.reset();
  replace_session(*engine.session, test::session_for("u1"));
  // The signed-out look moved the scan time to t0, so this one must come a full 3 s later. Any
  // earlier, the time limit would stop it and the missing project path would go untested.
  check_project_take_files(engine, t0 + std::chrono::seconds(3), queue);
  EXPECT_EQ(world.threads_started(), 0u);
  EXPECT_TRUE(engine.volume_checks_started.empty());
}

TEST_F(ProjectTakeFiles, TheThreadQueuesExistingFilesForACheck) {
  std::filesystem::path folder = world.tmp / "p";
  std::filesystem::create_directories(folder / "Lyvo Imports");
  engine.project_path = (folder / "Song.cpr").string();
  test::write_file(folder / "Lyvo Imports" / "one.wav", "RIFF");
  Take present = take("c1", kReady, (folder / "Lyvo Imports" / "one.wav").string());
  Take missing = take("c2", kReady, (folder / "gone.wav").string());
  engine.chats.chats = {test::chat({run_of("r1", "w", {present, missing})})};
  check_project_take_files(engine, t0, queue);
  // Both clips count as started before the kept thread has run, even the one whose file is
  // missing. Whether a file exists is only found out on the thread.
  EXPECT_EQ(engine.volume_checks_started, (std::set<std::string>{"c1", "c2"}));
  world.spawner.run_kept();
  EXPECT_EQ(queue.queued(), 1u);  // the missing file is skipped
}

TEST_F(ProjectTakeFiles, ARefusedThreadLeavesTheFilesForTheNextLook) {
  world.spawner.set_mode(RecordingSpawner::Mode::Refuse);
  EXPECT_THROW(check_project_take_files(engine, t0, queue), std::runtime_error);
  // Clips are marked as started only once the thread exists. Marked earlier, c1 would be skipped
  // by the next look and never checked.
  EXPECT_TRUE(engine.volume_checks_started.empty());
  world.spawner.set_mode(RecordingSpawner::Mode::Keep);
  check_project_take_files(engine, t0 + std::chrono::seconds(3), queue);
  EXPECT_EQ(engine.volume_checks_started, std::set<std::string>{"c1"});
}

}  // namespace
}  // namespace quenlo
