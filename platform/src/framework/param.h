#pragma once
// Host-visible parameters: ids from the 31-bit name hash, plain and normalised values with an
// optional skew, text conversion, and a per-sample smoother that the audio thread advances.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/smoother.h"

namespace quenlo::fw {

// h = h * 31 + byte over the id text, in wrapping 32-bit arithmetic, top bit cleared.
uint32_t param_id_hash(std::string_view id);

// Counts every change of any parameter's value in the process, so the audio thread can tell
// from one load that no smoother has a new target since it last looked (inline: it looks every
// block).
namespace detail {
inline std::atomic<uint64_t> param_write_count{0};
}
inline uint64_t param_writes() {
  return detail::param_write_count.load(std::memory_order_acquire);
}

enum class ParamKind { Bool, Float };

struct ParamDef {
  std::string id;
  std::string name;
  ParamKind kind = ParamKind::Float;
  float min = 0.0f;
  float max = 1.0f;
  float skew = 1.0f;  // normalised = ((plain - min) / (max - min)) ^ skew
  float default_value = 0.0f;
  std::string unit;
  bool is_bypass = false;
  SmoothingStyle smoothing = SmoothingStyle::None;
  float smoothing_ms = 0.0f;
  // Optional conversions; without them booleans read "On"/"Off" and floats their number.
  std::function<std::string(float)> value_to_text;
  std::function<std::optional<float>(std::string_view)> text_to_value;
};

class Param {
 public:
  explicit Param(ParamDef def);
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;

  const ParamDef& def() const { return def_; }
  uint32_t hash() const { return hash_; }
  int32_t step_count() const { return def_.kind == ParamKind::Bool ? 1 : 0; }

  float plain() const { return plain_.load(std::memory_order_relaxed); }
  bool on() const { return plain() >= 0.5f; }
  double normalized() const { return normalized_from_plain(plain()); }
  double default_normalized() const { return normalized_from_plain(def_.default_value); }
  // Non-finite values are refused; others are brought into the range (booleans snap).
  bool set_plain(float value);
  // NaN is refused; infinities are brought into 0..1 like any other value.
  bool set_normalized(double value);

  // Values beyond the range, infinities included, give its nearest end; NaN gives its start.
  float plain_from_normalized(double normalized) const;
  double normalized_from_plain(double plain) const;
  float clamp_plain(float plain) const;

  std::string text_for_plain(float plain) const;
  // The plain value a typed text stands for (in range), or nothing when it is not a value.
  std::optional<float> plain_from_text(std::string_view text) const;

  // Audio thread only: the smoothed value, one step per sample.
  void smoother_reset();
  void smoother_follow(double sample_rate) { smoother_.set_target(sample_rate, plain()); }
  float smoothed_next() { return smoother_.next(); }
  void smoothed_fill(float* out, uint32_t count, float scale) { smoother_.fill(out, count, scale); }
  bool smoothed_settled() const { return smoother_.settled(); }
  float smoothed_current() const { return smoother_.current(); }

 private:
  ParamDef def_;
  uint32_t hash_;
  std::atomic<float> plain_;
  Smoother smoother_;
};

}  // namespace quenlo::fw
