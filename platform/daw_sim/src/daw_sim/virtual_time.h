#pragma once
// Worker threads on the main run loop's virtual clock. A thread that joins lives on virtual time:
// its sleeps and waits end when the run loop's clock gets there, and the run loop moves its clock
// only while every joined thread waits (or has left). So a test drives the main thread with
// run_for and the workers see exactly the virtual times their code asks for, without real waits.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "appkit/run_loop.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "platform/waiter.h"

namespace quenlo::daw_sim {

class VirtualTime final : public Clock, public Sleeper, public Waiter, public appkit::TimeGate {
 public:
  // Becomes the gate of the loop, whose clock it reads; the loop belongs to this thread.
  explicit VirtualTime(appkit::RunLoop& loop);
  ~VirtualTime() override;
  VirtualTime(const VirtualTime&) = delete;
  VirtualTime& operator=(const VirtualTime&) = delete;

  MonoTime mono_now() const override { return loop_.clock().mono_now(); }
  WallTime wall_now() const override { return loop_.clock().wall_now(); }

  // A joined thread waits on virtual time; the main thread waiting is the main thread blocked
  // (the loop's clock moves, nothing on it runs).
  void sleep_for(std::chrono::nanoseconds d) override;
  bool wait_until(MonoTime deadline, const std::function<bool()>& ready) override;
  void notify() override;

  // Starts a thread that lives on virtual time until its body returns.
  std::thread start(std::function<void()> body);
  // A spawner whose detached threads live on virtual time.
  ThreadSpawner& spawner() { return spawner_; }
  // Joined threads that have not left yet.
  size_t members() const;

  std::optional<MonoTime> settle() override;
  void moved() override;

 private:
  struct Waiting {
    MonoTime deadline;
    const std::function<bool()>* ready;
    bool member;
  };
  class Spawner final : public ThreadSpawner {
   public:
    explicit Spawner(VirtualTime& time) : time_(time) {}
    std::expected<void, std::string> spawn(const std::string& name,
                                           std::function<void()> body) override;

   private:
    VirtualTime& time_;
  };
  std::function<void()> member_body(std::function<void()> body);
  bool idle(const Waiting& w) const;

  appkit::RunLoop& loop_;
  std::thread::id main_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Waiting*> waiting_;
  size_t members_ = 0;
  Spawner spawner_{*this};
};

}  // namespace quenlo::daw_sim
