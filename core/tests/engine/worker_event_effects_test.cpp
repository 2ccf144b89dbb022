// Each worker event kind as the engine step applies it: the state it changes, the texts it
// shows and logs, what it saves and what it starts.
#include <gtest/gtest.h>

#include "api/session_store.h"
#include "engine/chats.h"
#include "engine/status.h"
#include "engine_fixture.h"

namespace quenlo {
namespace {
using namespace test;

// Starts from a history of two requests: r1 with take c1, which has no WAV, and take c2, which has
// one, and r2 without takes. Events go through the engine's own channel and one step applies them,
// so the number of threads a step starts shows whether it saved the history or refreshed the
// account.
class EventTest : public ::testing::Test {
 protected:
  EventTest() : engine(world.deps) {
    engine.chats.chats = {
        chat({request("r1", {take("c1"), take("c2", kReady, "/p/Audio/c2.wav")}), request("r2")})};
  }

  // Sends the events and runs one step; returns how many threads the step started.
  size_t step(std::vector<WorkerEvent> events) {
    // Read before the step, so that threads started by the test's own setup are not counted.
    size_t before = world.threads_started();
    for (auto& ev : events) EXPECT_FALSE(send_worker_event(engine.event_tx, std::move(ev)));
    engine_step(engine, std::nullopt);
    return world.threads_started() - before;
  }
  size_t step(WorkerEvent ev) {
    std::vector<WorkerEvent> events;
    // push_back moves the event in; a braced list would copy it.
    events.push_back(std::move(ev));
    return step(std::move(events));
  }

  // Looks the take up anew at each call, so a test can use it on both sides of a step that changes
  // the list of takes.
  Take& t(const char* request_id, const char* clip_id) {
    Take* found = find_take(engine, request_id, clip_id);
    EXPECT_NE(found, nullptr);
    return *found;
  }
  // The marker tells a missing status line from one with empty text.
  std::string status() const { return engine.status ? engine.status->text : "<none>"; }
  bool logged(const std::string& message) const {
    auto messages = world.log_messages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
  }
  // Starts a sign-in as the command does; returns its id.
  JobId sign_in_running(std::string progress = "Opening browser\u2026") {
    // A progress event is applied only if it carries the id of the running job, so the tests must
    // send the id returned here.
    JobId job = new_job_id();
    engine.sign_in_state = SignInState{new_cancel_flag(), std::move(progress), job};
    return job;
  }
  JobId prepare_running(std::string text = "", float progress = 0.5f) {
    JobId job = new_job_id();
    engine.prepare = PrepareState{std::move(text), new_cancel_flag(), progress, job};
    return job;
  }
  // Read when the event is built, because a test may have replaced the session before that.
  uint64_t generation() const { return session_generation(*engine.session); }

  // Must stay above the engine, which is built from world.deps; members are destroyed in reverse
  // order, so the engine also goes before the world it uses.
  EngineWorld world;
  Engine engine;
};

TEST_F(EventTest, EveryEventCountsOnce) {
  std::vector<WorkerEvent> events;
  for (int i = 0; i < 10; ++i) events.push_back(CreateStage{"r1", "stage"});
  uint64_t before = engine.change_count;
  step(std::move(events));
  // Ten events applied in one step add 10, not 1: the count goes by events, not by steps.
  EXPECT_EQ(engine.change_count, before + 10);
  EXPECT_EQ(find_request(engine, "r1")->stage, "stage");
}

TEST_F(EventTest, SignInProgress) {
  // No sign-in is running, so this id belongs to no job; the event must not create a sign-in
  // state.
  step(SignInProgress{new_job_id(), "Dropped"});
  EXPECT_FALSE(engine.sign_in_state);
  JobId job = sign_in_running();
  step(SignInProgress{job, "Waiting for the browser\u2026"});
  EXPECT_EQ(engine.sign_in_state->progress, "Waiting for the browser\u2026");
}

TEST_F(EventTest, SignedIn) {
  JobId job = sign_in_running();
  // This copy makes the test a second owner of the flag, so a count of 1 afterwards means that the
  // engine has released its own.
  CancelFlag flag = engine.sign_in_state->cancel;
  engine.sign_in_error = "old";
  EXPECT_EQ(step(SignedIn{job, session_for("ada")}), 1u);  // the account refresh
  EXPECT_EQ(session_snapshot(engine), session_for("ada"));
  EXPECT_FALSE(engine.sign_in_state);
  EXPECT_EQ(flag.use_count(), 1);  // the engine let go of the cancel flag
  EXPECT_FALSE(engine.sign_in_error);
  EXPECT_TRUE(logged("plugin signed in as ada"));
  // The session is written to the store as well as put into the engine, so it can be loaded again
  // from there.
  EXPECT_EQ(load_stored_session(api_context(world.deps)), session_for("ada"));
}

TEST_F(EventTest, SignInFailed) {
  struct Case {
    const char* error;
    std::optional<std::string> kept;
  };
  // A cancelled sign-in is no error to show, so the earlier one stays. It is recognised by its
  // exact text: the third case lacks the full stop and is therefore shown like any other error.
  const Case cases[] = {{"Sign-in was cancelled.", "earlier"},
                        {"Lyvo didn\u2019t answer.", "Lyvo didn\u2019t answer."},
                        {"Sign-in was cancelled", "Sign-in was cancelled"}};
  for (const Case& c : cases) {
    JobId job = sign_in_running();
    engine.sign_in_error = "earlier";
    step(SignInFailed{job, c.error});
    EXPECT_FALSE(engine.sign_in_state) << c.error;
    EXPECT_EQ(engine.sign_in_error, c.kept) << c.error;
  }
}

TEST_F(EventTest, AccountLoaded) {
  engine.has_studio_access = true;
  engine.credits = 5;
  AccountInfo info;
  info.create_cost = 10;
  info.models = {ModelInfo{"m1", "Model one", 10}};
  step(AccountLoaded{generation(), info});
  // Credits missing from the event clear the old 5, since the balance is then unknown. Studio
  // access below is treated the other way round.
  EXPECT_EQ(engine.credits, std::nullopt);
  EXPECT_EQ(engine.create_cost, 10);
  EXPECT_EQ(engine.models, info.models);
  EXPECT_EQ(engine.has_studio_access, true);  // none in the event keeps the old value
  info.has_studio_access = false;
  info.credits = 40;
  info.models.clear();
  step(AccountLoaded{generation(), info});
  EXPECT_EQ(engine.has_studio_access, false);
  EXPECT_EQ(engine.credits, 40);
  // An empty list replaces the old models; it does not count as missing.
  EXPECT_TRUE(engine.models.empty());
}

TEST_F(EventTest, SignedOut) {
  // The session goes into both the store and the engine, so that the checks below can tell the two
  // apart.
  save_session(session_for("ada"), api_context(world.deps));
  replace_session(*engine.session, session_for("ada"));
  step(SignedOut{generation()});
  EXPECT_FALSE(session_snapshot(engine));
  EXPECT_EQ(status(), "You\u2019re signed out of Lyvo.");
  EXPECT_TRUE(logged("You\u2019re signed out of Lyvo."));
  // The stored session is not touched.
  EXPECT_EQ(load_stored_session(api_context(world.deps)), session_for("ada"));
}

TEST_F(EventTest, PrepareProgress) {
  // Progress for a job that is not running is dropped and starts no prepare state.
  step(PrepareProgress{new_job_id(), "Uploading your project\u2026", 0.4f});
  EXPECT_FALSE(engine.prepare);
  JobId job = prepare_running("Reading your Cubase project\u2026", 0.02f);
  step(PrepareProgress{job, "Uploading your project\u2026", 0.4f});
  EXPECT_EQ(engine.prepare->status_text, "Uploading your project\u2026");
  EXPECT_EQ(engine.prepare->progress, 0.4f);
}

LinkedProject link(const char* cpr, const char* owner, const char* id) {
  LinkedProject p;
  p.cpr_path = cpr;
  p.owner_key = owner;
  p.link_id = id;
  return p;
}

TEST_F(EventTest, PrepareDone) {
  // A link is identified by project path and owner together. The first entry shares both with the
  // finished one and is replaced; the second has another path and the third another owner, so they
  // stay. The new link goes to the end, not into the old one's place.
  engine.links = {link("/p/Song.cpr", "oauth:u1", "old"), link("/p/Other.cpr", "oauth:u1", "b"),
                  link("/p/Song.cpr", "oauth:u2", "c")};
  JobId job = prepare_running("", 0.9f);
  engine.prepare_error = "e";
  engine.auto_prepare_stop = "s";
  step(PrepareDone{job, link("/p/Song.cpr", "oauth:u1", "new")});
  EXPECT_FALSE(engine.prepare);
  EXPECT_FALSE(engine.prepare_error);
  EXPECT_FALSE(engine.auto_prepare_stop);
  std::vector<LinkedProject> want = {link("/p/Other.cpr", "oauth:u1", "b"),
                                     link("/p/Song.cpr", "oauth:u2", "c"),
                                     link("/p/Song.cpr", "oauth:u1", "new")};
  EXPECT_EQ(engine.links, want);
  // The links are already on disk when the step returns; unlike the history, they need no kept
  // thread to run first.
  EXPECT_EQ(load_links_from(world.data()), want);
  EXPECT_EQ(status(), "Your project is ready in Lyvo.");
}

TEST_F(EventTest, PrepareFailed) {
  struct Case {
    bool auto_prepare;
    const char* error;
    std::optional<std::string> prepare_error;
    std::optional<std::string> stop;
  };
  // Cancelling leaves the earlier error alone, while a real failure replaces it. Independently of
  // that, a reason to stop is recorded only while automatic prepare is on, and for a cancel it is
  // a sentence of its own rather than the raw "Cancelled".
  const Case cases[] = {
      {false, "Cancelled", "earlier", std::nullopt},
      {true, "Cancelled", "earlier", "Prepare was cancelled."},
      {false, "Upload failed.", "Upload failed.", std::nullopt},
      {true, "Upload failed.", "Upload failed.", "Upload failed."},
  };
  for (const Case& c : cases) {
    engine.settings.auto_prepare = c.auto_prepare;
    JobId job = prepare_running();
    engine.prepare_error = "earlier";
    // The cases share one engine, so what an earlier case left behind is cleared before each
    // event.
    engine.auto_prepare_stop.reset();
    engine.status.reset();
    step(PrepareFailed{job, c.error});
    EXPECT_FALSE(engine.prepare) << c.error;
    EXPECT_EQ(engine.prepare_error, c.prepare_error) << c.error;
    EXPECT_EQ(engine.auto_prepare_stop, c.stop) << c.error;
    EXPECT_FALSE(engine.status) << "no status line";
  }
}

TEST_F(EventTest, CreateStage) {
  EXPECT_EQ(step(CreateStage{"r1", "Rendering the context\u2026"}), 0u);  // not saved
  EXPECT_EQ(find_request(engine, "r1")->stage, "Rendering the context\u2026");
  // A request that no longer exists must be passed over without making the step fail.
  step(CreateStage{"missing", "x"});
}

TEST_F(EventTest, TakesStarted) {
  // The reference stays valid over the steps below, because they add takes inside this request and
  // no requests to the chat.
  Request& r = *find_request(engine, "r2");
  EXPECT_EQ(step(TakesStarted{"r2", {"a", "b"}}), 1u);
  EXPECT_EQ(step(TakesStarted{"r2", {"c", "d"}}), 1u);
  ASSERT_EQ(r.takes.size(), 4u);
  // Numbers run on across the whole request, while the batch goes up by one with each event: a and
  // b get 1 and 2 in batch 0, c and d get 3 and 4 in batch 1.
  const uint32_t numbers[] = {1, 2, 3, 4}, batches[] = {0, 0, 1, 1};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r.takes[i].number, numbers[i]);
    EXPECT_EQ(r.takes[i].batch, batches[i]);
    EXPECT_EQ(r.takes[i].status, kPending);
    EXPECT_EQ(r.takes[i].gain_db, 0.0f);
  }
  // The number in the name is the one within the request: c is the first of its batch but the
  // third take.
  EXPECT_EQ(r.takes[2].name, "Backing Vocals \u2014 airy pop \u00B7 Take 3");
  EXPECT_EQ(step(TakesStarted{"r2", {}}), 1u);  // nothing added, still saved
  EXPECT_EQ(r.takes.size(), 4u);
  // The history is saved even though the request is unknown and nothing in it changed.
  EXPECT_EQ(step(TakesStarted{"nope", {"x"}}), 1u);
  // The newest history reaches the file.
  world.spawner.run_kept();
  EXPECT_EQ(load_chats_from(world.data()).chats, engine.chats.chats);
}

TEST_F(EventTest, TakeReady) {
  // A take that had failed becomes Ready when its audio arrives after all.
  t("r1", "c1").status = TakeStatus::failed("old");
  engine.take_audio_queue = {"x", "c1"};
  // Nobody is signed in here, so no audio fetch starts: the one thread is the save, and the queue
  // can still be looked at below.
  EXPECT_EQ(step(TakeReady{"r1", "c1", "", {0.5f}}), 1u);
  EXPECT_EQ(t("r1", "c1").status, kReady);
  EXPECT_EQ(t("r1", "c1").wav_path, "");
  EXPECT_EQ(t("r1", "c1").peaks, std::vector<float>{0.5f});
  EXPECT_EQ(engine.take_audio_queue, (std::deque<std::string>{"c1", "x"}));  // moved to the front
  // A lone FF byte is not valid UTF-8. It is stored as the replacement character U+FFFD, whose
  // bytes are EF BF BD, so the history holds valid text; the stored path then no longer spells the
  // name on disk exactly.
  step(TakeReady{"r1", "c2", "/p/Audio/\xFFz.wav", {}});
  EXPECT_EQ(t("r1", "c2").wav_path, "/p/Audio/\xEF\xBF\xBDz.wav");
  EXPECT_EQ(step(TakeReady{"r9", "c9", "/x.wav", {}}), 1u);  // saved though not found
}

TEST_F(EventTest, TakeFailed) {
  EXPECT_EQ(step(TakeFailed{"r1", "c1", "Lyvo couldn\u2019t make this take."}), 1u);
  EXPECT_EQ(t("r1", "c1").status, TakeStatus::failed("Lyvo couldn\u2019t make this take."));
  // A clip that the request does not have is passed over, and the history is saved all the same.
  EXPECT_EQ(step(TakeFailed{"r1", "zz", "x"}), 1u);
}

TEST_F(EventTest, CreateFinished) {
  Request& r = *find_request(engine, "r1");
  r.stage = "Thinking\u2026";
  // Set beforehand to show that a finish without an error leaves an error already there in place.
  r.error = "kept";
  CancelFlag flag = new_cancel_flag();
  engine.running_runs["r1"] = flag;
  EXPECT_EQ(step(CreateFinished{"r1", std::nullopt}), 2u);  // save and account refresh
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.stage, "");
  EXPECT_EQ(r.error, "kept");
  EXPECT_FALSE(engine.running_runs.contains("r1"));
  EXPECT_EQ(flag.use_count(), 1);
  step(CreateFinished{"r1", UserError{"Out of credits.", ErrorAction{"open-plans", "See plans"}}});
  EXPECT_EQ(r.error, "Out of credits.");
  EXPECT_EQ(r.error_action, (ErrorAction{"open-plans", "See plans"}));
  step(CreateFinished{"r1", UserError{"Again.", std::nullopt}});
  // The second error brings no action, so the first one's must go; otherwise "See plans" would
  // stand beside an error it does not belong to.
  EXPECT_EQ(r.error_action, std::nullopt);
  // Both threads start even if the request is gone, since the account refresh does not depend on
  // it.
  EXPECT_EQ(step(CreateFinished{"gone", std::nullopt}), 2u);
}

TEST_F(EventTest, InsertFinished) {
  engine.insert_running = true;
  t("r1", "c2").status = kAdding;
  EXPECT_EQ(step(InsertFinished{"r1", "c2", std::nullopt}), 1u);
  EXPECT_FALSE(engine.insert_running);
  EXPECT_EQ(t("r1", "c2").status, kAdded);
  EXPECT_EQ(status(), "Take added to your project at the cycle start.");

  // Only this text sets accessibility_missing; the other failure below shows the same ending in
  // the status line but leaves the flag alone.
  const std::string denied =
      "Allow Cubase in System Settings \u203A Accessibility, so takes can go on new tracks.";
  const char* other =
      "Cubase isn\u2019t open. Open your project in Cubase, then press Insert again.";
  engine.insert_running = true;
  t("r1", "c2").status = kAdding;
  EXPECT_EQ(step(InsertFinished{"r1", "c2", other}), 1u);
  // After a failed insert the take is Ready again, not Adding, so it can be inserted once more.
  EXPECT_EQ(t("r1", "c2").status, kReady);
  EXPECT_FALSE(engine.accessibility_missing);
  EXPECT_EQ(status(), std::string(other) + " For now it plays in this channel.");
  step(InsertFinished{"r1", "c2", denied});
  EXPECT_TRUE(engine.accessibility_missing);
  EXPECT_EQ(status(), denied + " For now it plays in this channel.");
  EXPECT_TRUE(logged(denied + " For now it plays in this channel."));
  // Each failure adds an entry, even for the same take, so the two failures give two equal ones.
  // The origin is empty because no running insert had named a window.
  EXPECT_EQ(engine.manual_imports, (std::vector<ManualImport>{{"r1", "c2", ""}, {"r1", "c2", ""}}));
}

TEST_F(EventTest, AFailedInsertBelongsToTheWindowOfItsJob) {
  engine.insert_running = true;
  engine.running_insert_origin = "4242-a";
  step(InsertFinished{"r1", "c2", "Cubase isn’t open."});
  EXPECT_EQ(engine.manual_imports, (std::vector<ManualImport>{{"r1", "c2", "4242-a"}}));
  // Cleared with the job, so that the next insert cannot inherit this window.
  EXPECT_EQ(engine.running_insert_origin, "");
  // A finished insert puts nothing into a channel.
  engine.insert_running = true;
  engine.running_insert_origin = "4242-b";
  step(InsertFinished{"r1", "c2", std::nullopt});
  // Still the one entry from the failure above.
  EXPECT_EQ(engine.manual_imports.size(), 1u);
}

TEST_F(EventTest, AccountError) {
  step(AccountError{generation(), "Lyvo is busy. Try again in a minute."});
  EXPECT_EQ(status(), "Lyvo is busy. Try again in a minute.");
  EXPECT_TRUE(logged("Lyvo is busy. Try again in a minute."));
}

// All four bytes have the same value, so the first one tells which load filled the cache.
TakeAudioBytes bytes(uint8_t b) {
  return std::make_shared<const std::vector<uint8_t>>(4, b);
}

TEST_F(EventTest, TakeAudioLoaded) {
  // A second chat with a take of the same clip, to show that one load fills the wave in both.
  engine.chats.chats.push_back(chat({request("r3", {take("c1")})}));
  engine.take_audio_in_flight = {"c1", "c2"};
  // The one thread is the history save, needed because the takes' waves have changed.
  EXPECT_EQ(step(TakeAudioLoaded{"c1", {0.1f, 0.2f}, bytes(1)}), 1u);
  EXPECT_FALSE(engine.take_audio_in_flight.contains("c1"));
  EXPECT_EQ((*engine.take_audio_cache.at("c1"))[0], 1);
  EXPECT_EQ(t("r1", "c1").wave, (std::vector<float>{0.1f, 0.2f}));
  EXPECT_EQ(t("r3", "c1").wave, (std::vector<float>{0.1f, 0.2f}));  // every take of the clip
  // A wave already there stays; an empty wave fills nothing and saves nothing, but caches.
  EXPECT_EQ(step(TakeAudioLoaded{"c1", {0.9f}, bytes(2)}), 0u);
  EXPECT_EQ(t("r1", "c1").wave, (std::vector<float>{0.1f, 0.2f}));
  EXPECT_EQ(step(TakeAudioLoaded{"c2", {}, bytes(3)}), 0u);
  EXPECT_TRUE(t("r1", "c2").wave.empty());
  EXPECT_EQ((*engine.take_audio_cache.at("c2"))[0], 3);
}

TEST_F(EventTest, TakeAudioLoadedKeepsSixteenClips) {
  // These ids name no take in the history; the clips are cached nevertheless, and the oldest
  // leaves when the seventeenth arrives.
  for (int i = 1; i <= 17; ++i) step(TakeAudioLoaded{"k" + std::to_string(i), {}, bytes(1)});
  EXPECT_EQ(engine.take_audio_order.size(), 16u);
  EXPECT_FALSE(engine.take_audio_cache.contains("k1"));
  EXPECT_TRUE(engine.take_audio_cache.contains("k2"));
  EXPECT_TRUE(engine.take_audio_cache.contains("k17"));
}

TEST_F(EventTest, TakeAudioFailed) {
  engine.take_audio_in_flight = {"c1"};
  EXPECT_EQ(step(TakeAudioFailed{"c1"}), 0u);
  EXPECT_TRUE(engine.take_audio_in_flight.empty());
  EXPECT_TRUE(engine.take_audio_queue.empty());  // not queued again
}

TEST_F(EventTest, WavSavedWithoutInsert) {
  // Two downloads of the same take: the key includes the kind, so the WAV's arrival must leave the
  // MIDI download marked as running.
  engine.downloads_in_flight = {{"r1", "c1", "wav"}, {"r1", "c1", "midi"}};
  EXPECT_EQ(step(WavSaved{"r1", "c1", "/p/Audio/c1.wav", -3.0f, false}), 1u);
  EXPECT_EQ(engine.downloads_in_flight, (std::set<DownloadKey>{{"r1", "c1", "midi"}}));
  EXPECT_EQ(t("r1", "c1").wav_path, "/p/Audio/c1.wav");
  // The event's level is recorded as that of the file, for a later volume change to start from.
  EXPECT_EQ(t("r1", "c1").wav_gain_db, -3.0f);
  EXPECT_EQ(t("r1", "c1").status, kReady);
  EXPECT_EQ(status(),
            "Downloaded to the project\u2019s Audio folder \u2014 drag \u2261 WAV onto a "
            "track, or use Import to this channel.");
  EXPECT_TRUE(engine.insert_queue.empty());
}

TEST_F(EventTest, WavSavedWithInsert) {
  // Differs from the wish's window on purpose: the wish wins where there is one, and this origin
  // is used only for the take without a wish.
  find_request(engine, "r1")->origin = "run-window";
  engine.pending_inserts[{"r1", "c1"}] = InsertWish{"Lead", "asking-window"};
  engine.insert_running = true;  // so the step does not start the job yet
  step(WavSaved{"r1", "c1", "/p/Audio/c1.wav", 0.0f, true});
  EXPECT_TRUE(engine.pending_inserts.empty());
  ASSERT_EQ(engine.insert_queue.size(), 1u);
  EXPECT_EQ(engine.insert_queue[0].label, "Lead");
  EXPECT_EQ(engine.insert_queue[0].origin, "asking-window");
  EXPECT_EQ(engine.insert_queue[0].wav_path, "/p/Audio/c1.wav");
  EXPECT_EQ(t("r1", "c1").status, kAdding);
  // The Downloaded text is left out here, because it would ask for a drag by hand while an insert
  // is already queued.
  EXPECT_FALSE(engine.status);
  // Without a waiting wish the instrument's display name is the label, and the take belongs to
  // the window that started the run.
  step(WavSaved{"r1", "c2", "/p/Audio/c2.wav", 0.0f, true});
  ASSERT_EQ(engine.insert_queue.size(), 2u);
  EXPECT_EQ(engine.insert_queue[1].label, "Backing Vocals");
  EXPECT_EQ(engine.insert_queue[1].origin, "run-window");
  // The saved history still says Ready: queue_insert changes memory only.
  world.spawner.run_kept();
  Chats saved = load_chats_from(world.data());
  // takes[1] is c2, which is Adding in memory at this point. The file keeps Ready, so a history
  // loaded from it does not show a take as being added when no job for it exists.
  EXPECT_EQ(saved.chats[0].requests[0].takes[1].status, kReady);
}

TEST_F(EventTest, MidiSaved) {
  engine.downloads_in_flight = {{"r1", "c1", "midi"}, {"r1", "c1", "wav"}};
  // The flag says where the notes came from: true for Lyvo's own MIDI, false for notes written
  // from the take. It selects the status text; the path is stored as given.
  EXPECT_EQ(step(MidiSaved{"r1", "c1", "/p/MIDI/c1.mid", true}), 1u);
  EXPECT_EQ(engine.downloads_in_flight, (std::set<DownloadKey>{{"r1", "c1", "wav"}}));
  EXPECT_EQ(t("r1", "c1").midi_path, "/p/MIDI/c1.mid");
  EXPECT_EQ(status(),
            "Lyvo\u2019s MIDI is in the project\u2019s MIDI folder \u2014 drag \u2261 MIDI onto a "
            "track.");
  step(MidiSaved{"r1", "c1", "/p/MIDI/c1 2.mid", false});
  EXPECT_EQ(status(),
            "Lyvo didn\u2019t give MIDI to this sign-in, so Quenlo wrote the notes from "
            "the take \u2014 drag \u2261 MIDI onto a track.");
  // No such take exists, yet the history is saved, as with a WAV or a volume.
  EXPECT_EQ(step(MidiSaved{"x", "y", "/z.mid", true}), 1u);
}

// An earlier take's file was deleted and a later take of the same label got its name: the file is
// the later take's alone, so a volume change of the earlier one must not rewrite it.
TEST_F(EventTest, ANewTakeFileIsNoLongerNamedByTheTakeThatHadTheNameBefore) {
  Take& earlier = t("r1", "c2");  // names /p/Audio/c2.wav
  earlier.midi_path = "/p/MIDI/Bass.mid";
  // r2 gets the later take; r1's list is not touched, so the reference to the earlier take stays
  // valid.
  find_request(engine, "r2")->takes = {take("c3")};
  // The same file as /p/Audio/c2.wav in another spelling: the doubled slash and the "." step name
  // no other place. Comparing the plain strings would miss that and leave two takes naming one
  // file.
  step(WavSaved{"r2", "c3", "/p//Audio/./c2.wav", 0.0f, false});
  step(MidiSaved{"r2", "c3", "/p/MIDI/Bass.mid", false});
  // The new take keeps the path as it was sent; the other spelling matters only for the
  // comparison.
  EXPECT_EQ(t("r2", "c3").wav_path, "/p//Audio/./c2.wav");
  EXPECT_EQ(t("r2", "c3").midi_path, "/p/MIDI/Bass.mid");
  EXPECT_EQ(t("r1", "c2").wav_path, "");
  EXPECT_EQ(t("r1", "c2").midi_path, "");
  world.spawner.run_kept();
  Chats saved = load_chats_from(world.data());
  // The earlier take's path is gone from the saved history too, so loading it does not bring the
  // old claim back.
  EXPECT_EQ(saved.chats[0].requests[0].takes[1].wav_path, "");
  EXPECT_EQ(saved.chats[0].requests[1].takes[0].wav_path, "/p//Audio/./c2.wav");
}

TEST_F(EventTest, DownloadFailed) {
  struct Case {
    TakeStatus before, after;
  };
  // Only Adding goes back to Ready, because only that state was waiting for the file. A take still
  // being made, or one already in the project, keeps its state.
  const Case cases[] = {{kAdding, kReady}, {kPending, kPending}, {kAdded, kAdded}};
  for (const Case& c : cases) {
    t("r1", "c1").status = c.before;
    engine.downloads_in_flight = {{"r1", "c1", "wav"}, {"r1", "c1", "midi"}, {"r1", "c2", "wav"}};
    engine.pending_inserts[{"r1", "c1"}] = InsertWish{"Lead", ""};
    EXPECT_EQ(step(DownloadFailed{"r1", "c1", "Couldn\u2019t download the take."}), 0u);
    // The event does not say which kind failed, so both of c1's downloads are cleared, while c2's
    // goes on.
    EXPECT_EQ(engine.downloads_in_flight, (std::set<DownloadKey>{{"r1", "c2", "wav"}}));
    EXPECT_TRUE(engine.pending_inserts.empty());
    EXPECT_EQ(t("r1", "c1").status, c.after);
    EXPECT_EQ(status(), "Couldn\u2019t download the take.");
  }
}

TEST_F(EventTest, VolumeChanged) {
  // A successful change is saved, so that the recorded level still matches the file after the
  // history is loaded again.
  EXPECT_EQ(step(VolumeChanged{"r1", "c2", -6.0f}), 1u);
  EXPECT_EQ(t("r1", "c2").wav_gain_db, -6.0f);
  EXPECT_EQ(step(VolumeChanged{"r1", "c2", std::unexpected(std::string("disk full"))}), 0u);
  // After a failure the old level stays on record and nothing is saved; recording another one
  // would make the next change start from a level the file does not have.
  EXPECT_EQ(t("r1", "c2").wav_gain_db, -6.0f);
  EXPECT_EQ(status(), "Couldn\u2019t change the take\u2019s volume: disk full");
  EXPECT_EQ(step(VolumeChanged{"nope", "c2", 1.0f}), 1u);
}

}  // namespace
}  // namespace quenlo
