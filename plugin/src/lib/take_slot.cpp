#include "lib/take_slot.h"

#include <algorithm>

namespace quenlo {

void TakeSlot::put(std::unique_ptr<TakeBuffer> buffer) {
  std::vector<std::unique_ptr<Entry>> unused;  // freed after the lock is let go
  {
    std::lock_guard lock(writers_);
    auto entry = std::make_unique<Entry>(Entry{++last_number_, std::move(buffer)});
    Entry* previous = offered_.exchange(entry.get(), std::memory_order_acq_rel);
    entries_.push_back(std::move(entry));
    // The audio thread plays the entry it says or a newer one it claimed since, never an older
    // one; an offer taken back here was never claimed.
    const uint64_t playing = playing_number_.load(std::memory_order_acquire);
    auto gone = std::stable_partition(entries_.begin(), entries_.end(), [&](const auto& e) {
      return e->number >= playing && e.get() != previous;
    });
    std::move(gone, entries_.end(), std::back_inserter(unused));
    entries_.erase(gone, entries_.end());
  }
}

void TakeSlot::claim() {
  Entry* entry = offered_.exchange(nullptr, std::memory_order_acquire);
  if (entry == nullptr) return;
  playing_ = entry;
  playing_number_.store(entry->number, std::memory_order_release);
}

}  // namespace quenlo
