// A job whose work throws (memory running out while a large take is handled, say) still ends
// with exactly one result event, its failure told in the user's words, and a log line; the host
// process goes on.
#include "jobs/job_guard.h"

#include <gtest/gtest.h>

#include <functional>

#include "jobs/account_refresh.h"
#include "jobs/save_take.h"
#include "jobs/take_midi.h"
#include "service_harness.h"

namespace quenlo {
namespace {

using test::ServiceHarness;

// One job with the way to start it and the two traces it must leave. The context is passed apart
// from the harness because its clock is swapped, while session and folders stay the harness's.
struct FaultCase {
  const char* job;
  std::function<void(const WorkerEventSender&, ServiceHarness&, const ApiContext&)> run;
  std::string failure;  // the text of the one result event
  std::string log_line;
};

// The jobs report failure through different event types, so the text is taken from whichever
// arrived. Any other type gives its index, which makes a failed comparison readable.
std::string failure_of(const WorkerEvent& event) {
  if (auto* e = std::get_if<DownloadFailed>(&event)) return e->error;
  if (auto* e = std::get_if<AccountError>(&event)) return e->error;
  return "<another event: " + std::to_string(event.index()) + ">";
}

TEST(JobGuard, AJobThatFaultsStillSendsItsOneResult) {
  const FaultCase cases[] = {
      {"saving a take",
       [](const WorkerEventSender& tx, ServiceHarness& h, const ApiContext& api) {
         WavDownloadJob job{tx, "clip-1", h.dir / "Audio", "Bass", "req-1", h.shared_session()};
         save_take_to_project(job, api);
       },
       "There wasn\u2019t enough memory to save the take into your project.",
       "download: std::bad_alloc"},
      {"a take's MIDI",
       [](const WorkerEventSender& tx, ServiceHarness& h, const ApiContext& api) {
         MidiJob job;
         job.events = tx;
         job.clip_id = "clip-1";
         job.midi_folder = h.dir / "MIDI";
         job.request_id = "req-1";
         job.session = h.shared_session();
         save_take_midi(job, api);
       },
       "There wasn\u2019t enough memory to write the take\u2019s MIDI.", "midi: std::bad_alloc"},
      {"the account refresh",
       [](const WorkerEventSender& tx, ServiceHarness& h, const ApiContext& api) {
         refresh_account(tx, h.shared_session(), api);
       },
       "There wasn\u2019t enough memory to load your account.", "account: std::bad_alloc"},
  };
  for (const FaultCase& c : cases) {
    // A new harness and channel for each case, so one job's event or log line cannot satisfy the
    // check of the next.
    ServiceHarness h;
    // The fault enters through the clock: the job meets std::bad_alloc in the middle of its work
    // without memory really running out.
    test::OutOfMemoryClock failing;
    const Seams& real = h.ctx.seams;
    // Only the clock is replaced. The rest is the harness's own, so a request sent despite the
    // fault would still be recorded by the fake.
    const ApiContext api{Seams{failing, real.sleeper, real.env, real.spawner, real.tools,
                               real.opener, real.sockets, real.waiter},
                         h.ctx.config, h.ctx.store};
    auto [tx, rx] = make_worker_event_channel();
    c.run(tx, h, api);
    auto event = rx.try_receive();
    ASSERT_TRUE(event.has_value()) << c.job;
    EXPECT_EQ(failure_of(*event), c.failure) << c.job;
    // A guard that reported the fault after the job had already sent a result would show up here
    // as a second event.
    EXPECT_FALSE(rx.try_receive().has_value()) << c.job << ": exactly one event";
    auto lines = h.log_messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.log_line), lines.end()) << c.job;
    EXPECT_TRUE(h.fake.requests().empty()) << c.job;
  }
}

TEST(JobGuard, FaultTextsSpeakTheUsersWords) {
  ServiceHarness h;  // its data folder takes the log line of the failed step
  // Taking the value as auto keeps its exact type in the exception pointer, so the three calls
  // below reach three different wordings: out of memory, an exception with its what() text, and a
  // thrown value that is no std::exception.
  auto fault = [](auto e) { return std::make_exception_ptr(e); };
  EXPECT_EQ(job_fault_text("load your account", fault(std::bad_alloc())),
            "There wasn\u2019t enough memory to load your account.");
  EXPECT_EQ(job_fault_text("load your account", fault(std::runtime_error("disk gone"))),
            "Couldn\u2019t load your account: disk gone");
  EXPECT_EQ(job_fault_text("load your account", fault(42)),
            "Couldn\u2019t load your account: an unexpected error");
  // The exception comes back as the step's own error value, so a caller has one failure path for
  // thrown and returned errors.
  auto from_step = run_guarded(h.env, "test", "do it", []() -> std::expected<int, std::string> {
    throw std::runtime_error("broken");
  });
  ASSERT_FALSE(from_step.has_value());
  EXPECT_EQ(from_step.error(), "Couldn\u2019t do it: broken");
  auto fine =
      run_guarded(h.env, "test", "do it", []() -> std::expected<int, std::string> { return 3; });
  // A result passes through unchanged; value_or makes a wrong failure show as 0 instead of
  // throwing.
  EXPECT_EQ(fine.value_or(0), 3);
}

}  // namespace
}  // namespace quenlo
