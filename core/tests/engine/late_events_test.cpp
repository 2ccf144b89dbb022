// Events of a job that is no longer current: a cancelled sign-in or Prepare run, or an account
// refresh of a sign-in that has ended. They arrive after their successor started and must leave
// it exactly as it was.
#include <gtest/gtest.h>

#include "api/session_store.h"
#include "engine/commands.h"
#include "engine/engine_step.h"
#include "engine/session_digest.h"
#include "engine_fixture.h"

namespace quenlo {
namespace {
using namespace test;

class LateEvents : public ::testing::Test {
 protected:
  LateEvents() : engine(world.deps) {}

  void step(WorkerEvent event) {
    EXPECT_FALSE(send_worker_event(engine.event_tx, std::move(event)));
    engine_step(engine, std::nullopt);
  }
  uint64_t generation() const { return session_generation(*engine.session); }
  std::string status() const { return engine.status ? engine.status->text : "<none>"; }

  EngineWorld world;
  Engine engine;
};

// Cancel, then Sign in again at once: whatever the first sign-in still reports belongs to it.
TEST_F(LateEvents, ACancelledSignInCannotEndTheNextOne) {
  const std::string port_text =
      "Another app is using the sign-in port 18923. Quit the original Lyvo Quenlo and try again.";
  const std::vector<std::pair<const char*, std::function<WorkerEvent(JobId)>>> late = {
      {"progress",
       [](JobId j) {
         return SignInProgress{j, "Finishing up\u2026"};
       }},
      {"cancelled",
       [](JobId j) {
         return SignInFailed{j, "Sign-in was cancelled."};
       }},
      {"port error",
       [&](JobId j) {
         return SignInFailed{j, port_text};
       }},
      {"signed in",
       [](JobId j) {
         return SignedIn{j, session_for("late")};
       }},
  };
  for (const auto& [name, event] : late) {
    run_command(engine, "sign_in");
    const JobId cancelled = engine.sign_in_state->job;
    run_command(engine, "cancel_sign_in");
    run_command(engine, "sign_in");
    ASSERT_TRUE(engine.sign_in_state) << name;
    const SignInState fresh = *engine.sign_in_state;
    ASSERT_NE(fresh.job, cancelled) << name;

    step(event(cancelled));
    ASSERT_TRUE(engine.sign_in_state) << name;
    EXPECT_EQ(engine.sign_in_state->job, fresh.job) << name;
    EXPECT_EQ(engine.sign_in_state->progress, "Opening browser\u2026") << name;
    EXPECT_EQ(engine.sign_in_state->cancel, fresh.cancel) << name;
    EXPECT_FALSE(fresh.cancel->load()) << name << ": the new sign-in can still be cancelled";
    EXPECT_FALSE(engine.sign_in_error) << name;
    EXPECT_FALSE(session_snapshot(engine)) << name;
    EXPECT_FALSE(load_stored_session(api_context(engine.deps))) << name;

    // The new sign-in's own events still count.
    step(SignInProgress{fresh.job, "Waiting for sign-in in your browser\u2026"});
    EXPECT_EQ(engine.sign_in_state->progress, "Waiting for sign-in in your browser\u2026");
    run_command(engine, "cancel_sign_in");
    EXPECT_TRUE(fresh.cancel->load()) << name;
  }
}

TEST_F(LateEvents, ACancelledPrepareCannotEndTheNextOne) {
  const std::vector<std::pair<const char*, std::function<WorkerEvent(JobId)>>> late = {
      {"progress",
       [](JobId j) {
         return PrepareProgress{j, "Uploading\u2026", 0.9f};
       }},
      {"failed",
       [](JobId j) {
         return PrepareFailed{j, "Cancelled"};
       }},
      {"done",
       [](JobId j) {
         return PrepareDone{j, LinkedProject{}};
       }},
  };
  for (const auto& [name, event] : late) {
    const JobId cancelled = new_job_id();
    const JobId current = new_job_id();
    engine.prepare =
        PrepareState{"Reading your Cubase project\u2026", new_cancel_flag(), 0.02f, current};
    engine.links.clear();
    step(event(cancelled));
    ASSERT_TRUE(engine.prepare) << name;
    EXPECT_EQ(engine.prepare->job, current) << name;
    EXPECT_EQ(engine.prepare->status_text, "Reading your Cubase project\u2026") << name;
    EXPECT_EQ(engine.prepare->progress, 0.02f) << name;
    EXPECT_TRUE(engine.links.empty()) << name;
    EXPECT_FALSE(engine.prepare_error) << name;
  }
}

// An account refresh of a sign-in that was signed out since, and replaced by a new one, reports
// 401 or old figures: the new sign-in keeps its session, its credits and its stored copy.
TEST_F(LateEvents, AnEndedSignInsRefreshLeavesTheNewSignInAlone) {
  replace_session(*engine.session, session_for("ada", "ada-token"));
  const uint64_t ended = generation();
  run_command(engine, "sign_out");
  const JobId job = new_job_id();
  engine.sign_in_state = SignInState{new_cancel_flag(), "Finishing up\u2026", job};
  step(SignedIn{job, session_for("bob", "bob-token")});
  engine.credits = 40;
  engine.status.reset();

  AccountInfo stale;
  stale.credits = 7;
  for (WorkerEvent event : std::vector<WorkerEvent>{SignedOut{ended}, AccountLoaded{ended, stale},
                                                    AccountError{ended, "Lyvo is busy."}}) {
    step(std::move(event));
    EXPECT_EQ(session_snapshot(engine), session_for("bob", "bob-token"));
    EXPECT_EQ(load_stored_session(api_context(engine.deps)), session_for("bob", "bob-token"));
    EXPECT_EQ(engine.credits, 40);
    EXPECT_EQ(status(), "<none>");
  }
  // Had the stale sign-out been applied, bob's stored session would never be taken up again.
  EXPECT_NE(engine.signed_out_session_digest, session_digest(session_for("bob", "bob-token")));

  // The current sign-in's own refresh still signs it out.
  step(SignedOut{generation()});
  EXPECT_FALSE(session_snapshot(engine));
  EXPECT_EQ(status(), "You\u2019re signed out of Lyvo.");
}

// Signing out by command also keeps the host snapshot from taking the same session up again,
// should its stored copy outlive the delete.
TEST_F(LateEvents, ASessionSignedOutByCommandIsNotTakenUpAgain) {
  replace_session(*engine.session, session_for("ada"));
  run_command(engine, "sign_out");
  HostSnapshot snapshot;
  snapshot.stored_session = session_for("ada");
  engine_step(engine, snapshot);
  EXPECT_FALSE(session_snapshot(engine));
  snapshot.stored_session = session_for("ada", "signed-in-again");
  engine_step(engine, snapshot);
  EXPECT_EQ(session_snapshot(engine), session_for("ada", "signed-in-again"));
}

}  // namespace
}  // namespace quenlo
