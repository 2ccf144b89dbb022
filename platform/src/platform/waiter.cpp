#include "platform/waiter.h"

#include <condition_variable>
#include <mutex>

namespace quenlo {
namespace {

class RealWaiter final : public Waiter {
 public:
  bool wait_until(MonoTime deadline, const std::function<bool()>& ready) override {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, ready);
  }
  void notify() override {
    { std::lock_guard lock(mutex_); }  // a waiter between its test and its sleep sees the change
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace

Waiter& system_waiter() {
  static auto* waiter = new RealWaiter();
  return *waiter;
}

}  // namespace quenlo
