/*
 * Puts two callbacks, one for a readable file descriptor and one for a timer, on the host's
 * IRunLoop. Vst3RunLoop wraps each in a reference-counted handler, registers both in start and
 * takes them back in stop. Restarting, a half-failed start and destruction go through stop too, so
 * one pair at most is registered.
 */
#include "editor/host_run_loop.h"

#include <functional>
#include <utility>

#include "vst3host/ptr.h"

namespace quenlo {
namespace {

using vst3::Linux::FileDescriptor;

class TimerHandler final : public vst3host::RefCounted<vst3::Linux::ITimerHandler> {
 public:
  explicit TimerHandler(std::function<void()> fire) : fire_(std::move(fire)) {}
  void onTimer() override {
    if (fire_) fire_();
  }
  // The host may hold a reference past unregistering; later calls do nothing.
  void forget() { fire_ = nullptr; }

 private:
  std::function<void()> fire_;
};

class EventHandler final : public vst3host::RefCounted<vst3::Linux::IEventHandler> {
 public:
  explicit EventHandler(std::function<void()> readable) : readable_(std::move(readable)) {}
  void onFDIsSet(FileDescriptor) override {
    if (readable_) readable_();
  }
  void forget() { readable_ = nullptr; }

 private:
  std::function<void()> readable_;
};

class Vst3RunLoop final : public x11::HostRunLoop {
 public:
  // The pointer takes over a reference instead of adding one, so addRef supplies the one it later
  // releases.
  explicit Vst3RunLoop(vst3::Linux::IRunLoop& loop) : loop_(&loop) { loop.addRef(); }
  ~Vst3RunLoop() override { stop(); }

  bool start(int fd, std::function<void()> on_readable, std::chrono::milliseconds period,
             std::function<void()> on_timer) override {
    stop();
    events_ = vst3host::make<EventHandler>(std::move(on_readable));
    timer_ = vst3host::make<TimerHandler>(std::move(on_timer));
    // Each result is kept apart, so when only one registration succeeds, stop undoes just that
    // one.
    events_registered_ = loop_->registerEventHandler(events_.get(), fd) == vst3::kResultOk;
    timer_registered_ = loop_->registerTimer(timer_.get(), static_cast<vst3::Linux::TimerInterval>(
                                                               period.count())) == vst3::kResultOk;
    if (events_registered_ && timer_registered_) return true;
    stop();
    return false;
  }

  void stop() override {
    // Unregistering comes first, while the handlers are still held; then their callbacks are
    // emptied and our references dropped. A second stop finds cleared flags and empty pointers and
    // does nothing.
    if (events_registered_) loop_->unregisterEventHandler(events_.get());
    if (timer_registered_) loop_->unregisterTimer(timer_.get());
    events_registered_ = timer_registered_ = false;
    if (events_) events_->forget();
    if (timer_) timer_->forget();
    events_.reset();
    timer_.reset();
  }

 private:
  vst3host::Ptr<vst3::Linux::IRunLoop> loop_;
  vst3host::Ptr<EventHandler> events_;
  vst3host::Ptr<TimerHandler> timer_;
  bool events_registered_ = false;
  bool timer_registered_ = false;
};

}  // namespace

std::unique_ptr<x11::HostRunLoop> host_run_loop(vst3::Linux::IRunLoop& loop) {
  return std::make_unique<Vst3RunLoop>(loop);
}

}  // namespace quenlo
