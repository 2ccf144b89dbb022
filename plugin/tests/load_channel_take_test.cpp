/*
 * Checks how a take's audio gets from disk or from the engine into the buffer a channel plays,
 * with time, threads and the engine scripted. A test writes files into a temporary data folder or
 * gives the fake engine a script, starts a load, runs the held thread body itself and reads the
 * result from the shared plugin state. The loader is expected to prefer the kept original, then
 * the project WAV, then the engine, polled every 40 ms of fake time. The requested take id ties
 * the steps together: a loader whose request has been replaced must leave the buffer alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "base/log.h"
#include "engine/chats.h"
#include "fake_clock.h"
#include "fresh_process.h"
#include "hostile_files.h"
#include "map_env.h"
#include "playback_test_support.h"
#include "recording_opener.h"
#include "recording_spawner.h"
#include "recording_tool_runner.h"
#include "test_support.h"

namespace quenlo {
namespace {

using namespace std::chrono_literals;

// The engine as the loader sees it, answering polls from a script.
class FakeEngine final : public EngineTakeAudio {
 public:
  // Volumes in dB by clip id. A clip without an entry reports 0 dB, so a test that sets nothing
  // expects an unchanged volume.
  std::map<std::string, float> gains;
  std::vector<std::string> queued;
  std::function<TakeAudioPoll(int)> script = [](int) { return TakeAudioPoll{}; };
  // The script gets the count from before the call, so the first poll is number 0 and four polls
  // leave 4 here. A test that runs a second case on the same engine sets it back to 0.
  int polls = 0;

  float take_wav_gain_db(std::string_view clip) override {
    auto it = gains.find(std::string(clip));
    return it == gains.end() ? 0.0f : it->second;
  }
  void queue_fetch_front(std::string_view clip) override { queued.emplace_back(clip); }
  // The clip id is ignored, so several loaders in one test draw from a single sequence of poll
  // numbers.
  TakeAudioPoll poll(std::string_view) override { return script(polls++); }
};

// Moves the bytes into shared, read-only ownership, the form in which a poll hands over audio.
std::shared_ptr<const std::vector<uint8_t>> shared_bytes(Bytes bytes) {
  return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

// Members are built from top to bottom, so env has to stay below data, and deps below all the
// fakes it is made from. Keep mode holds each thread body until run_kept, which lets a test look
// at the state between the request and the read, or set the engine's script after load.
struct Loader : ::testing::Test {
  test::TempDir data;
  MapEnv env{{DATA_DIR_VAR, data.path().string()}};
  RecordingSpawner spawner{RecordingSpawner::Mode::Keep};
  FakeClock clock;
  FakeSleeper sleeper{clock};
  FakeEngine engine;
  RecordingToolRunner tools;
  RecordingOpener opener;
  TakeLoaderDeps deps{
      Seams{clock, sleeper, env, spawner, tools, opener, system_socket_wait(), system_waiter()},
      engine};
  std::shared_ptr<PluginShared> shared = std::make_shared<PluginShared>();

  void SetUp() override { shared->host_sample_rate = 48000.0; }

  // The original is mono, so its two values are two frames, while project_wav writes the same pair
  // as one stereo frame. Both the frame count and the value therefore tell which file was read.
  std::filesystem::path original(const std::string& clip, float value) {
    return test::write_wav(original_take_path(clip, env),
                           test::wav_float(1, 48000, {value, value}));
  }
  std::filesystem::path project_wav(const std::string& name, float value) {
    return test::write_wav(data.path() / "Audio" / name, test::wav_float(2, 48000, {value, value}));
  }
  // Only starts the request; files and engine are read when the test calls run_kept. Start and end
  // are in beats.
  void load(const std::string& clip, const std::string& wav = "", double start = 0.0,
            double end = 0.0) {
    load_channel_take(shared, ChannelTake{clip, wav, "ignored name", start, end}, deps);
  }
  // The buffer's take id and first left sample, or nothing.
  std::optional<std::pair<std::string, float>> buffer() {
    // The callback gets null while the buffer is empty. Id and sample are copied out, so the
    // result doesn't depend on the buffer staying in place afterwards.
    return shared->take.read_last(
        [](const TakeBuffer* b) -> std::optional<std::pair<std::string, float>> {
          if (!b) return std::nullopt;
          return std::pair{b->take_id, b->left.at(0)};
        });
  }
};

TEST_F(Loader, TheKeptOriginalWinsOverTheProjectWavAndHoldsNoVolume) {
  original("clip-1", 0.5f);
  auto wav = project_wav("take.wav", 0.25f);
  engine.gains["clip-1"] = -6.0f;
  // A value left over from before: reading 0 dB afterwards shows that the loader wrote the volume
  // itself, and that the engine's -6 dB was not applied to the original.
  shared->take_gain_db = 3.0f;
  load("clip-1", wav.string(), 8.0, 24.0);
  ASSERT_EQ(spawner.run_kept(), 1u);
  EXPECT_EQ(buffer(), (std::pair{std::string("clip-1"), 0.5f}));
  EXPECT_EQ(shared->take_gain_db, 0.0f);
  EXPECT_EQ(shared->loaded_frames, 2u);
  EXPECT_EQ(shared->loaded_take_id.get(), "clip-1");
  EXPECT_EQ(shared->requested_take_id.get(), "");
  EXPECT_EQ(shared->fetch_error.get(), "");
  EXPECT_TRUE(engine.queued.empty());
  shared->take.read_last([](const TakeBuffer* b) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->start_beats, 8.0);
    EXPECT_EQ(b->end_beats, 24.0);
    EXPECT_EQ(b->right, b->left);
  });
}

// The take's path comes from a restored state, the original from the data folder: either may be
// a pipe (which would block the loader for ever) or a device (which would fill memory).
TEST_F(Loader, ATakeFileThatIsNoRegularFileEndsWithAMessageAtOnce) {
  for (const auto& c : test::hostile_shapes()) {
    const std::filesystem::path take = data.path() / "take.wav";
    test::make_shape(take, c.shape);
    load("clip-1", take.string());
    // The read runs under a time limit, so a loader that blocks on a pipe fails the test instead
    // of hanging it.
    ASSERT_TRUE(test::returns_within([&] { spawner.run_kept(); }, data.path())) << c.name;
    EXPECT_EQ(shared->fetch_error.get(), "Couldn't open the take: it is not a regular file")
        << c.name;
    EXPECT_FALSE(buffer()) << c.name;

    test::make_shape(original_take_path("clip-2", env), c.shape);
    load("clip-2", project_wav("good.wav", 0.25f).string());
    ASSERT_TRUE(test::returns_within([&] { spawner.run_kept(); }, data.path())) << c.name;
    EXPECT_EQ(shared->fetch_error.get(), "Couldn't open the take: it is not a regular file")
        << c.name;
  }
}

TEST_F(Loader, TheProjectWavComesWithTheVolumeOfItsTake) {
  auto wav = project_wav("take.wav", 0.25f);
  engine.gains["clip-1"] = -6.0f;
  load("clip-1", wav.string());
  spawner.run_kept();
  EXPECT_EQ(buffer(), (std::pair{std::string("clip-1"), 0.25f}));
  EXPECT_EQ(shared->take_gain_db, -6.0f);
  EXPECT_TRUE(engine.queued.empty());
}

TEST_F(Loader, WithoutFilesTheEnginesAudioIsQueuedFirstAndPolledUntilItComes) {
  load("clip-1", (data.path() / "missing.wav").string());
  // Setting the script after load works because the loader's thread body has not run yet.
  engine.script = [](int poll) {
    if (poll < 3) return TakeAudioPoll{nullptr, true};
    return TakeAudioPoll{shared_bytes(test::wav16(1, 44100, std::vector<int16_t>(441, 8192))),
                         false};
  };
  spawner.run_kept();
  EXPECT_EQ(engine.queued, std::vector<std::string>{"clip-1"});
  EXPECT_EQ(engine.polls, 4);
  // Polls 0, 1 and 2 are pending and poll 3 brings the audio, so there are three waits of 40 ms
  // between four polls.
  EXPECT_EQ(sleeper.total_slept(), 120ms);
  // 441 frames at 44.1 kHz last 10 ms, which is 480 frames at 48 kHz. The level follows from 8192
  // / 32768 = 0.25.
  EXPECT_EQ(shared->loaded_frames, 480u);  // resampled to 48 kHz
  EXPECT_EQ(buffer(), (std::pair{std::string("clip-1"), 0.25f}));
  EXPECT_EQ(shared->take_gain_db, 0.0f);
}

TEST_F(Loader, UndecodableEngineAudioGivesTheDecodersMessage) {
  const std::string junk = "this is not audio at all, just some words";
  engine.script = [&](int) {
    return TakeAudioPoll{shared_bytes(Bytes(junk.begin(), junk.end())), false};
  };
  load("clip-1");
  spawner.run_kept();
  // Only the prefix is fixed, since the rest is the decoder's own text. The apostrophe here is the
  // typographic one, unlike the straight one in the "Couldn't open the take" messages, and the
  // comparison is byte by byte.
  EXPECT_TRUE(shared->fetch_error.get().starts_with("Couldn’t read the take: "))
      << shared->fetch_error.get();
  EXPECT_EQ(buffer(), std::nullopt);
  EXPECT_EQ(shared->requested_take_id.get(), "");
}

TEST_F(Loader, ATakeTheEngineNoLongerHasFailsOnceTwoSecondsHavePassed) {
  struct Case {
    std::chrono::milliseconds pending_for;
    std::chrono::milliseconds message_at;
  };
  // Never pending: the first poll after 2 s. Pending for 3 s: the first poll that finds it not.
  for (Case c : {Case{0ms, 2040ms}, Case{3000ms, 3000ms}}) {
    Loader::SetUp();
    // Each case needs its own clock and sleeper, because total_slept adds up over the sleeper's
    // life.
    FakeClock fresh_clock;
    FakeSleeper fresh_sleeper{fresh_clock};
    TakeLoaderDeps d{Seams{fresh_clock, fresh_sleeper, env, spawner, tools, opener,
                           system_socket_wait(), system_waiter()},
                     engine};
    // Turns the poll number into elapsed time, which holds only while the loader polls every 40 ms
    // and polls starts at 0.
    engine.script = [&, c](int poll) {
      return TakeAudioPoll{nullptr, poll * 40ms < c.pending_for};
    };
    engine.polls = 0;
    // Called directly, since the load helper would use the fixture's clock instead of the fresh
    // one.
    load_channel_take(shared, ChannelTake{"clip-1", "", "", 0.0, 0.0}, d);
    spawner.run_kept();
    EXPECT_EQ(shared->fetch_error.get(),
              "Couldn’t get this take from Lyvo. Check you’re signed in, then press ▶ again.");
    EXPECT_EQ(fresh_sleeper.total_slept(), c.message_at) << c.pending_for.count();
  }
}

TEST_F(Loader, ATakeThatNeverArrivesFailsAfterThreeMinutes) {
  engine.script = [](int) { return TakeAudioPoll{nullptr, true}; };
  load("clip-1");
  spawner.run_kept();
  EXPECT_EQ(shared->fetch_error.get(), "Lyvo took too long to send this take.");
  // The limit must be exceeded, not just reached: the poll at 180,000 ms still waits, and the next
  // one, 40 ms later, gives up.
  EXPECT_EQ(sleeper.total_slept(), 180'040ms);
}

TEST_F(Loader, WithoutAnInitializeTheTakeIsMadeFor48kHz) {
  shared->host_sample_rate = 0.0;
  test::write_wav(original_take_path("clip-1", env),
                  test::wav16(1, 44100, std::vector<int16_t>(441, 1)));
  load("clip-1");
  spawner.run_kept();
  EXPECT_EQ(shared->loaded_frames, 480u);
}

// A host that activates again at another rate while the take is read: the first loader's take,
// made for the old rate, would win over the one the new rate asked for.
TEST_F(Loader, ATakeReadWhileTheHostChangesItsRateIsMadeForTheNewRate) {
  engine.script = [this](int poll) {
    if (poll == 0) shared->host_sample_rate = 24000.0;
    return TakeAudioPoll{shared_bytes(test::wav16(1, 48000, std::vector<int16_t>(480, 8192))),
                         false};
  };
  load("clip-1");
  spawner.run_kept();
  // The first read began at 48 kHz and found 24 kHz when it ended, so the loader read again. The
  // 480 frames at 48 kHz then become 240.
  EXPECT_EQ(engine.polls, 2);
  EXPECT_EQ(shared->loaded_frames, 240u);
  EXPECT_EQ(shared->take.read_last([](const TakeBuffer* b) { return b ? b->left.size() : 0u; }),
            240u);
  EXPECT_EQ(shared->requested_take_id.get(), "");
}

// A host that changes its rate during every read is followed a few times, not for good; the
// take of the last read is stored.
TEST_F(Loader, AHostThatKeepsChangingItsRateIsFollowedAFewTimes) {
  engine.script = [this](int poll) {
    // Polls 0 to 3 set 24, 25, 26 and 27 kHz. Each read therefore ends at another rate than it
    // began with, and the fourth, begun at 26 kHz, is the last: 480 frames of 48 kHz audio become
    // 260.
    shared->host_sample_rate = 24000.0 + 1000.0 * poll;
    return TakeAudioPoll{shared_bytes(test::wav16(1, 48000, std::vector<int16_t>(480, 8192))),
                         false};
  };
  load("clip-1");
  spawner.run_kept();
  EXPECT_EQ(engine.polls, 4);
  EXPECT_EQ(shared->loaded_frames, 260u);  // the last read was for 26 kHz
}

TEST_F(Loader, AHostRateOutsideTheSafeRangeIsRefused) {
  shared->host_sample_rate = 5e6;
  // A readable original is in place, so the host's rate is the only reason left to refuse.
  original("clip-1", 0.5f);
  load("clip-1");
  spawner.run_kept();
  EXPECT_EQ(shared->fetch_error.get(),
            "Couldn't open the take: the host's sample rate of 5000000 Hz is outside 1,000 to "
            "768,000 Hz.");
  EXPECT_EQ(buffer(), std::nullopt);
}

TEST_F(Loader, ChoosingAnotherTakeEmptiesTheBufferAtOnceAndTheStaleLoaderDropsItsResult) {
  original("clip-a", 0.5f);
  original("clip-b", 0.75f);
  load("clip-a");
  spawner.run_kept();
  ASSERT_EQ(buffer(), (std::pair{std::string("clip-a"), 0.5f}));

  load("clip-a");  // A again, then B while A still loads
  EXPECT_EQ(buffer(), (std::pair{std::string("clip-a"), 0.5f}));  // the same take stays in place
  // The old take must go before any thread runs, or the channel would go on playing clip-a under
  // the new choice.
  load("clip-b");
  EXPECT_EQ(buffer(), std::nullopt);
  EXPECT_EQ(shared->loaded_frames, 0u);
  EXPECT_EQ(shared->loaded_take_id.get(), "");
  EXPECT_EQ(shared->requested_take_id.get(), "clip-b");

  EXPECT_EQ(spawner.run_kept(), 2u);  // A's loader finishes first and drops its result
  EXPECT_EQ(buffer(), (std::pair{std::string("clip-b"), 0.75f}));
  EXPECT_EQ(shared->loaded_take_id.get(), "clip-b");
  EXPECT_EQ(spawner.names(),
            (std::vector<std::string>{"", "", ""}));  // one unnamed thread per call
}

TEST_F(Loader, OfTwoLoadersOfTheSameTakeOnlyTheFirstToFinishStores) {
  engine.script = [](int poll) {
    // The two reads give different levels, so the buffer shows whose result was stored. Two polls
    // prove that the second loader did read its audio and then dropped it.
    return TakeAudioPoll{shared_bytes(test::wav_float(1, 48000, {poll == 0 ? 0.1f : 0.9f})), false};
  };
  load("clip-1");
  load("clip-1");
  spawner.run_kept();
  EXPECT_EQ(engine.polls, 2);
  EXPECT_EQ(buffer(), (std::pair{std::string("clip-1"), 0.1f}));
}

TEST_F(Loader, AReleasedInstanceOrAnotherRequestEndsThePollWithoutAChange) {
  for (int which = 0; which < 2; ++which) {
    // A new state for each case, so that the closed flag set in the first does not end the second.
    shared = std::make_shared<PluginShared>();
    shared->fetch_error.set("earlier");
    engine.polls = 0;
    engine.script = [&, which](int) {
      if (which == 0)
        shared->plugin_closed->store(true);
      else
        shared->requested_take_id.set("clip-2");
      return TakeAudioPoll{nullptr, true};
    };
    load("clip-1");
    spawner.run_kept();
    EXPECT_EQ(engine.polls, 1) << which;
    // The old message survives both the start of a load and its early end; only a finished load
    // may change it.
    EXPECT_EQ(shared->fetch_error.get(), "earlier") << which;
    // A closed instance leaves its own request in place, and a loader that was overtaken must not
    // clear the newer one.
    EXPECT_EQ(shared->requested_take_id.get(), which == 0 ? "clip-1" : "clip-2");
  }
}

TEST_F(Loader, AFailedReloadKeepsTheLoadedTakeAndASuccessClearsTheMessage) {
  auto kept = original("clip-1", 0.5f);
  load("clip-1");
  spawner.run_kept();
  // With the file gone the reload falls through to the engine, whose default script has no audio
  // and so leads to the two-second failure. The take already in the buffer must survive that.
  std::filesystem::remove(kept);
  load("clip-1");  // no file now, and the engine has nothing
  spawner.run_kept();
  EXPECT_EQ(shared->fetch_error.get(),
            "Couldn’t get this take from Lyvo. Check you’re signed in, then press ▶ again.");
  EXPECT_EQ(buffer(), (std::pair{std::string("clip-1"), 0.5f}));
  EXPECT_EQ(shared->loaded_take_id.get(), "clip-1");

  original("clip-1", 0.25f);
  load("clip-1");
  spawner.run_kept();
  EXPECT_EQ(shared->fetch_error.get(), "");
  EXPECT_EQ(buffer(), (std::pair{std::string("clip-1"), 0.25f}));
}

TEST_F(Loader, ARefusedThreadEndsTheRequestWithTheReason) {
  spawner.set_mode(RecordingSpawner::Mode::Refuse);
  load("clip-1");
  // The text after the colon is the system's message for EAGAIN. No run_kept is needed, as the
  // failure is reported by the call itself.
  EXPECT_EQ(shared->fetch_error.get(), "Couldn't open the take: Resource temporarily unavailable");
  EXPECT_EQ(shared->requested_take_id.get(), "");
}

// The process's real engine behind the loader: volumes come from its history, and a take it
// cannot fetch (nobody is signed in) stays queued until the loader gives up.
TEST_F(Loader, TheProcessEngineGivesHistoryVolumesAndKeepsTheFetchQueued) {
  // The process's engine is made once and keeps the environment it started with, so this test
  // can't share a process with others that may have created it.
  QUENLO_TEST_IN_FRESH_PROCESS();
  Take take;
  take.clip_id = "clip-9";
  take.wav_gain_db = -6.0f;
  Request request;
  request.id = "r1";
  request.takes = {take};
  Chat chat;
  chat.id = "c1";
  chat.requests.push_back(std::move(request));
  Chats history;
  history.version = CHATS_FILE_VERSION;
  history.chats.push_back(std::move(chat));
  test::write_file(data.path() / "chats.json", chats_document(history).value());
  // The engine is created on first use from the process's environment; no thread runs yet.
  ::setenv(DATA_DIR_VAR, data.path().c_str(), 1);

  EngineTakeAudio& engine_audio = process_engine_take_audio();
  EXPECT_EQ(engine_audio.take_wav_gain_db("clip-9"), -6.0f);
  EXPECT_EQ(engine_audio.take_wav_gain_db("other"), 0.0f);

  // The real engine is paired with the fake clock, so the three-minute limit passes without a real
  // wait.
  TakeLoaderDeps real{
      Seams{clock, sleeper, env, spawner, tools, opener, system_socket_wait(), system_waiter()},
      engine_audio};
  load_channel_take(shared, ChannelTake{"clip-1", "", "", 0.0, 0.0}, real);
  spawner.run_kept();
  EXPECT_EQ(shared->fetch_error.get(), "Lyvo took too long to send this take.");
  // Giving up ends only the loader's wait. The engine still has the fetch queued, so it reports
  // the clip as pending.
  TakeAudioPoll poll = engine_audio.poll("clip-1");
  EXPECT_TRUE(poll.pending);
  EXPECT_EQ(poll.audio, nullptr);
}

}  // namespace
}  // namespace quenlo
