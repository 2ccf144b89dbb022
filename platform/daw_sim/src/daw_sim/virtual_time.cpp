#include "daw_sim/virtual_time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace quenlo::daw_sim {
namespace {

// A joined thread that neither waits nor ends for this long (real time) is a fault in the test.
constexpr std::chrono::seconds kStuckThread{30};

// Set on the threads that joined; only their waits let the loop's clock move.
thread_local bool t_member = false;

}  // namespace

VirtualTime::VirtualTime(appkit::RunLoop& loop) : loop_(loop), main_(std::this_thread::get_id()) {
  loop_.set_time_gate(this);
}

VirtualTime::~VirtualTime() {
  loop_.set_time_gate(nullptr);
  // A thread that left touches the lock last (it notifies under it); taking it here waits until
  // that thread is done with it, so neither the lock nor the condition dies under it.
  std::lock_guard lock(mutex_);
}

void VirtualTime::sleep_for(std::chrono::nanoseconds d) {
  wait_until(mono_now() + d, [] { return false; });
}

bool VirtualTime::idle(const Waiting& w) const {
  return !(*w.ready)() && mono_now() < w.deadline;
}

bool VirtualTime::wait_until(MonoTime deadline, const std::function<bool()>& ready) {
  if (std::this_thread::get_id() == main_) {
    if (!ready() && mono_now() < deadline) loop_.block_for(deadline - mono_now());
    return ready();
  }
  std::unique_lock lock(mutex_);
  Waiting w{deadline, &ready, t_member};
  waiting_.push_back(&w);
  changed_.notify_all();
  changed_.wait(lock, [&] { return ready() || mono_now() >= deadline; });
  std::erase(waiting_, &w);
  changed_.notify_all();
  return ready();
}

void VirtualTime::notify() {
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

std::optional<MonoTime> VirtualTime::settle() {
  std::unique_lock lock(mutex_);
  auto give_up = std::chrono::steady_clock::now() + kStuckThread;
  for (;;) {
    size_t idle_count = 0;
    std::optional<MonoTime> earliest;
    for (const Waiting* w : waiting_) {
      if (!w->member || !idle(*w)) continue;
      ++idle_count;
      if (!earliest || w->deadline < *earliest) earliest = w->deadline;
    }
    if (idle_count >= members_) return earliest;
    // A flag set without notify is seen at the next look, a millisecond later at most.
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::milliseconds(1));
    if (std::chrono::steady_clock::now() > give_up) {
      std::fprintf(stderr, "virtual time: a thread neither waits nor ends\n");
      std::abort();
    }
  }
}

void VirtualTime::moved() {
  notify();
}

size_t VirtualTime::members() const {
  std::lock_guard lock(mutex_);
  return members_;
}

std::function<void()> VirtualTime::member_body(std::function<void()> body) {
  {
    std::lock_guard lock(mutex_);
    ++members_;  // counted before the thread exists, so the loop never runs ahead of it
  }
  return [this, body = std::move(body)] {
    struct Leave {
      VirtualTime& time;
      ~Leave() {
        // Notified under the lock: once the count is down the owner may end, and the condition
        // must not be touched after the lock is given up.
        std::lock_guard lock(time.mutex_);
        --time.members_;
        time.changed_.notify_all();
      }
    } leave{*this};
    t_member = true;
    body();
  };
}

std::thread VirtualTime::start(std::function<void()> body) {
  return std::thread(member_body(std::move(body)));
}

std::expected<void, std::string> VirtualTime::Spawner::spawn(const std::string& name,
                                                             std::function<void()> body) {
  auto run = time_.member_body(std::move(body));
  try {
    std::thread([name, run = std::move(run)] {
      set_current_thread_name(name);
      run();
    }).detach();
  } catch (const std::system_error& e) {
    std::lock_guard lock(time_.mutex_);
    --time_.members_;
    return std::unexpected(e.what());
  }
  return {};
}

}  // namespace quenlo::daw_sim
