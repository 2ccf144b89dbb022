/*
 * Drives import_take_wav against a fake service and checks what reaches the project's Audio
 * folder, the take in the history and the insert queue. An import only marks the download as
 * running and hands a thread body to the recording spawner; the body runs when the test asks for
 * it, and the event it sends then changes the engine. A test that needs the download to succeed
 * calls serve_take first, because the fake knows no clip until then. Where the insert queue is
 * checked after a download, the events are applied without a full step, which would start the
 * queued insert.
 */
#include "engine/take_import.h"

#include <gtest/gtest.h>

#include "audio/take_files.h"
#include "audio/take_gain.h"
#include "hostile_files.h"
#include "recording_spawner.h"
#include "take_media_world.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;
using test::TakeMediaWorld;

// Built from the fixture's request and take: instrument "Bass", style "warm", take number 2. A
// change to those values in TakeMediaWorld changes the name expected here.
const char* const FILE_NAME = "Bass - warm - Take 2.wav";
const DownloadKey WAV_KEY{"req-1", "clip-1", "wav"};

class ImportTake : public ::testing::Test, public TakeMediaWorld {
 protected:
  void import(std::optional<InsertWish> wish = std::nullopt) {
    import_take_wav(engine, "req-1", "clip-1", std::move(wish));
  }
};

TEST_F(ImportTake, LandsInTheAudioFolderAtTheTakesVolumeAndTheEventsArrive) {
  serve_take();
  // Set before the import, because the file is written at the level the take has when the import
  // begins.
  take().gain_db = -6.0f;
  uint64_t before = engine.change_count;
  import();
  // Marking the download as running is the one change counted here; its result is counted later,
  // when the event is applied.
  EXPECT_EQ(engine.change_count, before + 1);
  EXPECT_TRUE(engine.downloads_in_flight.contains(WAV_KEY));
  EXPECT_EQ(take().status, TakeStatus(TakeStatus::Ready));  // no insert wish: not Adding
  // The thread body is kept and has not run yet, so the checks above see the state between start
  // and finish.
  ASSERT_EQ(spawner.names().size(), 1u);

  run_jobs_and_step();
  fs::path saved = audio / FILE_NAME;
  auto expected = apply_wav_gain(served, -6.0f);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(test::read_file(saved), std::string(expected->begin(), expected->end()));
  // The unscaled bytes are kept apart from the project's file, so that a later volume change can
  // start from them instead of scaling a scaled file again.
  EXPECT_EQ(test::read_file(original_take_path("clip-1", h.env)),
            std::string(served.begin(), served.end()));
  EXPECT_EQ(take().wav_path, saved.string());
  EXPECT_EQ(take().wav_gain_db, -6.0f);
  EXPECT_TRUE(engine.downloads_in_flight.empty());
  EXPECT_TRUE(engine.insert_queue.empty());
  EXPECT_TRUE(status_text().starts_with("Downloaded to the project\u2019s Audio folder"))
      << status_text();
  auto lines = h.log_messages();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) {
                           return l.starts_with("download: WAV saved in the project ");
                         }),
            lines.end());
}

TEST_F(ImportTake, WithAnInsertWishTheTakeIsAddingAndIsQueuedOnceSaved) {
  serve_take();
  import(InsertWish{"Bass line", "asking-window"});
  // Adding is set as soon as the download starts, before there is a file to insert.
  EXPECT_EQ(take().status, TakeStatus(TakeStatus::Adding));
  EXPECT_EQ(engine.pending_inserts.at({"req-1", "clip-1"}).label, "Bass line");
  EXPECT_EQ(engine.pending_inserts.at({"req-1", "clip-1"}).origin, "asking-window");
  auto events = run_jobs_and_apply_events();
  ASSERT_EQ(events.size(), 1u);
  const auto* saved = std::get_if<WavSaved>(&events[0]);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->request_id, "req-1");
  EXPECT_EQ(saved->clip_id, "clip-1");
  EXPECT_EQ(saved->path, audio / FILE_NAME);
  // The take's volume was left at its default, so the file is saved at 0 dB.
  EXPECT_EQ(saved->wav_gain_db, 0.0f);
  EXPECT_TRUE(saved->auto_insert);
  ASSERT_EQ(engine.insert_queue.size(), 1u);
  EXPECT_EQ(engine.insert_queue.front().label, "Bass line");
  EXPECT_EQ(engine.insert_queue.front().origin, "asking-window");
  EXPECT_EQ(engine.insert_queue.front().wav_path, (audio / FILE_NAME).string());
  // The wish has moved into the insert queue; left here as well, it would still be waiting after
  // its insert was queued.
  EXPECT_TRUE(engine.pending_inserts.empty());
  EXPECT_EQ(take().status, TakeStatus(TakeStatus::Adding));
}

TEST_F(ImportTake, AnotherFileOfTheSameNameGetsANumberedName) {
  serve_take();
  fs::create_directories(audio);
  test::write_file(audio / FILE_NAME, "someone else's take");
  import();
  run_jobs_and_step();
  // The number goes in front of the extension, and the file already there keeps its content.
  EXPECT_EQ(take().wav_path, (audio / "Bass - warm - Take 2 (2).wav").string());
  EXPECT_EQ(test::read_file(audio / FILE_NAME), "someone else's take");
}

TEST_F(ImportTake, SavedWavWithAnInsertWishIsQueuedAtOnceWithoutADownload) {
  fs::create_directories(audio);
  test::write_file(audio / FILE_NAME, "saved before");
  take().wav_path = (audio / FILE_NAME).string();
  import(InsertWish{std::nullopt, "asking-window"});
  ASSERT_EQ(engine.insert_queue.size(), 1u);
  // A wish without a label is queued without one; no name is filled in on this path.
  EXPECT_EQ(engine.insert_queue.front().label, std::nullopt);
  EXPECT_EQ(engine.insert_queue.front().origin, "asking-window");
  EXPECT_EQ(take().status, TakeStatus(TakeStatus::Adding));
  EXPECT_TRUE(engine.downloads_in_flight.empty());
  EXPECT_TRUE(spawner.names().empty());
}

TEST_F(ImportTake, SavedWavWithoutAWishChangesNothing) {
  fs::create_directories(audio);
  test::write_file(audio / FILE_NAME, "saved before");
  take().wav_path = (audio / FILE_NAME).string();
  uint64_t before = engine.change_count;
  import();
  EXPECT_EQ(engine.change_count, before);
  EXPECT_TRUE(engine.insert_queue.empty());
  EXPECT_TRUE(spawner.names().empty());
}

// A stored WAV path that names no file Cubase could import (a folder, a pipe, a device) counts
// as no WAV, as the take list shows it: the take is saved anew and that file is inserted, and a
// download without an insert does not end in nothing.
TEST_F(ImportTake, AStoredPathThatIsNoRegularFileIsSavedAnew) {
  serve_take();
  fs::create_directories(audio);
  int n = 0;
  for (const auto& c : test::hostile_shapes()) {
    // The counter gives each shape a path of its own, so that no shape is made on top of an
    // earlier one.
    const fs::path stored = audio / ("stored " + std::to_string(++n) + ".wav");
    test::make_shape(stored, c.shape);
    take().wav_path = stored.string();
    import();
    EXPECT_TRUE(engine.downloads_in_flight.contains(WAV_KEY)) << c.name;
    run_jobs_and_apply_events();
    // Copied, since the take's path is overwritten for the second half of the round.
    const std::string saved = take().wav_path;
    EXPECT_NE(saved, stored.string()) << c.name;
    // symlink_status does not follow links, so a link that leads to a regular file would fail this
    // check too.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(saved))) << c.name;

    // The same unusable path again, this time with an insert wish: the queued job must carry the
    // newly saved file, not the stored path.
    take().wav_path = stored.string();
    engine.insert_queue.clear();
    import(InsertWish{"Bass line"});
    run_jobs_and_apply_events();
    ASSERT_EQ(engine.insert_queue.size(), 1u) << c.name;
    EXPECT_NE(engine.insert_queue.front().wav_path, stored.string()) << c.name;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(engine.insert_queue.front().wav_path)))
        << c.name;
    engine.insert_queue.clear();
  }
}

TEST_F(ImportTake, NoProjectKeepsTheLabelAndSaysWhy) {
  engine.project_path.reset();
  import(InsertWish{"Bass line"});
  EXPECT_EQ(status_text(), NO_PROJECT_FOR_TAKE);
  // The wish stays although no download started, whereas a download that ran and failed removes
  // it.
  EXPECT_EQ(engine.pending_inserts.at({"req-1", "clip-1"}).label, "Bass line");
  EXPECT_EQ(take().status, TakeStatus(TakeStatus::Ready));
  EXPECT_TRUE(engine.downloads_in_flight.empty());
  EXPECT_TRUE(spawner.names().empty());
}

TEST_F(ImportTake, UnknownTakeChangesNothing) {
  uint64_t before = engine.change_count;
  // One call has a known request with an unknown clip, the other an unknown request with a known
  // clip: both ids must match before a wish is stored or a thread started.
  import_take_wav(engine, "req-1", "clip-9", InsertWish{"x"});
  import_take_wav(engine, "req-9", "clip-1", InsertWish{"x"});
  EXPECT_EQ(engine.change_count, before);
  EXPECT_TRUE(engine.pending_inserts.empty());
  EXPECT_TRUE(spawner.names().empty());
}

TEST_F(ImportTake, FailedDownloadPutsTheTakeBackAndShowsTheError) {
  import(InsertWish{"Bass line"});  // the fake has no such clip
  auto events = run_jobs_and_apply_events();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<DownloadFailed>(events[0]));
  EXPECT_EQ(status_text(), "No such audio.");
  // The wish had set the take to Adding; without this way back it would stay there with no job to
  // finish it.
  EXPECT_EQ(take().status, TakeStatus(TakeStatus::Ready));
  EXPECT_TRUE(take().wav_path.empty());
  EXPECT_TRUE(engine.downloads_in_flight.empty());
  EXPECT_TRUE(engine.pending_inserts.empty());
  EXPECT_FALSE(fs::exists(audio));
}

TEST_F(ImportTake, RefusedThreadRollsBackWhatWasMarkedRunning) {
  spawner.set_mode(RecordingSpawner::Mode::Refuse);
  // The exception reaches the caller, but the marks are undone first. No thread exists that could
  // send an event to clear them, so the take would otherwise stay Adding and its key in flight.
  EXPECT_THROW(import(InsertWish{"Bass line"}), std::runtime_error);
  EXPECT_EQ(take().status, TakeStatus(TakeStatus::Ready));
  EXPECT_TRUE(engine.downloads_in_flight.empty());
}

}  // namespace
}  // namespace quenlo
