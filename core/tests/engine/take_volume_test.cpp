/*
 * Checks how a volume set on a take reaches the history at once and the WAV file later.
 * set_take_gain stores the level and saves the history; for a take with a WAV it also queues a
 * change, run_round carries that out on the file, and the next engine step takes the result into
 * wav_gain_db. So gain_db is the level asked for and wav_gain_db the level recorded for the file,
 * and the two differ while a change is under way. The engine's own threads go to spawner and the
 * queue's worker to worker_spawner, so each can be counted and run apart.
 */
#include "engine/take_volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "api/demo_session.h"
#include "audio/take_files.h"
#include "audio/take_gain.h"
#include "engine/take_import.h"
#include "fake_clock.h"
#include "recording_spawner.h"
#include "take_media_world.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;
using test::TakeMediaWorld;

class TakeVolume : public ::testing::Test, public TakeMediaWorld {
 protected:
  // The engine's queue replaced by one whose pause takes no time and whose worker runs only when
  // the test says so.
  FakeSleeper sleeper{h.clock};
  RecordingSpawner worker_spawner{RecordingSpawner::Mode::Keep};
  // Members are initialised in the order they are declared, so the sleeper and the spawner must
  // stay above this line. The chained assignment gives the engine the same queue, so that
  // set_take_gain and the test work on one object.
  std::shared_ptr<GainQueue> queue_owner = engine.gain_queue =
      std::make_shared<GainQueue>(Seams{h.clock, sleeper, h.env, worker_spawner, h.tools, h.opener,
                                        system_socket_wait(), system_waiter()});
  GainQueue& queue = *queue_owner;
  fs::path wav = audio / "Bass - warm - Take 2.wav";

  void set(float db, const std::string& clip = "clip-1") {
    set_take_gain(engine, "req-1", clip, db);
  }
  // Writes the served bytes unscaled, which agrees with the take's default recorded level of 0 dB.
  void save_take_file() {
    fs::create_directories(audio);
    ASSERT_TRUE(write_file_bytes(wav, served).has_value());
    take().wav_path = wav.string();
  }
};

struct GainCase {
  float asked;
  float stored;
};

class TakeGainRange : public TakeVolume, public ::testing::WithParamInterface<GainCase> {};

TEST_P(TakeGainRange, IsClampedAndNonNumbersAreZero) {
  set(GetParam().asked);
  EXPECT_EQ(take().gain_db, GetParam().stored);
}

constexpr float INF = std::numeric_limits<float>::infinity();

// Both ends of the range, -40 and 6 dB, are allowed: 12 becomes 6, -60 becomes -40 and -3.5 passes
// unchanged. Infinity is not moved to the nearer end but gives 0, as NaN does. A plain clamp would
// turn infinity into 6 and let NaN through, since every comparison with NaN is false.
INSTANTIATE_TEST_SUITE_P(
    Gains, TakeGainRange,
    ::testing::Values(GainCase{12.0f, 6.0f}, GainCase{-60.0f, -40.0f}, GainCase{-3.5f, -3.5f},
                      GainCase{6.0f, 6.0f}, GainCase{-40.0f, -40.0f}, GainCase{INF, 0.0f},
                      GainCase{-INF, 0.0f},
                      GainCase{std::numeric_limits<float>::quiet_NaN(), 0.0f}));

TEST_F(TakeVolume, WithoutAWavOnlyTheHistoryChanges) {
  uint64_t before = engine.change_count;
  set(-6.0f);
  EXPECT_EQ(take().gain_db, -6.0f);
  EXPECT_EQ(queue.queued(), 0u);
  EXPECT_EQ(engine.change_count, before + 1);
  ASSERT_EQ(spawner.names().size(), 1u);  // the history save
  spawner.run_kept();
  EXPECT_NE(test::read_file(h.dir / "chats.json").find("-6"), std::string::npos);
}

TEST_F(TakeVolume, UnknownTakeStillSavesTheHistory) {
  uint64_t before = engine.change_count;
  set(-6.0f, "clip-9");
  // The one take there is keeps its level; the unknown clip id must not fall back to it.
  EXPECT_EQ(take().gain_db, 0.0f);
  EXPECT_EQ(engine.change_count, before + 1);
  EXPECT_EQ(spawner.names().size(), 1u);
}

TEST_F(TakeVolume, TheFileIsRewrittenFromLyvosOriginalAndTheEngineHearsOfIt) {
  serve_take();
  save_take_file();
  set(-6.0f);
  ASSERT_EQ(queue.queued(), 1u);
  EXPECT_EQ(worker_spawner.names().size(), 1u);  // the worker, started by the first change
  queue.run_round();
  auto expected = apply_wav_gain(served, -6.0f);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(test::read_file(wav), std::string(expected->begin(), expected->end()));
  // No original was stored beforehand, so the round fetched it from the fake and kept it unscaled.
  EXPECT_EQ(test::read_file(original_take_path("clip-1", h.env)),
            std::string(served.begin(), served.end()));
  EXPECT_EQ(take().wav_gain_db, 0.0f);  // until the engine applies the worker's event
  engine_step(engine, std::nullopt);
  EXPECT_EQ(take().wav_gain_db, -6.0f);
}

TEST_F(TakeVolume, TheQueuedChangeStartsFromTheFilesRecordedLevel) {
  save_take_file();
  // The bytes on disk are still the served ones; only this record says they are at -6 dB. Going to
  // -3 dB therefore means -3 - (-6) = +3 dB.
  take().wav_gain_db = -6.0f;
  set(-3.0f);
  // No original and no download: the file itself is scaled by the difference, +3 dB.
  queue.run_round();
  auto expected = apply_wav_gain(served, 3.0f);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(test::read_file(wav), std::string(expected->begin(), expected->end()));
  engine_step(engine, std::nullopt);
  // The record takes the level asked for, not the difference that was applied.
  EXPECT_EQ(take().wav_gain_db, -3.0f);
}

// A volume set while the take's WAV is still being downloaded into the project cannot reach the
// file then; once the file is there it is rewritten at that volume, else Cubase would keep playing
// the level of the moment the import began.
struct VolumeDuringImport {
  // Empty means that nobody touches the volume during the download.
  std::optional<float> set_meanwhile;
  float file_db;
  size_t rewrites;
};

class VolumeWhileImporting : public TakeVolume,
                             public ::testing::WithParamInterface<VolumeDuringImport> {};

TEST_P(VolumeWhileImporting, TheSavedFileEndsAtTheTakesVolume) {
  const VolumeDuringImport& c = GetParam();
  serve_take();
  take().gain_db = -3.0f;
  import_take_wav(engine, "req-1", "clip-1", InsertWish{"Bass"});
  // The download's thread has not run yet, so this falls between the start of the import and the
  // arrival of the file.
  if (c.set_meanwhile) set(*c.set_meanwhile);
  EXPECT_EQ(queue.queued(), 0u);  // no file yet
  run_jobs_and_step();
  ASSERT_FALSE(take().wav_path.empty());
  // A rewrite is queued only if the level the file was saved at differs from the take's level by
  // now.
  ASSERT_EQ(queue.queued(), c.rewrites);
  if (c.rewrites > 0) queue.run_round();
  engine_step(engine, std::nullopt);
  auto expected = apply_wav_gain(served, c.file_db);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(test::read_file(take().wav_path), std::string(expected->begin(), expected->end()));
  EXPECT_EQ(take().wav_gain_db, c.file_db);
  EXPECT_EQ(take().gain_db, c.file_db);
}

// With -12 set meanwhile, the file arrives at -3, the levels differ and one rewrite brings it to
// -12. Setting -3 again leaves both at -3, so nothing is queued, just as when the volume is not
// touched.
INSTANTIATE_TEST_SUITE_P(Cases, VolumeWhileImporting,
                         ::testing::Values(VolumeDuringImport{std::nullopt, -3.0f, 0},
                                           VolumeDuringImport{-12.0f, -12.0f, 1},
                                           VolumeDuringImport{-3.0f, -3.0f, 0}));

TEST_F(TakeVolume, TheDemoSessionQueuesNothing) {
  save_take_file();
  Session demo = h.session();
  // Only the token differs from the harness's normal session, so the token alone makes this the
  // demo.
  demo.access_token = std::string(DEMO_ACCESS_TOKEN);
  replace_session(*engine.session, demo);
  set(-6.0f);
  EXPECT_EQ(take().gain_db, -6.0f);
  EXPECT_EQ(queue.queued(), 0u);
  EXPECT_TRUE(worker_spawner.names().empty());
}

TEST_F(TakeVolume, AWorkerThatCannotStartIsShown) {
  save_take_file();
  // The refusal must not leave set_take_gain as an exception: it ends in the status line, and the
  // level asked for stays in the history.
  worker_spawner.set_mode(RecordingSpawner::Mode::Refuse);
  set(-6.0f);
  EXPECT_TRUE(status_text().starts_with("Couldn\u2019t change the take\u2019s volume: "))
      << status_text();
  EXPECT_EQ(take().gain_db, -6.0f);
}

TEST(VolumeSink, SendsVolumeChangedIntoTheChannel) {
  auto [tx, rx] = make_worker_event_channel();
  // The error side of the result carries the reason as text, and the channel must deliver it
  // unchanged.
  volume_sink(tx)(VolumeChanged{"r", "c", std::unexpected(std::string("disk full"))});
  auto event = rx.try_receive();
  ASSERT_TRUE(event.has_value());
  const auto* changed = std::get_if<VolumeChanged>(&*event);
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->clip_id, "c");
  EXPECT_EQ(changed->wav_gain_db.error(), "disk full");
}

}  // namespace
}  // namespace quenlo
