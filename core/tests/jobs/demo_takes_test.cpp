// The demo's takes against a real (fake) service: saving one into the project and asking for its
// MIDI must end at once with a clear sentence, send nothing, and leave the user's stored sign-in
// exactly as it was. Only the demo's session is made up; the paths below it are the real ones.
#include <gtest/gtest.h>

#include "../engine/engine_fixture.h"
#include "api/demo_session.h"
#include "engine/demo.h"
#include "engine/engine_step.h"
#include "engine/take_import.h"
#include "jobs/take_midi.h"
#include "service_harness.h"

namespace quenlo {
namespace {

class DemoTakes : public ::testing::Test {
 protected:
  DemoTakes() {
    w.deps.service = h.ctx.config;  // were anything sent, the fake would record it
    engine.emplace(build_demo_engine(w.deps, ""));
    w.spawner.run_kept();  // whatever start-up began
    // Stored after start-up, so nothing took it up: the user's own sign-in, outside the demo.
    Session stored = h.session();
    stored.refresh_token = "the-users-own";
    stored_bytes = session_json(stored);
    test::write_bytes(session_file(), stored_bytes);
  }

  std::filesystem::path session_file() const { return w.data() / ".session"; }
  std::string status() const { return engine->status ? engine->status->text : "<none>"; }

  void expect_nothing_sent_and_nothing_lost() {
    EXPECT_TRUE(h.fake.requests().empty());
    EXPECT_EQ(test::read_bytes(session_file()), std::optional<std::string>(stored_bytes));
    EXPECT_EQ(session_snapshot(*engine), demo_session());
  }

  test::ServiceHarness h;
  test::EngineWorld w;
  std::optional<Engine> engine;
  std::string stored_bytes;
};

TEST_F(DemoTakes, SavingATakeIntoTheProjectSendsNothing) {
  const Take* take = find_take(*engine, "demo-r2", "demo-bass-2");
  ASSERT_NE(take, nullptr);
  ASSERT_EQ(take->wav_path, "");
  import_take_wav(*engine, "demo-r2", "demo-bass-2", InsertWish{"Bass"});
  ASSERT_EQ(w.spawner.run_kept(), 1u);  // the save job
  engine_step(*engine, std::nullopt);

  EXPECT_EQ(status(), DEMO_NOT_SENT);
  EXPECT_EQ(find_take(*engine, "demo-r2", "demo-bass-2")->status, TakeStatus(TakeStatus::Ready));
  EXPECT_TRUE(engine->downloads_in_flight.empty());
  expect_nothing_sent_and_nothing_lost();
}

// The MIDI job as the editor's MIDI action hands it over (no audio fetched: the demo fetches none).
TEST_F(DemoTakes, AskingForATakesMidiSendsNothing) {
  std::filesystem::path midi_folder = demo_project_folder(w.data()) / "MIDI";
  MidiJob job;
  job.events = engine->event_tx;
  job.clip_id = "demo-bass-2";
  job.instrument = "Bass";
  job.label = "Bass \u2014 warm funky bass \u2014 Take 2";
  job.midi_folder = midi_folder;
  job.request_id = "demo-r2";
  job.session = engine->session;
  job.tempo_bpm = 96.0;
  engine->downloads_in_flight.insert({"demo-r2", "demo-bass-2", "midi"});
  save_take_midi(job, api_context(engine->deps));
  engine_step(*engine, std::nullopt);

  EXPECT_EQ(status(), DEMO_NOT_SENT);
  EXPECT_TRUE(engine->downloads_in_flight.empty());
  EXPECT_TRUE(std::filesystem::is_empty(midi_folder));
  expect_nothing_sent_and_nothing_lost();
}

}  // namespace
}  // namespace quenlo
