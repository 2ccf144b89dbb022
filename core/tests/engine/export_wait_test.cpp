// The wait for Cubase's DAWproject export: which export counts, the two looks that must agree
// on a non-zero size, the time-out, the size figures in the log, and the start of the upload.
#include "engine/export_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/wall_clock.h"
#include "engine/background.h"
#include "engine/current_project.h"
#include "engine/engine_thread.h"
#include "engine_fixture.h"
#include "recording_spawner.h"

namespace quenlo {
namespace {
using namespace test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Binary megabyte, 2^20 bytes. The expected log figures and export_mb are sizes divided by this,
// so 20 * MB must show as exactly 20.
constexpr uint64_t MB = 1'048'576;
const char* const kTimeOut =
    "Cubase didn\u2019t save the project export. Press Try again, or choose File \u203a Export "
    "\u203a DAWproject in Cubase and save it next to your project.";
const char* const kNotAZip = "This file isn't a DAWproject (it isn't a zip).";

// Each test drives the wait by hand: ask_for_export() opens it, write_export() shapes the file on
// disk, and look() runs one engine step. No engine thread runs, so the engine is read and changed
// here without a lock.
class ExportWaitTest : public ::testing::Test {
 protected:
  // Terms are accepted and the project file exists, so by default only the export itself decides
  // whether an upload may start.
  ExportWaitTest() : engine(world.deps) {
    fs::create_directories(folder());
    write_bytes(folder() / "Song.cpr", "cpr");
    engine.project_path = (folder() / "Song.cpr").string();
    engine.settings.accepted_upload_terms = true;
  }
  fs::path folder() const { return world.tmp / "p"; }
  fs::path export_path() const { return folder() / "Song.dawproject"; }

  // What the "export" command does: wait, counting files from 2 s before now.
  void ask_for_export() {
    // The stored time is already 2000 ms in the past, and both the file check and the time-out
    // count from it. Straight after this call, 2 s of the 180 s are used up.
    engine.export_wait = ExportWait{true, wall_ms(world.clock) - 2000, std::nullopt, std::nullopt};
  }
  int64_t asked_at() const { return engine.export_wait.export_asked_at_ms; }

  // The export as Cubase leaves it: `size` bytes, modified `offset_ms` after the request.
  void write_export(uint64_t size, int64_t offset_ms = 1000) {
    // resize_file needs an existing file. It then fills the file with zeros up to `size`, so the
    // result has the right length but is no real zip.
    if (!fs::exists(export_path())) write_bytes(export_path(), "");
    fs::resize_file(export_path(), size);
    int64_t ms = asked_at() + offset_ms;
    // Splits milliseconds into seconds and nanoseconds: 1500 ms becomes 1 s and 500,000,000 ns.
    // The time must not be negative, or the remainder would be an invalid nanosecond count.
    timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
    timespec times[2] = {t, t};
    // Setting the time has to come last, because resizing the file changes its modification time.
    // A failed assertion here returns from this helper only, and the test body goes on.
    ASSERT_EQ(::utimensat(AT_FDCWD, export_path().c_str(), times, 0), 0);
  }

  // Half a second on, a step with the host snapshot that the engine thread reads.
  size_t look() {
    // Advances the wall clock too, so tests that need an exact age must allow for these 500 ms.
    world.clock.advance(500ms);
    size_t before = world.threads_started();
    // Reads the disk on every call and goes round the refresh interval of the engine thread, so
    // each look() is one real look at the export.
    engine_step(engine, read_host_snapshot(world.deps, refresh_inputs(engine)));
    return world.threads_started() - before;
  }

  std::vector<std::string> size_marks() const {
    std::vector<std::string> marks;
    for (const std::string& m : world.log_messages())
      if (m.find("prepare: Cubase's export is") != std::string::npos) marks.push_back(m);
    return marks;
  }

  // Must stay declared before engine: members are initialised in declaration order, and the engine
  // is built from world.deps.
  EngineWorld world;
  Engine engine;
};

// The three looks see 10, 20 and 20 MB. The first has nothing to compare with, the second differs
// and replaces the remembered size, and the third agrees and starts the run. Both writes carry the
// same modification time, so only the size tells them apart.
TEST_F(ExportWaitTest, TheUploadStartsWhenTwoLooksInARowSeeTheSameSize) {
  ask_for_export();
  write_export(10 * MB);
  EXPECT_EQ(look(), 0u);
  write_export(20 * MB);
  EXPECT_EQ(look(), 0u);
  EXPECT_TRUE(engine.export_wait.waiting);
  EXPECT_EQ(engine.export_wait.last_export_size, 20 * MB);
  EXPECT_EQ(look(), 1u);  // the Prepare run's thread
  EXPECT_FALSE(engine.export_wait.waiting);
  EXPECT_FALSE(engine.export_wait.last_export_size);
  // The remembered size is cleared with the wait, but the last measured figure stays.
  EXPECT_EQ(engine.export_wait.export_mb, 20.0);
  ASSERT_TRUE(engine.prepare);
  EXPECT_EQ(engine.prepare->status_text, "Reading your Cubase project\u2026");
  EXPECT_FLOAT_EQ(engine.prepare->progress, 0.02f);
  auto marks = size_marks();
  // The look that starts the upload logs its size as well, hence three marks for two different
  // sizes.
  ASSERT_EQ(marks.size(), 3u);
  const char* figures[] = {"10", "20", "20"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(marks[i].starts_with("timing: +")) << marks[i];
    EXPECT_TRUE(marks[i].ends_with(std::string(" ms prepare: Cubase's export is ") + figures[i] +
                                   " MB so far [background]"))
        << marks[i];
  }
  // Later looks leave the finished wait alone.
  EXPECT_EQ(look(), 0u);
  EXPECT_EQ(size_marks().size(), 3u);
  // The run reports through its event: this "export" is only zeros, and the reader says so.
  world.spawner.run_kept();
  // A step without a snapshot applies the event of the run but does not look at the export again.
  engine_step(engine, std::nullopt);
  EXPECT_FALSE(engine.prepare);
  EXPECT_EQ(engine.prepare_error, kNotAZip);
}

TEST_F(ExportWaitTest, SizesAreLoggedInWholeMegabytesWithTiesToEven) {
  struct Case {
    uint64_t size;
    const char* figure;
  };
  // Halves go to the even neighbour: 524,288 bytes are 0.5 MB and give 0, 1.5 gives 2, 2.5 gives 2
  // and 3.5 gives 4. One byte over a half gives 1, and one byte short of 38 MB gives 38.
  const Case cases[] = {{0, "0"},         {524'288, "0"},   {524'289, "1"},     {1'572'864, "2"},
                        {2'621'440, "2"}, {3'670'016, "4"}, {38 * MB - 1, "38"}};
  ask_for_export();
  for (const Case& c : cases) {
    // Each size differs from the last, so the wait goes on.
    write_export(c.size);
    look();
    ASSERT_FALSE(size_marks().empty());
    EXPECT_TRUE(
        size_marks().back().ends_with(std::string("is ") + c.figure + " MB so far [background]"))
        << c.size << ": " << size_marks().back();
    // Only the logged figure is rounded; export_mb keeps the exact quotient.
    EXPECT_EQ(engine.export_wait.export_mb, static_cast<double>(c.size) / MB);
  }
  EXPECT_TRUE(engine.export_wait.waiting);
}

TEST_F(ExportWaitTest, AnEmptyExportNeverStartsTheUpload) {
  ask_for_export();
  write_export(0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(look(), 0u);
  EXPECT_TRUE(engine.export_wait.waiting);
  EXPECT_EQ(engine.export_wait.export_mb, 0.0);
  // The zero is remembered like any other size, so from the second look on the sizes agree. Only
  // the rule that the size must not be zero holds the upload back.
  EXPECT_EQ(engine.export_wait.last_export_size, 0u);
  EXPECT_FALSE(engine.prepare);
}

TEST_F(ExportWaitTest, AnExportModifiedExactlyAtTheRequestDoesNotCount) {
  ask_for_export();
  // Offset 0 puts the modification time exactly on export_asked_at_ms. The comparison is strict,
  // so the file counts from 1 ms later, as the second write shows.
  write_export(5 * MB, 0);
  look();
  look();
  EXPECT_TRUE(size_marks().empty());
  EXPECT_FALSE(engine.export_wait.last_export_size);
  write_export(5 * MB, 1);
  look();
  EXPECT_EQ(size_marks().size(), 1u);
  EXPECT_EQ(look(), 1u);
}

TEST_F(ExportWaitTest, AnExportWrittenASecondBeforeTheRequestCounts) {
  int64_t now = wall_ms(world.clock);
  ask_for_export();
  // With asked_at() at now - 2000, the offset comes to now - 1000 - (now - 2000) = 1000 ms. The
  // file is older than the request but newer than the stored time, so it counts.
  write_export(MB, now - 1000 - asked_at());
  look();
  EXPECT_EQ(look(), 1u);
}

TEST_F(ExportWaitTest, TheWaitTimesOutOnlyAfterMoreThan180Seconds) {
  ask_for_export();
  look();
  // Only the wall clock is set, and look() adds the missing 500 ms. The age is then 180,000 ms,
  // which is not yet more than the limit; the next round reaches 180,001 ms and ends the wait.
  world.clock.set_wall(WallTime(std::chrono::milliseconds(asked_at() + 180'000 - 500)));
  look();  // 500 ms on: exactly 180,000 ms
  EXPECT_TRUE(engine.export_wait.waiting);
  EXPECT_FALSE(engine.prepare_error);
  uint64_t count = engine.change_count;
  world.clock.set_wall(WallTime(std::chrono::milliseconds(asked_at() + 180'001 - 500)));
  look();
  EXPECT_FALSE(engine.export_wait.waiting);
  EXPECT_FALSE(engine.export_wait.last_export_size);
  EXPECT_EQ(engine.prepare_error, kTimeOut);
  EXPECT_EQ(engine.change_count, count + 1);
}

TEST_F(ExportWaitTest, AnExportOlderThanTheRequestDoesNotHoldOffTheTimeOut) {
  ask_for_export();
  write_export(MB, -10'000);
  look();
  // The remembered size equals that of the old file, so if its age were ignored, the next look
  // would find two equal sizes and start an upload.
  engine.export_wait.last_export_size = MB;  // as if seen before; an old export never counts
  world.clock.advance(181s);
  EXPECT_EQ(look(), 0u);
  EXPECT_FALSE(engine.export_wait.waiting);
  EXPECT_EQ(engine.prepare_error, kTimeOut);
  EXPECT_TRUE(size_marks().empty());
}

// Without accepted terms (true), or while a Prepare runs (false), a fresh export holds the
// wait: nothing is logged, nothing starts and no time-out comes.
class ExportWaitHeldTest : public ExportWaitTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ExportWaitHeldTest, AFreshExportWaitsWhileTheUploadMayNotStart) {
  bool terms_missing = GetParam();
  if (terms_missing)
    engine.settings.accepted_upload_terms = false;
  else
    engine.prepare = PrepareState{"Uploading\u2026", new_cancel_flag(), 0.5f};
  ask_for_export();
  write_export(MB);
  look();
  // Well past the 180 s limit, so it is the fresh export on disk that keeps the time-out from
  // coming.
  world.clock.advance(200s);
  EXPECT_EQ(look(), 0u);
  EXPECT_TRUE(engine.export_wait.waiting);
  EXPECT_FALSE(engine.prepare_error);
  EXPECT_TRUE(size_marks().empty());
  EXPECT_FALSE(engine.export_wait.last_export_size);
  // A Prepare that was already running must survive the looks, and without accepted terms none may
  // appear.
  EXPECT_EQ(engine.prepare.has_value(), !terms_missing);
}

INSTANTIATE_TEST_SUITE_P(TermsOrRunningPrepare, ExportWaitHeldTest, ::testing::Bool());

// The list of recent projects is empty too, so there is no current project to fall back on. Even
// an overdue wait then stays open and reports no error.
TEST_F(ExportWaitTest, WithoutAProjectTheWaitDoesNothing) {
  engine.project_path.reset();
  ask_for_export();
  world.clock.advance(200s);
  look();
  EXPECT_TRUE(engine.export_wait.waiting);
  EXPECT_FALSE(engine.prepare_error);
}

TEST_F(ExportWaitTest, OnlyStepsWithASnapshotOutsideDemoModeLook) {
  ask_for_export();
  // The wait is overdue from here on, so any step that really looks would end it. That it stays
  // open shows that the first two steps did not look; the third ends it.
  world.clock.advance(200s);
  engine_step(engine, std::nullopt);
  EXPECT_TRUE(engine.export_wait.waiting);
  engine.demo = true;
  look();
  EXPECT_TRUE(engine.export_wait.waiting);
  engine.demo = false;
  look();
  EXPECT_FALSE(engine.export_wait.waiting);
}

TEST_F(ExportWaitTest, ARefusedUploadThreadLeavesTheWaitToTryAgain) {
  ask_for_export();
  write_export(MB);
  look();
  world.spawner.set_mode(RecordingSpawner::Mode::Refuse);
  // This look sees the same size a second time and tries to start the run. The fault leaves the
  // step as an exception, with the wait and the remembered size untouched.
  EXPECT_THROW(look(), ThreadStartError);
  EXPECT_TRUE(engine.export_wait.waiting);
  EXPECT_EQ(engine.export_wait.last_export_size, MB);
  EXPECT_FALSE(engine.prepare);
  world.spawner.set_mode(RecordingSpawner::Mode::Keep);
  // One look is enough, because the size remembered before the fault still agrees.
  EXPECT_EQ(look(), 1u);
  EXPECT_TRUE(engine.prepare);
  EXPECT_FALSE(engine.export_wait.waiting);
}

TEST_F(ExportWaitTest, FindProjectExportUsesTheLastScanOfThatFolderOnly) {
  write_export(MB);
  std::string project = (folder() / "Song.cpr").string();
  // No scan kept: the folder is scanned now, and the result is not kept.
  EXPECT_EQ(find_project_export(engine, project)->path, export_path().string());
  EXPECT_FALSE(engine.project_export);
  // A scan of the same folder, spelled otherwise, answers even when it found nothing.
  engine.project_export = ProjectExport{folder().string() + "//.", std::nullopt};
  // The export does exist on disk, so an empty answer proves that the kept scan was used instead
  // of a new one.
  EXPECT_FALSE(find_project_export(engine, project));
  ExportFile kept{"/kept.dawproject", 1, 2};
  engine.project_export->file = kept;
  // No file was written under this path; it can only come from the kept scan.
  EXPECT_EQ(find_project_export(engine, project), kept);
  // A scan of another folder does not.
  engine.project_export->folder = world.tmp / "other";
  EXPECT_EQ(find_project_export(engine, project)->path, export_path().string());
  EXPECT_FALSE(find_project_export(engine, "Song.cpr"));  // no folder: nothing to scan
}

TEST_F(ExportWaitTest, StartPrepareUploadChecksInOrder) {
  engine.project_path.reset();
  start_prepare_upload(engine);  // no project: nothing at all
  EXPECT_FALSE(engine.status);
  engine.project_path = (folder() / "Song.cpr").string();
  start_prepare_upload(engine);
  ASSERT_TRUE(engine.status);
  EXPECT_EQ(engine.status->text, "Export the project first (Prepare project).");
  // Cleared so that the later check can show that missing terms and a running Prepare are both
  // refused without a status message.
  engine.status.reset();
  write_export(MB);
  engine.settings.accepted_upload_terms = false;
  start_prepare_upload(engine);
  EXPECT_FALSE(engine.prepare);
  engine.settings.accepted_upload_terms = true;
  engine.prepare = PrepareState{"Uploading\u2026", new_cancel_flag(), 0.5f};
  start_prepare_upload(engine);
  // The running state keeps its own text, so it was not replaced by a new run.
  EXPECT_EQ(engine.prepare->status_text, "Uploading\u2026");
  EXPECT_FALSE(engine.status);
  EXPECT_EQ(world.threads_started(), 0u);
}

TEST_F(ExportWaitTest, StartPrepareUploadStartsTheRunQuietly) {
  write_export(MB);
  engine.prepare_error = "Earlier failure.";
  size_t lines = world.log_lines().size();
  uint64_t count = engine.change_count;
  start_prepare_upload(engine);
  ASSERT_TRUE(engine.prepare);
  EXPECT_FALSE(engine.prepare->cancel->load());
  EXPECT_FALSE(engine.prepare_error);
  // A start by this call adds nothing to the change count or the log, though it sets prepare and
  // clears the earlier error.
  EXPECT_EQ(engine.change_count, count);
  EXPECT_EQ(world.log_lines().size(), lines);
  EXPECT_EQ(world.threads_started(), 1u);
  // A refused thread leaves nothing running and the earlier failure in place.
  engine.prepare.reset();
  engine.prepare_error = "Earlier failure.";
  world.spawner.set_mode(RecordingSpawner::Mode::Refuse);
  EXPECT_THROW(start_prepare_upload(engine), ThreadStartError);
  EXPECT_FALSE(engine.prepare);
  EXPECT_EQ(engine.prepare_error, "Earlier failure.");
}

LinkedProject link_for(std::string cpr_path, std::string owner, std::string id) {
  LinkedProject link;
  link.cpr_path = std::move(cpr_path);
  link.owner_key = std::move(owner);
  link.link_id = std::move(id);
  return link;
}

TEST_F(ExportWaitTest, ThePrepareRunIsHandedItsProjectOwnerAndLink) {
  std::string project = (folder() / "Song.cpr").string();
  // A link must match both the project path and the owner, and the first match in list order wins:
  // u1 gets "mine", not "later". Signed out, the owner key is empty and matches "nobody". For u3
  // no entry fits, so there is no link.
  engine.links = {link_for(project, "oauth:u2", "other user"), link_for(project, "", "nobody"),
                  link_for(project + "x", "oauth:u1", "other project"),
                  link_for(project, "oauth:u1", "mine"), link_for(project, "oauth:u1", "later")};
  ExportFile file{export_path().string(), 1, 2};
  CancelFlag cancel = new_cancel_flag();
  PrepareJob signed_out = prepare_job(engine, *current_project(engine), file, cancel, 7);
  EXPECT_EQ(signed_out.owner_key, "");
  ASSERT_TRUE(signed_out.linked);
  EXPECT_EQ(signed_out.linked->link_id, "nobody");
  replace_session(*engine.session, session_for("u1"));
  PrepareJob job = prepare_job(engine, *current_project(engine), file, cancel, 7);
  EXPECT_EQ(job.dawproject_path, export_path());
  EXPECT_EQ(job.cpr_path, project);
  EXPECT_EQ(data_dir(job.seams.api.seams.env), world.data());
  EXPECT_EQ(job.owner_key, "oauth:u1");
  ASSERT_TRUE(job.linked);
  EXPECT_EQ(job.linked->link_id, "mine");
  EXPECT_EQ(job.session, engine.session);
  // The job has to hold the same flag, not a copy, or a cancel set by the engine would not reach
  // the run.
  EXPECT_EQ(job.cancel, cancel);
  EXPECT_EQ(job.job, 7u);
  replace_session(*engine.session, session_for("u3"));
  EXPECT_FALSE(current_linked_project(engine));
  // A project path that is not UTF-8 goes to the run as text.
  engine.project_path = "/p/S\xFFng.cpr";
  // The byte FF cannot occur in UTF-8, so the replacement character U+FFFD stands in its place in
  // the job's path.
  EXPECT_EQ(prepare_job(engine, *current_project(engine), file, cancel, 7).cpr_path,
            "/p/S\uFFFDng.cpr");
}

}  // namespace
}  // namespace quenlo
