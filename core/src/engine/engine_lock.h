#pragma once
// The engine's mutex. In debug and sanitizer builds it also records the thread that holds it, so
// an operation documented as "called with the engine lock held" can check that it is.
#include <atomic>
#include <mutex>
#include <string_view>
#include <thread>

namespace quenlo {

class EngineMutex {
 public:
  void lock() {
    mutex_.lock();
    note_owner(std::this_thread::get_id());
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    note_owner(std::this_thread::get_id());
    return true;
  }
  void unlock() {
    note_owner(std::thread::id());
    mutex_.unlock();
  }
  // True when the calling thread holds the lock; always true where owners are not recorded.
  bool held_by_this_thread() const;

 private:
#ifndef NDEBUG
  void note_owner(std::thread::id id) {
    owner_.store(id, std::memory_order_relaxed);
  }
  std::atomic<std::thread::id> owner_{};
#else
  void note_owner(std::thread::id) {}
#endif
  std::mutex mutex_;
};

// Ends the process with the operation's name on standard error when the engine sits in a cell
// whose lock the calling thread does not hold (debug and sanitizer builds; nothing otherwise).
// An engine outside a cell is reachable from one thread only and passes.
struct Engine;
void assert_engine_locked(const Engine& engine, std::string_view operation);

}  // namespace quenlo
