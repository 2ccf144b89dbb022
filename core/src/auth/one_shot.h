#pragma once
// A channel for exactly one value between two threads. Either end may go away first: a send to a
// receiver that is gone fails quietly, and a receiver whose sender is gone without sending wakes
// with nothing.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quenlo {

namespace one_shot_detail {
template <class T>
struct State {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace one_shot_detail

template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<one_shot_detail::State<T>> state)
      : state_(std::move(state)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&&) = delete;
  OneShotSender(const OneShotSender&) = delete;
  ~OneShotSender() { close(); }

  // Hands the value over; false when the receiver is gone or a value was sent already.
  bool send(T value) {
    if (!state_) return false;
    bool delivered = false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_gone && !state_->value) {
        state_->value = std::move(value);
        delivered = true;
      }
    }
    close();
    return delivered;
  }

  // False once the receiving end has been dropped: nobody waits for a value any more.
  bool receiver_alive() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_gone;
  }

 private:
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_gone = true;
    }
    state_->changed.notify_all();
    state_.reset();
  }

  std::shared_ptr<one_shot_detail::State<T>> state_;
};

template <class T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<one_shot_detail::State<T>> state)
      : state_(std::move(state)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&&) = delete;
  OneShotReceiver(const OneShotReceiver&) = delete;
  ~OneShotReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
  }

  // Blocks until the value arrives; nothing when the sender went away without sending.
  std::optional<T> receive() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->value.has_value() || state_->sender_gone; });
    std::optional<T> out = std::move(state_->value);
    state_->value.reset();
    return out;
  }

  // Gives up on the value and waits until the sender has noticed and gone (a sender that
  // watches receiver_alive() ends its work first).
  void close_and_wait() {
    std::unique_lock lock(state_->mutex);
    state_->receiver_gone = true;
    state_->changed.wait(lock, [&] { return state_->sender_gone; });
    state_->value.reset();
  }

 private:
  std::shared_ptr<one_shot_detail::State<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot() {
  auto state = std::make_shared<one_shot_detail::State<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace quenlo
