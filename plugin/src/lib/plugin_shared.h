#pragma once
// The per-instance record shared by the audio thread, initialize, the take loaders, the
// channel-context listener and the editor. Plain values are relaxed atomics; lists and texts sit
// behind a mutex each.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/neighbours.h"
#include "lib/take_slot.h"
#include "mac/host_key_routing.h"

namespace quenlo {

// A value behind its own lock; every access is a short copy or replacement.
template <typename T>
class Guarded {
 public:
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Puts `value` in and answers what was there, in one locked step.
  T exchange(T value) {
    std::lock_guard lock(mutex_);
    std::swap(value_, value);
    return value;
  }
  // Replaces the value only while it still equals `expected`, in one locked step.
  bool compare_and_set(const T& expected, T value) {
    std::lock_guard lock(mutex_);
    if (!(value_ == expected)) return false;
    value_ = std::move(value);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

// What the host last said about the channel; every field absent until it says so.
struct ChannelInfo {
  std::optional<std::string> name;
  std::optional<int64_t> index;
  std::optional<std::string> index_namespace;
  std::optional<int64_t> plugin_location;
  std::optional<uint32_t> color;  // 0xAARRGGBB
  bool operator==(const ChannelInfo&) const = default;
};

struct PluginShared {
  std::atomic<double> host_tempo{0.0};
  std::atomic<bool> tempo_valid{false};
  std::atomic<double> cycle_start_beats{0.0};
  std::atomic<double> cycle_end_beats{0.0};
  std::atomic<bool> cycle_valid{false};
  std::atomic<int32_t> time_sig_numerator{0};
  std::atomic<int32_t> time_sig_denominator{0};
  std::atomic<bool> host_playing{false};
  std::atomic<double> host_sample_rate{0.0};

  // The decoded take; the audio thread takes it without a lock.
  TakeSlot take;

  std::atomic<uint64_t> playhead_frame{0};
  std::atomic<uint64_t> loaded_frames{0};
  Guarded<std::string> requested_take_id;
  Guarded<ChannelInfo> channel_info;
  Guarded<std::string> loaded_take_id;
  Guarded<std::string> fetch_error;
  std::atomic<float> region_start{0.0f};
  std::atomic<float> region_end{1.0f};
  std::atomic<float> take_gain{1.0f};
  std::atomic<float> take_gain_db{0.0f};
  std::atomic<bool> preview_playing{false};
  std::atomic<bool> restart_requested{false};
  std::atomic<bool> user_stopped{false};
  std::atomic<bool> playing_in_channel{false};
  std::atomic<bool> take_armed{false};
  std::atomic<bool> take_added{false};  // the channel's take went into the project
  // Shared on its own, so a take loader can outlive the instance and still see it went.
  // Keyboard: whether this instance's window edits a text field (written by its frames), and the
  // keys the host handed over since the last frame.
  std::atomic<bool> text_field_editing{false};
  mac::HostKeyList host_keys;
  std::shared_ptr<std::atomic<bool>> plugin_closed = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace quenlo
