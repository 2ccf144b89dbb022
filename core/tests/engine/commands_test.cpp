// The editor's command words: what each changes at once, which thread it starts, and that the
// web pages open off the engine lock.
#include "engine/commands.h"

#include <gtest/gtest.h>

#include "engine/settings.h"
#include "engine_fixture.h"
#include "recording_spawner.h"
#include "recording_tool_runner.h"

namespace quenlo {
namespace {
using namespace test;
using namespace std::chrono_literals;

class CommandTest : public ::testing::Test {
 protected:
  // with_opener runs while the fixture is still being built, which works because `world` and
  // `opener` are declared before `engine` and so already exist.
  CommandTest() : engine(with_opener(world.deps)) {}

  // The world's seams with the real opener, which runs its tool through the world's runner.
  EngineDeps with_opener(const EngineDeps& deps) {
    // Fields not named here get their defaults instead of the world's values, so a dependency that
    // a test sets up in EngineWorld must also be passed on here.
    EngineDeps d{.seams = Seams{world.clock, world.sleeper, world.env, world.spawner, world.tools,
                                opener, system_socket_wait(), system_waiter()},
                 .service = deps.service,
                 .store = deps.store,
                 .installs = deps.installs,
                 .read_export = deps.read_export};
    d.service.web_base = "https://lyvo.example";
    return d;
  }
  // Returns how far the command moved change_count. It is 1 for most words; "upload" gives 2 here
  // because the Prepare start adds a change of its own.
  uint64_t run(std::string_view command) {
    uint64_t before = engine.change_count;
    run_command(engine, command);
    return engine.change_count - before;
  }

  // Members are destroyed in reverse order, so the engine goes before the opener and the world it
  // refers to. Keep it last.
  EngineWorld world;
  RecordingToolRunner& tools = world.tools;
  ToolOpener opener{tools};
  Engine engine;
};

TEST_F(CommandTest, WebPagesOpenThroughTheOpenerOnAThreadOfTheirOwn) {
  EXPECT_EQ(run("terms"), 1u);
  EXPECT_EQ(run("open_plans"), 1u);
  // Nothing ran while the caller held the engine lock; the kept bodies run the tool.
  EXPECT_TRUE(tools.runs().empty());
  EXPECT_EQ(world.threads_started(), 2u);
  tools.answer(ToolResult{1, 0, false, {}, "no such application"});  // failures are dropped
  EXPECT_EQ(world.spawner.run_kept(), 2u);

  auto runs = tools.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].path, "/usr/bin/open");
  // By convention "--" ends a tool's options, so the address after it cannot be taken for one.
  EXPECT_EQ(runs[0].args,
            (std::vector<std::string>{"--", "https://lyvo.example/terms-of-service"}));
  EXPECT_EQ(runs[1].args, (std::vector<std::string>{
                              "--", "https://lyvo.example/pricing?utm_source=lyvo-quenlo"}));
  EXPECT_EQ(runs[1].stdin_text, "");
}

TEST_F(CommandTest, SignInStartsOneSignInAtATime) {
  engine.sign_in_error = "old failure";
  EXPECT_EQ(run("sign_in"), 1u);
  ASSERT_TRUE(engine.sign_in_state.has_value());
  EXPECT_EQ(engine.sign_in_state->progress, "Opening browser\u2026");
  EXPECT_FALSE(engine.sign_in_state->cancel->load());
  EXPECT_FALSE(engine.sign_in_error.has_value());
  EXPECT_EQ(world.threads_started(), 1u);

  // The second request must keep the very same flag: with a new one, cancelling would no longer
  // reach the sign-in already running.
  CancelFlag first = engine.sign_in_state->cancel;
  EXPECT_EQ(run("sign_in"), 1u);
  EXPECT_EQ(world.threads_started(), 1u);
  EXPECT_EQ(engine.sign_in_state->cancel, first);
}

// The state has to be removed again when the thread is refused. Left in place, it would look like
// a running sign-in and every later "sign_in" would do nothing.
TEST_F(CommandTest, SignInThatCannotStartIsTakenBack) {
  world.spawner.set_mode(RecordingSpawner::Mode::Refuse);
  EXPECT_EQ(run("sign_in"), 1u);
  EXPECT_FALSE(engine.sign_in_state.has_value());
  ASSERT_TRUE(engine.sign_in_error.has_value());
  EXPECT_TRUE(engine.sign_in_error->starts_with("Couldn't start the sign-in: "))
      << *engine.sign_in_error;
}

TEST_F(CommandTest, CancelSignInSetsTheFlagAndEndsTheState) {
  EXPECT_EQ(run("cancel_sign_in"), 1u);  // none running: only the count
  run("sign_in");
  // Cancelling clears sign_in_state, so the flag is copied first. The copy shares its value with
  // the worker's, which is how a running sign-in learns that it was cancelled.
  CancelFlag flag = engine.sign_in_state->cancel;
  EXPECT_EQ(run("cancel_sign_in"), 1u);
  EXPECT_TRUE(flag->load());
  EXPECT_FALSE(engine.sign_in_state.has_value());
}

TEST_F(CommandTest, SignOutForgetsTheStoredAndTheCurrentSession) {
  Session s = session_for("u1");
  save_session(s, api_context(engine.deps));
  // A leftover of an unfinished save could still hold session data, so signing out must remove it
  // along with the real file.
  write_bytes(world.data() / ".session.tmp", "half");
  replace_session(*engine.session, s);
  engine.credits = 120;
  // Empties the queue of whatever the setup put there, so the last check sees only events that
  // sign_out itself would send.
  size_t events_before = 0;
  while (engine.event_rx.try_receive()) ++events_before;

  EXPECT_EQ(run("sign_out"), 1u);
  EXPECT_FALSE(session_snapshot(engine).has_value());
  EXPECT_FALSE(engine.credits.has_value());
  EXPECT_FALSE(std::filesystem::exists(world.data() / ".session"));
  EXPECT_FALSE(std::filesystem::exists(world.data() / ".session.tmp"));
  EXPECT_FALSE(engine.event_rx.try_receive().has_value());
}

// No kept thread is run before the load, so the file must have been written by the command itself.
TEST_F(CommandTest, AgreeTermsIsSavedAtOnce) {
  EXPECT_EQ(run("agree_terms"), 1u);
  EXPECT_TRUE(engine.settings.accepted_upload_terms);
  Settings saved = load_settings_from(world.data());
  EXPECT_TRUE(saved.accepted_upload_terms);
}

// Values left from an earlier export are cleared, and the time asked for is the clock less 2000
// ms: 1,700,000,000,500 becomes 1,699,999,998,500.
TEST_F(CommandTest, ExportStartsTheWaitTwoSecondsInThePast) {
  engine.export_wait.export_mb = 3.5;
  engine.export_wait.last_export_size = 77;
  engine.prepare_error = "old";
  engine.auto_prepare_stop = "old";
  engine.export_requested = true;
  world.clock.set_wall(WallTime(std::chrono::milliseconds(1'700'000'000'500)));

  EXPECT_EQ(run("export"), 1u);
  EXPECT_TRUE(engine.export_wait.waiting);
  EXPECT_EQ(engine.export_wait.export_asked_at_ms, 1'699'999'998'500);
  EXPECT_FALSE(engine.export_wait.export_mb.has_value());
  EXPECT_FALSE(engine.export_wait.last_export_size.has_value());
  EXPECT_FALSE(engine.prepare_error.has_value());
  EXPECT_FALSE(engine.auto_prepare_stop.has_value());
  EXPECT_FALSE(engine.export_requested);
}

// One hour before the epoch is -3,600,000 ms, yet the result is -2000: the time is raised to 0
// before the two seconds are taken off.
TEST_F(CommandTest, ExportWithTheClockBeforeTheEpoch) {
  world.clock.set_wall(WallTime(-std::chrono::hours(1)));
  run("export");
  EXPECT_EQ(engine.export_wait.export_asked_at_ms, -2000);
}

TEST_F(CommandTest, CancelUploadStopsTheRunningPrepare) {
  CancelFlag flag = new_cancel_flag();
  engine.prepare = PrepareState{"Uploading\u2026", flag, 0.5f};
  // With automatic Prepare off there is nothing to hold back, so auto_prepare_stop must stay
  // empty; the next test covers the other case.
  engine.settings.auto_prepare = false;
  EXPECT_EQ(run("cancel_upload"), 1u);
  EXPECT_TRUE(flag->load());
  EXPECT_FALSE(engine.prepare.has_value());
  EXPECT_FALSE(engine.auto_prepare_stop.has_value());
}

// The stop text is set even though no Prepare is running, so the cancel also holds back the
// automatic one.
TEST_F(CommandTest, CancelUploadWithAutomaticPrepareOnTellsItToStop) {
  engine.settings.auto_prepare = true;
  EXPECT_EQ(run("cancel_upload"), 1u);  // no Prepare runs
  EXPECT_FALSE(engine.prepare.has_value());
  EXPECT_EQ(engine.auto_prepare_stop, "Prepare was cancelled.");
}

TEST_F(CommandTest, UploadHandsOverToThePrepareStart) {
  // A saved project without an export: the Prepare start asks for the export first.
  engine.project_path = (world.tmp / "p" / "Song.cpr").string();
  EXPECT_EQ(run("upload"), 2u);  // the command and the status line the Prepare start sets
  EXPECT_FALSE(engine.prepare.has_value());
  ASSERT_TRUE(engine.status.has_value());
  EXPECT_EQ(engine.status->text, "Export the project first (Prepare project).");
}

// Words match exactly: another letter case, a trailing space or a hyphen for the underscore makes
// a word unknown. It has no effect then, but still counts as one change.
TEST_F(CommandTest, OtherWordsOnlyCountAsAChange) {
  for (std::string_view word : {"Sign_in", "SIGN_OUT", "terms ", "", "open-plans", "cancel"}) {
    EXPECT_EQ(run(word), 1u) << word;
  }
  EXPECT_FALSE(engine.sign_in_state.has_value());
  EXPECT_EQ(world.threads_started(), 0u);
  EXPECT_FALSE(engine.export_wait.waiting);
  EXPECT_FALSE(engine.settings.accepted_upload_terms);
  EXPECT_TRUE(tools.runs().empty());
}

}  // namespace
}  // namespace quenlo
