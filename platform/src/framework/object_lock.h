#pragma once
// The lock on a plug-in object: held by the audio thread for each block it processes, and by the
// other threads (activation, a restored state, the channel context, the editor's key methods)
// for short stretches.
//
// The audio thread never waits and is not to pay for a system mutex every block: it only tries
// the held flag, with one atomic exchange, and lets go with a plain release store. Every other
// holder first queues on an ordinary mutex, so they wait for each other as with any mutex, and
// then waits out the audio thread's block, which lasts a block at most.
#include <atomic>
#include <mutex>
#include <thread>

namespace quenlo::fw {

class ObjectLock {
 public:
  ObjectLock() = default;
  ObjectLock(const ObjectLock&) = delete;
  ObjectLock& operator=(const ObjectLock&) = delete;

  // Any thread but the audio thread: waits for the other holders, then for the audio block.
  void lock() {
    others_.lock();
    while (held_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
  }
  bool try_lock() {
    if (!others_.try_lock()) return false;
    if (!held_.exchange(true, std::memory_order_acquire)) return true;
    others_.unlock();
    return false;
  }
  void unlock() {
    held_.store(false, std::memory_order_release);
    others_.unlock();
  }

  // The audio thread, once a block: true when it now holds the object; never waits. Setting a
  // flag that is already set changes nothing, so a failed try leaves the holder's flag as it is.
  bool audio_try_lock() noexcept { return !held_.exchange(true, std::memory_order_acquire); }
  void audio_unlock() noexcept { held_.store(false, std::memory_order_release); }

 private:
  std::mutex others_;
  std::atomic<bool> held_{false};
};

}  // namespace quenlo::fw
