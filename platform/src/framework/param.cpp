/*
 * Converts a parameter between its plain, normalised and text forms and keeps the plain one in an
 * atomic that other threads can read without a lock. Both setters end in set_plain, which clamps,
 * stores and then raises the process-wide write count. A write leaves the smoother alone: it takes
 * up the new target when smoother_follow next runs, or jumps there at once in smoother_reset. The
 * conversions read def_ alone, so they never change the stored value.
 */
#include "framework/param.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <string>

namespace quenlo::fw {
namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The whole trimmed text has to be the number: "-6" passes, while "-6 dB" stops before the end and
// is refused. from_chars takes no leading plus sign, and it does read "inf" and "nan", hence the
// isfinite test.
std::optional<float> default_text_to_value(const ParamDef& def, std::string_view text) {
  std::string word = lower_ascii(trim_ascii(text));
  if (def.kind == ParamKind::Bool) {
    if (word == "on" || word == "true") return 1.0f;
    if (word == "off" || word == "false") return 0.0f;
    return std::nullopt;
  }
  float value = 0.0f;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::string default_value_to_text(const ParamDef& def, float plain) {
  if (def.kind == ParamKind::Bool) return plain >= 0.5f ? "On" : "Off";
  char buf[32];
  // Gives the shortest digits that read back as the same float, whatever the locale.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, plain);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

}  // namespace

uint32_t param_id_hash(std::string_view id) {
  uint32_t h = 0;
  // The cast keeps bytes above 0x7F positive where char is signed, so ids hash alike on every
  // platform. "ab" gives 97 * 31 + 98 = 3105.
  for (char c : id) h = h * 31u + static_cast<uint8_t>(c);
  return h & 0x7FFFFFFFu;
}

// The later initialisers read def_, so it has to stay the first member declared in the class.
Param::Param(ParamDef def)
    : def_(std::move(def)),
      hash_(param_id_hash(def_.id)),
      plain_(clamp_plain(def_.default_value)),
      smoother_(def_.smoothing, def_.smoothing_ms) {
  smoother_.reset(plain());
}

float Param::clamp_plain(float value) const {
  if (def_.kind == ParamKind::Bool) return value >= 0.5f ? 1.0f : 0.0f;
  return std::clamp(value, def_.min, def_.max);
}

bool Param::set_plain(float value) {
  if (!std::isfinite(value)) return false;
  plain_.store(clamp_plain(value), std::memory_order_relaxed);
  // After the value: whoever sees the new count reads the new value.
  detail::param_write_count.fetch_add(1, std::memory_order_release);
  return true;
}

bool Param::set_normalized(double value) {
  if (std::isnan(value)) return false;  // no value at all: the parameter keeps the one it has
  return set_plain(plain_from_normalized(value));
}

float Param::plain_from_normalized(double normalized) const {
  // NaN is caught first because clamp would hand it through.
  float v = std::isnan(normalized) ? 0.0f : static_cast<float>(std::clamp(normalized, 0.0, 1.0));
  if (def_.kind == ParamKind::Bool) return v >= 0.5f ? 1.0f : 0.0f;
  // With range 0 to 100 and skew 0.5, normalised 0.5 becomes 0.5 ^ 2 = 0.25, so plain 25;
  // normalized_from_plain takes 0.25 ^ 0.5 back to 0.5.
  if (def_.skew != 1.0f) v = std::pow(v, 1.0f / def_.skew);
  return clamp_plain(def_.min + (def_.max - def_.min) * v);
}

double Param::normalized_from_plain(double plain) const {
  if (std::isnan(plain)) return 0.0;
  // Clamped while still a double: a huge value would become an infinity as a float.
  float p = clamp_plain(static_cast<float>(std::clamp(plain, -1e30, 1e30)));
  if (def_.kind == ParamKind::Bool) return p;
  // An empty range would divide by zero below.
  if (def_.max <= def_.min) return 0.0;
  float v = (p - def_.min) / (def_.max - def_.min);
  if (def_.skew != 1.0f) v = std::pow(v, def_.skew);
  return std::clamp(static_cast<double>(v), 0.0, 1.0);
}

std::string Param::text_for_plain(float plain) const {
  return def_.value_to_text ? def_.value_to_text(plain) : default_value_to_text(def_, plain);
}

std::optional<float> Param::plain_from_text(std::string_view text) const {
  std::optional<float> value =
      def_.text_to_value ? def_.text_to_value(text) : default_text_to_value(def_, text);
  // Checked again here because a text_to_value from the definition may return a non-finite number,
  // and clamp_plain would let NaN through.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return clamp_plain(*value);
}

void Param::smoother_reset() {
  smoother_.reset(plain());
}

}  // namespace quenlo::fw
