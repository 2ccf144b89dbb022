/*
 * Checks the queue that rewrites a take's WAV file when its volume changes. A change goes in
 * through queue, waits out a pause in which later changes to the same take can merge with it, and
 * is then carried out by a round of the worker, which reports through the change's callback. The
 * fixture keeps the worker thread from running and calls run_round itself, so each step happens on
 * the test's own thread. The final test uses a real thread and clock instead.
 */
#include "audio/gain_worker.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <future>
#include <sstream>

#include "audio/take_files.h"
#include "audio/take_gain.h"
#include "audio/wav_reader.h"
#include "map_env.h"
#include "media_test_support.h"
#include "recording_spawner.h"
#include "test_seams.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;
using testing::int_samples;
using testing::pcm_wav;

// Stands in for the service that hands out original takes. The lock is there because a worker may
// call from its own thread.
class FakeService final : public TakeOriginalSource {
 public:
  bool is_demo_session() override { return demo; }
  std::expected<Bytes, std::string> download_take_wav(const std::string& clip_id) override {
    std::lock_guard lock(mutex);
    // Counted before the lookup, so failed downloads count as well.
    ++downloads;
    auto found = wavs.find(clip_id);
    if (found == wavs.end()) return std::unexpected(std::string("Lyvo has no such take."));
    return found->second;
  }
  std::mutex mutex;
  std::map<std::string, Bytes> wavs;
  bool demo = false;
  int downloads = 0;
};

// Runs one hook during the worker's pause, as if the user moved the slider meanwhile.
class PauseHook final : public Sleeper {
 public:
  void sleep_for(std::chrono::nanoseconds d) override {
    slept.push_back(d);
    // The hook is taken out before it is called, so it runs once and later pauses pass without it.
    if (during) std::exchange(during, nullptr)();
  }
  std::function<void()> during;
  std::vector<std::chrono::nanoseconds> slept;
};

class GainWorker : public ::testing::Test {
 protected:
  // The order of the members matters: env needs this folder's path, and the queue further down is
  // built from env, sleeper and spawner, which must exist before it and outlive it.
  testing::TempDir data;
  MapEnv env{{"LYVO_CUBASE_QUENLO_DATA", data.path().string()}};
  testing::TempDir project;
  fs::path take = project / "Bass - Take 1.wav";
  PauseHook sleeper;
  test::TestSeams t;  // the clock, tools and opener; the queue's pause and threads are below
  RecordingSpawner spawner{RecordingSpawner::Mode::Keep};
  std::shared_ptr<GainQueue> queue_owner = std::make_shared<GainQueue>(Seams{
      t.clock, sleeper, env, spawner, t.tools, t.opener, system_socket_wait(), system_waiter()});
  GainQueue& queue = *queue_owner;
  std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
  // Filled by the callbacks without a lock, which works because run_round runs on the test's
  // thread.
  std::vector<VolumeChanged> events;
  // Three stereo frames of 16-bit samples, with headroom for the gains used below.
  const Bytes original = pcm_wav(2, 44100, 16, int_samples({10000, -10000, 20000, 0, 3, -3}, 2));

  // gain_db is the level wanted and file_gain_db the level the caller believes the file has now.
  // With check set, the file is only compared with the wanted level and put back if it differs.
  GainChange change(float gain_db, float file_gain_db, bool check = false) {
    return GainChange{[this](VolumeChanged e) { events.push_back(std::move(e)); },
                      "req-1",
                      "clip-1",
                      service,
                      gain_db,
                      file_gain_db,
                      check};
  }
  // A failed ASSERT leaves only this helper. The test is marked as failed but carries on.
  void write_take(const Bytes& bytes) { ASSERT_TRUE(write_file_bytes(take, bytes).has_value()); }
  Bytes take_bytes() { return read_file_bytes(take).value_or(Bytes{}); }
  // Expected bytes come from the same scaling function, so these tests show which source and which
  // gain were chosen, not that the arithmetic is right.
  static Bytes at(const Bytes& wav, float db) { return apply_wav_gain(wav, db).value(); }
  std::string log_text() {
    std::ifstream in(data / "quenlo.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(GainWorker, ABurstWithinThePauseRewritesOnceFromTheOriginal) {
  service->wavs["clip-1"] = original;
  write_take(original);
  ASSERT_TRUE(queue.queue(take, change(-3.0f, 0.0f)).has_value());
  // Arrives during the pause and claims the file is at -3, though nothing has been written yet.
  // That does no harm here, as the new level is applied to the original.
  sleeper.during = [&] { (void)queue.queue(take, change(-6.0f, -3.0f)); };
  queue.run_round();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].request_id, "req-1");
  EXPECT_EQ(events[0].clip_id, "clip-1");
  EXPECT_EQ(events[0].wav_gain_db, -6.0f);
  // Scaled once from the original. Going through -3 first would round the samples twice.
  EXPECT_EQ(take_bytes(), at(original, -6.0f));
  EXPECT_EQ(sleeper.slept, std::vector<std::chrono::nanoseconds>{GAIN_PAUSE});
  EXPECT_EQ(spawner.names(), std::vector<std::string>{""});  // one worker, unnamed
  // The service's original is now kept, so the next change needs no download.
  EXPECT_EQ(read_file_bytes(original_take_path("clip-1", env)).value_or(Bytes{}), original);
  ASSERT_TRUE(queue.queue(take, change(-1.0f, -6.0f)).has_value());
  queue.run_round();
  EXPECT_EQ(service->downloads, 1);
  EXPECT_EQ(take_bytes(), at(original, -1.0f));
  // Still the one worker from the first change; a further change must not start another.
  EXPECT_EQ(spawner.names().size(), 1u);
}

// A take has one place in the queue, and what the user wants outranks a check. If the older check
// won, the file would end at -6.
TEST_F(GainWorker, AUsersChangeReplacesAQueuedCheck) {
  keep_take_original("clip-1", original, env);
  write_take(original);
  (void)queue.queue(take, change(-6.0f, -6.0f, true));  // would put the file back at -6
  (void)queue.queue(take, change(0.0f, 0.0f));
  queue.run_round();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].wav_gain_db, 0.0f);
  EXPECT_EQ(take_bytes(), at(original, 0.0f));
}

// The same rule in the other order: a check that comes later must not push out the user's change.
TEST_F(GainWorker, ACheckGivesWayToAQueuedUsersChange) {
  keep_take_original("clip-1", original, env);
  write_take(original);
  (void)queue.queue(take, change(-6.0f, 0.0f));
  (void)queue.queue(take, change(0.0f, 0.0f, true));  // would leave the file at 0
  EXPECT_EQ(queue.queued(), 1u);
  queue.run_round();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].wav_gain_db, -6.0f);
  EXPECT_EQ(take_bytes(), at(original, -6.0f));
}

TEST_F(GainWorker, ASecondUsersChangeKeepsTheFirstOnesFileLevel) {
  // No original anywhere: the file itself is scaled by the difference.
  write_take(at(original, -6.0f));
  (void)queue.queue(take, change(-3.0f, -6.0f));
  (void)queue.queue(take, change(0.0f, -3.0f));
  queue.run_round();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].wav_gain_db, 0.0f);
  // The file is really at -6, so reaching 0 takes +6 dB. The second change's own claim of -3 would
  // give only +3 and leave the take too quiet.
  EXPECT_EQ(take_bytes(), at(at(original, -6.0f), 6.0f));
  EXPECT_NE(log_text().find("volume: Lyvo's original of clip-1 isn't available (Lyvo has no such "
                            "take.); changing the file itself"),
            std::string::npos);
}

TEST_F(GainWorker, WithoutTheOriginalItScalesByWhatItWroteLast) {
  write_take(at(original, -6.0f));
  (void)queue.queue(take, change(-3.0f, -6.0f));
  queue.run_round();
  Bytes first = at(at(original, -6.0f), 3.0f);
  EXPECT_EQ(take_bytes(), first);
  // The Take record still says -6; the worker knows the file is at -3.
  (void)queue.queue(take, change(0.0f, -6.0f));
  queue.run_round();
  // From -3 to 0 is +3 dB. Trusting the record's -6 would add 6 dB and make the take 3 dB too
  // loud.
  EXPECT_EQ(take_bytes(), at(first, 3.0f));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].wav_gain_db, 0.0f);
}

TEST_F(GainWorker, ZeroAndTinyLevelsRestoreTheOriginalSamples) {
  keep_take_original("clip-1", original, env);
  // 0.04 dB is close enough to zero to count as no change. Applied as a gain it would turn 10000
  // into about 10046 and the comparison would fail.
  for (float db : {0.0f, 0.04f}) {
    write_take(at(original, -6.0f));
    (void)queue.queue(take, change(db, -6.0f));
    queue.run_round();
    EXPECT_EQ(take_bytes(), original) << db;  // the fixture's header is the canonical one
  }
}

// A check compares the audio, not the file's bytes, so an extra chunk is no reason to rewrite. The
// level is reported all the same.
TEST_F(GainWorker, ACheckLeavesAnIntactFileAlone) {
  keep_take_original("clip-1", original, env);
  // Same samples as the original but laid out differently: any rewrite would show.
  Bytes intact = testing::riff({{"fmt ", testing::fmt_body(1, 2, 44100, 16)},
                                {"LIST", {'a', 'b'}},
                                {"data", int_samples({10000, -10000, 20000, 0, 3, -3}, 2)}});
  write_take(intact);
  (void)queue.queue(take, change(0.0f, 0.0f, true));
  queue.run_round();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].wav_gain_db, 0.0f);
  EXPECT_EQ(take_bytes(), intact);
}

TEST_F(GainWorker, ACheckPutsReplacedAudioBack) {
  keep_take_original("clip-1", original, env);
  // Different audio with the same format and length, so only the samples give it away.
  write_take(pcm_wav(2, 44100, 16, int_samples({1, 2, 3, 4, 5, 6}, 2)));
  (void)queue.queue(take, change(-6.0f, -6.0f, true));
  queue.run_round();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].wav_gain_db, -6.0f);
  EXPECT_EQ(take_bytes(), at(original, -6.0f));
  EXPECT_NE(log_text().find("volume: " + take.string() +
                            " wasn't Lyvo's audio at -6.0 dB; putting it back"),
            std::string::npos);
}

// With no original to compare with, a check can't tell whether the file is right. It leaves the
// file as it is and reports the level it was given, not an error.
TEST_F(GainWorker, ACheckWithoutAnOriginalTouchesNothing) {
  Bytes other = pcm_wav(1, 44100, 16, int_samples({1, 2}, 2));
  write_take(other);
  (void)queue.queue(take, change(-6.0f, -6.0f, true));
  queue.run_round();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].wav_gain_db, -6.0f);
  EXPECT_EQ(take_bytes(), other);
}

TEST_F(GainWorker, TheDemoSessionQueuesNothing) {
  service->demo = true;
  write_take(original);
  // The call succeeds although nothing is queued, so a demo user sees no error and no worker is
  // started.
  ASSERT_TRUE(queue.queue(take, change(-6.0f, 0.0f)).has_value());
  EXPECT_EQ(queue.queued(), 0u);
  EXPECT_TRUE(spawner.names().empty());
  EXPECT_TRUE(events.empty());
}

TEST_F(GainWorker, AWorkerThatCannotStartIsReportedAndTriedAgain) {
  spawner.set_mode(RecordingSpawner::Mode::Refuse);
  auto refused = queue.queue(take, change(-6.0f, 0.0f));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Resource temporarily unavailable");
  // The change stays queued although the call failed, so a worker that starts later can still
  // carry it out.
  EXPECT_EQ(queue.queued(), 1u);
  EXPECT_NE(
      log_text().find("volume: couldn't start the volume worker: Resource temporarily unavailable"),
      std::string::npos);
  spawner.set_mode(RecordingSpawner::Mode::Keep);
  EXPECT_TRUE(queue.queue(project / "other.wav", change(-6.0f, 0.0f)).has_value());
  // The refused start is counted too. The second call tried again because no worker was running.
  EXPECT_EQ(spawner.names().size(), 2u);
  EXPECT_EQ(queue.queued(), 2u);
}

TEST_F(GainWorker, FailuresAreReportedAndLogged) {
  // A user's change without any source and without the file.
  (void)queue.queue(take, change(-6.0f, 0.0f));
  queue.run_round();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_FALSE(events[0].wav_gain_db.has_value());
  // The download failed first, which left the file itself as the source, and its absence is what
  // gets reported.
  EXPECT_EQ(events[0].wav_gain_db.error(), "No such file or directory");
  EXPECT_NE(log_text().find("volume of " + take.string() + ": No such file or directory"),
            std::string::npos);
  // A source that is no WAV.
  std::string junk = "junk";
  service->wavs["clip-1"] = Bytes(junk.begin(), junk.end());
  write_take(original);
  (void)queue.queue(take, change(-6.0f, 0.0f));
  queue.run_round();
  ASSERT_EQ(events.size(), 2u);
  ASSERT_FALSE(events[1].wav_gain_db.has_value());
  EXPECT_EQ(events[1].wav_gain_db.error(), "Couldn’t read the take: it isn't a RIFF WAVE file.");
  // An original that arrives but can't be read ends the change. The worker doesn't fall back to
  // scaling the file, which keeps its old bytes.
  EXPECT_EQ(take_bytes(), original);
}

TEST_F(GainWorker, CheckTakeVolumesSkipsMissingFiles) {
  keep_take_original("clip-1", original, env);
  write_take(at(original, -3.0f));
  std::vector<TakeVolumeItem> items = {{"req-1", "clip-1", take, -3.0f},
                                       {"req-1", "clip-2", project / "gone.wav", 0.0f}};
  check_take_volumes(
      items, [this](VolumeChanged e) { events.push_back(std::move(e)); }, service, queue);
  // Only the take whose file exists is queued, and the missing one gets no event either.
  EXPECT_EQ(queue.queued(), 1u);
  queue.run_round();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].clip_id, "clip-1");
  EXPECT_EQ(events[0].wav_gain_db, -3.0f);
  // The file was already right at -3 dB, so the check confirms the level and the bytes stay the
  // same.
  EXPECT_EQ(take_bytes(), at(original, -3.0f));
}

// A queue on a real thread and the real clock, as the engine makes it; its worker never ends.
TEST(GainWorkerThread, ChangesTheFileAndReports) {
  testing::TempDir data;
  // Never freed on purpose: the worker keeps a reference to it and runs on after the test returns.
  auto* env =
      new MapEnv{{"LYVO_CUBASE_QUENLO_DATA", data.path().string()}};  // lives on with the worker
  const Seams& real = system_seams();
  auto queue =
      std::make_shared<GainQueue>(Seams{real.clock, real.sleeper, *env, real.spawner, real.tools,
                                        real.opener, system_socket_wait(), system_waiter()});
  testing::TempDir project;
  fs::path take = project / "take.wav";
  Bytes original = pcm_wav(1, 44100, 16, int_samples({20000, -20000}, 2));
  // Kept beforehand, so the worker finds the original locally and the empty FakeService below
  // isn't needed as a source.
  keep_take_original("clip-9", original, *env);
  ASSERT_TRUE(write_file_bytes(take, original).has_value());
  // Shared with the callback, so the promise exists for as long as the worker may hold the change.
  auto done = std::make_shared<std::promise<VolumeChanged>>();
  GainChange c{[done](VolumeChanged e) { done->set_value(std::move(e)); },
               "req-9",
               "clip-9",
               std::make_shared<FakeService>(),
               -6.0f,
               0.0f,
               false};
  ASSERT_TRUE(queue->queue(take, std::move(c)).has_value());
  // Asking for the future after queueing is fine: if the worker has already reported, the value is
  // waiting in the promise.
  auto reported = done->get_future();
  // The limit turns a worker that never reports into a failed test instead of a hang.
  ASSERT_EQ(reported.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(reported.get().wav_gain_db, -6.0f);
  EXPECT_EQ(read_file_bytes(take).value_or(Bytes{}), apply_wav_gain(original, -6.0f).value());
}

}  // namespace
}  // namespace quenlo
