#pragma once
// Hands the channel's take buffer to the audio thread without a lock on its side. Writers put a
// buffer; the audio thread claims the newest one at the start of a block with a single exchange
// (a plain load while nothing new waits) and says which one it plays; a buffer is freed by a
// writer, once the audio thread has moved on to a newer one, or by the slot's end.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quenlo {

// The decoded take ready to play, at the host rate.
struct TakeBuffer {
  std::string take_id;
  std::vector<float> left;
  std::vector<float> right;
  double start_beats = 0.0;
  double end_beats = 0.0;
};

class TakeSlot {
 public:
  TakeSlot() = default;
  TakeSlot(const TakeSlot&) = delete;
  TakeSlot& operator=(const TakeSlot&) = delete;

  // Any thread but the audio thread: the buffer (nullptr for none) that plays from the audio
  // thread's next block on. Frees the buffers the audio thread has left behind.
  void put(std::unique_ptr<TakeBuffer> buffer);
  // Any thread but the audio thread: read(the last buffer put, or nullptr), under the writers'
  // lock, which keeps it alive.
  template <class Read>
  auto read_last(Read read) {
    std::lock_guard lock(writers_);
    return read(
        static_cast<const TakeBuffer*>(entries_.empty() ? nullptr : entries_.back()->buffer.get()));
  }
  bool has_buffer() {
    return read_last([](const TakeBuffer* b) { return b != nullptr; });
  }
  // Audio thread, once at the start of each block: the buffer to play through the block, or
  // nullptr. It stays alive until this is called again.
  const TakeBuffer* for_block() {
    if (offered_.load(std::memory_order_relaxed) != nullptr) claim();
    return playing_ != nullptr ? playing_->buffer.get() : nullptr;
  }

 private:
  struct Entry {
    uint64_t number = 0;  // counts up with every put
    std::unique_ptr<TakeBuffer> buffer;
  };
  void claim();

  // Writers' side, under the writers' lock: every entry the audio thread may still hold, oldest
  // first.
  std::mutex writers_;
  std::vector<std::unique_ptr<Entry>> entries_;
  uint64_t last_number_ = 0;
  // The newest entry put and not yet claimed.
  std::atomic<Entry*> offered_{nullptr};
  // The number of the entry the audio thread plays; older ones are the writers' to free.
  std::atomic<uint64_t> playing_number_{0};
  Entry* playing_ = nullptr;  // audio thread only
};

}  // namespace quenlo
