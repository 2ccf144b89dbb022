/*
 * Defines the plug-in's parameters and converts them and the saved editor state to and from text.
 * The volume is a linear gain inside and decibels in text, with the two conversions attached to
 * its definition. serialize_fields writes the window size and the channel take as JSON, and
 * deserialize_fields parses them strictly and applies each field that is valid. The take and the
 * requested size are copied in and out under their own mutexes, so callers never hold a reference
 * into guarded data.
 */
#include "lib/channel_params.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "framework/strict_json.h"
#include "json/json_writer.h"

namespace quenlo {

using nlohmann::json;

WindowSize EditorWindowState::size() const {
  // Width sits in the upper 32 bits and height in the lower. Both come from a single load, so they
  // belong to the same set_size call.
  uint64_t v = size_.load();
  return {static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v & 0xFFFFFFFFu)};
}

void EditorWindowState::set_size(WindowSize size) {
  size_.store(pack(size));
}

std::optional<WindowSize> EditorWindowState::requested_size() const {
  std::lock_guard lock(requested_mutex_);
  return requested_;
}

void EditorWindowState::set_requested_size(std::optional<WindowSize> size) {
  std::lock_guard lock(requested_mutex_);
  requested_ = size;
}

namespace {

// The gain limits are -60 dB (10^(-60/20) = 0.001) and +6 dB (10^(6/20) = 1.9952623).
constexpr float kMinGain = 0.001f;
constexpr float kMaxGain = 1.9952623f;

fw::ParamDef bool_def(const char* id, const char* name, bool on, bool bypass = false) {
  fw::ParamDef s;
  s.id = id;
  s.name = name;
  s.kind = fw::ParamKind::Bool;
  s.default_value = on ? 1.0f : 0.0f;
  s.is_bypass = bypass;
  return s;
}

fw::ParamDef take_volume_def() {
  fw::ParamDef s;
  s.id = "take_volume";
  s.name = "Take Volume";
  s.kind = fw::ParamKind::Float;
  s.min = kMinGain;
  s.max = kMaxGain;
  // The gain at -27 dB is about 0.0447, which lies 0.0219 of the way from min to max; 0.0219 to
  // the power of 0.1813854 is about 0.5.
  s.skew = 0.1813854f;  // puts -27 dB, the middle of -60..+6 dB, at the middle of the range
  s.default_value = 1.0f;
  s.unit = " dB";
  s.smoothing = fw::SmoothingStyle::Logarithmic;
  s.smoothing_ms = 30.0f;
  s.value_to_text = take_volume_text;
  s.text_to_value = take_volume_from_text;
  return s;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

bool is_unit_letter(char c) {
  return c == 'd' || c == 'D' || c == 'b' || c == 'B' || c == 'f' || c == 'F' || c == 's' ||
         c == 'S';
}

}  // namespace

// The window state must not be null: serialize_fields and deserialize_fields go through the
// pointer without a check.
ChannelParams::ChannelParams(std::shared_ptr<EditorWindowState> window)
    : bypass(bool_def("bypass", "Bypass", false, true)),
      take_on(bool_def("take_on", "Take On", true)),
      take_volume(take_volume_def()),
      input_on(bool_def("input_on", "Input Through", true)),
      editor_state(std::move(window)) {}

ChannelTake ChannelParams::channel_take() const {
  std::lock_guard lock(channel_take_mutex_);
  return channel_take_;
}

void ChannelParams::set_channel_take(ChannelTake take) {
  std::lock_guard lock(channel_take_mutex_);
  channel_take_ = std::move(take);
}

std::string take_volume_text(float gain) {
  // This catches zero before the logarithm. The threshold of 0.00001 is -100 dB, the same point at
  // which take_volume_from_text turns to silence.
  if (gain < 0.00001f) return "-inf";
  double db = static_cast<double>(20.0f * std::log10(gain));
  // A gain of 0.5 is -6.0206 dB, which rounds to -60 tenths and prints as "-6.0".
  double tenths = std::round(db * 10.0);  // halves away from zero
  // Negative zero compares equal to 0.0, so the assignment drops its sign. A gain of 0.999 gets
  // here with about -0.09 tenths.
  if (tenths == 0.0) tenths = 0.0;        // never "-0.0"
  return fmt::format("{:.1f}", tenths / 10.0);
}

std::optional<float> take_volume_from_text(std::string_view text) {
  // White space around the number goes, as a host's text field would drop it.
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  // The unit goes letter by letter with any blanks between, so "-6.0 dBFS" leaves "-6.0".
  while (!text.empty() && (is_blank(text.back()) || is_unit_letter(text.back())))
    text.remove_suffix(1);
  // The trimming above has already taken the "f" of "-inf" as a unit letter, so only "-in" is left
  // to compare.
  if (text.size() == 3 && text[0] == '-' && (text[1] == 'i' || text[1] == 'I') &&
      (text[2] == 'n' || text[2] == 'N'))
    return 0.0f;
  // from_chars does not accept a leading plus, so it is removed here. A second sign is refused, or
  // "+-3" would pass as -3.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  }
  double db = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), db);
  // "nan" and "inf" parse as numbers but are none; they are refused like any other word.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(db))
    return std::nullopt;
  if (db <= -100.0) return 0.0f;
  // "-6" gives about 0.5012 and "0" gives exactly 1.
  return static_cast<float>(std::pow(10.0, db / 20.0));
}

// The entries point into params, so they are valid only while that object lives and stays in
// place.
std::vector<fw::ParamEntry> param_map(ChannelParams& params) {
  return {{"bypass", &params.bypass, ""},
          {"take_on", &params.take_on, ""},
          {"take_volume", &params.take_volume, ""},
          {"input_on", &params.input_on, ""}};
}

std::string editor_state_json(WindowSize size) {
  return fmt::format("{{\"size\":[{},{}]}}", size.width, size.height);
}

// A beat that is not a finite number is stored as 0.0, the empty take's, so the field is always
// written.
std::string channel_take_json(const ChannelTake& take) {
  // JSON has no notation for NaN or infinity.
  auto finite = [](double beats) { return std::isfinite(beats) ? beats : 0.0; };
  JsonWriter w(JsonLayout::Compact);
  w.begin_object()
      .member("clip", take.clip)
      .member("wav", take.wav)
      .member("name", take.name)
      .member("start_beats", finite(take.start_beats))
      .member("end_beats", finite(take.end_beats))
      .end_object();
  return std::move(w).finish().value();
}

// These keys must match the ones deserialize_fields compares with, or a saved field would be
// skipped on loading.
std::map<std::string, std::string> serialize_fields(const ChannelParams& params) {
  return {{"editor-state", editor_state_json(params.editor_state->size())},
          {"channel-take", channel_take_json(params.channel_take())}};
}

namespace {

std::optional<uint32_t> read_u32(const json& v) {
  // Negative and fractional numbers such as -1 or 800.0 are not unsigned and are refused. The
  // range is checked before the cast, which would otherwise cut off the upper bits.
  if (!v.is_number_unsigned() || v.get<uint64_t>() > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(v.get<uint64_t>());
}

// The members of a record given as an object (any order, other keys ignored) or as an array of
// exactly its values in order.
std::optional<std::vector<const json*>> record_members(const json& doc,
                                                       std::initializer_list<const char*> keys) {
  // The pointers lead into doc, which must outlive them. Their order is that of keys, whatever the
  // order in the object, and callers index by it.
  std::vector<const json*> members;
  if (doc.is_object()) {
    for (const char* key : keys) {
      auto it = doc.find(key);
      if (it == doc.end()) return std::nullopt;
      members.push_back(&*it);
    }
  } else if (doc.is_array() && doc.size() == keys.size()) {
    for (const json& v : doc) members.push_back(&v);
  } else {
    return std::nullopt;
  }
  return members;
}

WindowSize clamp_window(WindowSize s) {
  // Each side is limited on its own, so the proportions of a saved size may change.
  return {std::clamp(s.width, kMinWindowSize.width, kMaxWindowSize.width),
          std::clamp(s.height, kMinWindowSize.height, kMaxWindowSize.height)};
}

}  // namespace

std::optional<WindowSize> parse_editor_state(std::string_view text) {
  std::optional<json> doc = fw::parse_strict_json(text);
  if (!doc) return std::nullopt;
  auto members = record_members(*doc, {"size"});
  if (!members) return std::nullopt;
  // In the array form the pair is nested: [[800,600]] reads the same as {"size":[800,600]}.
  const json& size = *(*members)[0];
  if (!size.is_array() || size.size() != 2) return std::nullopt;
  std::optional<uint32_t> w = read_u32(size[0]), h = read_u32(size[1]);
  if (!w || !h) return std::nullopt;
  // A saved size outside what the editor allows (an edited or damaged project) is brought in.
  return clamp_window({*w, *h});
}

std::optional<ChannelTake> parse_channel_take(std::string_view text) {
  std::optional<json> doc = fw::parse_strict_json(text);
  if (!doc) return std::nullopt;
  auto m = record_members(*doc, {"clip", "wav", "name", "start_beats", "end_beats"});
  if (!m) return std::nullopt;
  const auto& v = *m;
  // Indexes 0 to 2 are the texts and 3 and 4 the beats. A whole number is accepted for a beat and
  // read as a double.
  if (!v[0]->is_string() || !v[1]->is_string() || !v[2]->is_string() || !v[3]->is_number() ||
      !v[4]->is_number())
    return std::nullopt;
  return ChannelTake{.clip = v[0]->get<std::string>(),
                     .wav = v[1]->get<std::string>(),
                     .name = v[2]->get<std::string>(),
                     .start_beats = v[3]->get<double>(),
                     .end_beats = v[4]->get<double>()};
}

void deserialize_fields(ChannelParams& params, const std::map<std::string, std::string>& fields) {
  // A field that fails to parse, is missing or has an unknown key leaves the current value in
  // place and does not stop the others.
  for (const auto& [key, text] : fields) {
    if (key == "channel-take") {
      if (auto take = parse_channel_take(text)) params.set_channel_take(std::move(*take));
    } else if (key == "editor-state") {
      if (auto size = parse_editor_state(text)) params.editor_state->set_size(*size);
    }
  }
}

}  // namespace quenlo
