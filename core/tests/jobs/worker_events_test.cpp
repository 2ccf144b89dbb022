/*
 * Checks that events keep their order across cloned senders, that none are lost with several
 * threads sending, and that an unsent event comes back once the receiver is gone. An empty
 * optional means different things at the two ends: success from send_worker_event, nothing queued
 * from try_receive.
 */
#include "jobs/worker_events.h"

#include <gtest/gtest.h>

#include <thread>

namespace quenlo {
namespace {

TEST(WorkerEventsTest, EventsArriveInTheOrderTheyWereSent) {
  auto [tx, rx] = make_worker_event_channel();
  EXPECT_FALSE(rx.try_receive().has_value());
  EXPECT_FALSE(send_worker_event(tx, AccountError{0, "one"}).has_value());
  WorkerEventSender clone = tx;
  EXPECT_FALSE(send_worker_event(clone, SignedOut{}).has_value());
  auto first = rx.try_receive();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(std::get<AccountError>(*first).error, "one");
  EXPECT_TRUE(std::holds_alternative<SignedOut>(rx.try_receive().value()));
  EXPECT_FALSE(rx.try_receive().has_value());
}

TEST(WorkerEventsTest, ManySendersOneReceiver) {
  auto [tx, rx] = make_worker_event_channel();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([tx = tx] {
      for (int i = 0; i < 100; ++i) send_worker_event(tx, SignedOut{});
    });
  // Joining comes before counting because try_receive does not wait: a sender still running could
  // leave the tally short of 4 * 100 = 400.
  for (auto& t : threads) t.join();
  int received = 0;
  while (rx.try_receive()) ++received;
  EXPECT_EQ(received, 400);
}

TEST(WorkerEventsTest, SendGivesTheEventBackOnceTheReceiverIsGone) {
  auto [tx, rx] = make_worker_event_channel();
  { WorkerEventReceiver gone = std::move(rx); }
  auto back = send_worker_event(tx, AccountError{0, "lost"});
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(std::get<AccountError>(*back).error, "lost");
}

}  // namespace
}  // namespace quenlo
