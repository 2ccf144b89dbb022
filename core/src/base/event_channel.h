#pragma once
// An unbounded channel with any number of senders and one receiver. Sending never waits for
// the receiver; the receiver takes what is there without waiting for senders.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quenlo {

template <class T>
class ChannelState {
 public:
  // Gives the value back when the receiver is gone.
  std::optional<T> push(T value) {
    std::lock_guard lock(mutex_);
    if (closed_) return std::optional<T>(std::move(value));
    queue_.push_back(std::move(value));
    return std::nullopt;
  }
  std::optional<T> try_pop() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front());
    queue_.pop_front();
    return value;
  }
  void close() {
    std::deque<T> dropped;
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }

 private:
  std::mutex mutex_;
  std::deque<T> queue_;
  bool closed_ = false;
};

// A sending end; copies are further senders of the same channel.
template <class T>
struct ChannelSender {
  std::shared_ptr<ChannelState<T>> state;
};

// The one receiving end; when it is destroyed, later sends give their value back.
template <class T>
class ChannelReceiver {
 public:
  ChannelReceiver() = default;
  explicit ChannelReceiver(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ChannelReceiver(const ChannelReceiver&) = delete;
  ChannelReceiver& operator=(const ChannelReceiver&) = delete;
  ~ChannelReceiver() { close(); }

  std::optional<T> try_receive() { return state_ ? state_->try_pop() : std::nullopt; }

 private:
  void close() {
    if (state_) state_->close();
  }
  std::shared_ptr<ChannelState<T>> state_;
};

template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel() {
  auto state = std::make_shared<ChannelState<T>>();
  return {ChannelSender<T>{state}, ChannelReceiver<T>(state)};
}

}  // namespace quenlo
