/*
 * Turns the host's channel attributes into a ChannelInfo, shares it with the rest of the plug-in
 * and tells tracks from other channels. set_channel_context runs the path: it reads the list,
 * formats the log line, stores the record under the lock and then logs. An attribute that cannot
 * be read stays absent in the record, so one failure does not spoil the others.
 */
#include "lib/channel_info.h"

#include <fmt/format.h>

#include "base/log.h"
#include "framework/text16.h"
#include "lib/lower_case.h"
#include "vst3/controller.h"

namespace quenlo {

namespace {

namespace cc = vst3::ChannelContext;

// Any result but kResultOk counts as absent, which keeps a real 0 distinct from a missing value.
std::optional<int64_t> read_int_attribute(vst3::IAttributeList& list, const char* id) {
  vst3::int64 value = 0;
  if (list.getInt(id, value) != vst3::kResultOk) return std::nullopt;
  return value;
}

// How the log shows an optional text: Some("…") with quotes, backslashes and control
// characters escaped, or None.
std::string debug_text(const std::optional<std::string>& text) {
  if (!text) return "None";
  std::string out = "Some(\"";
  const std::string& t = *text;
  for (size_t i = 0; i < t.size(); ++i) {
    auto u = static_cast<unsigned char>(t[i]);
    switch (t[i]) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", u);
        } else if (u == 0xC2 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) <= 0x9F &&
                   static_cast<unsigned char>(t[i + 1]) >= 0x80) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(t[++i]));  // C1 controls
        } else {
          out += t[i];
        }
    }
  }
  return out + "\")";
}

std::string debug_int(const std::optional<int64_t>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

}  // namespace

ChannelKind classify_channel(const ChannelInfo& info) {
  const std::string name = info.name.value_or("");
  const std::string space = info.index_namespace.value_or("");
  const std::string n = lower_case(name);
  const std::string s = lower_case(space);
  // These words are sought anywhere in the namespace but not in the name, so a track called "FX
  // Guitar" in the namespace "Audio Channel" stays a track.
  for (const char* word : {"output", "input", "group", "fx", "master"})
    if (s.find(word) != std::string::npos) return {ChannelKind::Kind::NotATrack, ""};
  if (n.starts_with("main out") || n.starts_with("stereo out"))
    return {ChannelKind::Kind::NotATrack, ""};
  // Unknown needs both texts to be empty. A channel with only a namespace is a Track with an empty
  // name.
  if (name.empty() && space.empty()) return {ChannelKind::Kind::Unknown, ""};
  return {ChannelKind::Kind::Track, name};
}

std::optional<std::string> read_string_attribute(vst3::IAttributeList& list, const char* id) {
  char16_t units[256] = {};
  // The size passed is in bytes, 512 for the 256 units, while the conversion below counts units.
  if (list.getString(id, units, sizeof units) != vst3::kResultOk) return std::nullopt;
  std::string text = fw::utf16_to_utf8(fw::utf16_until_nul(units, 256));
  if (text.empty()) return std::nullopt;
  return text;
}

ChannelInfo read_channel_info(vst3::IAttributeList& list) {
  ChannelInfo info;
  info.name = read_string_attribute(list, cc::kChannelNameKey);
  info.index = read_int_attribute(list, cc::kChannelIndexKey);
  info.index_namespace = read_string_attribute(list, cc::kChannelIndexNamespaceKey);
  info.plugin_location = read_int_attribute(list, cc::kChannelPluginLocationKey);
  // Only the low 32 bits are kept, so a colour that arrives sign-extended as a negative number
  // keeps its bits: -1 becomes 0xFFFFFFFF.
  if (auto color = read_int_attribute(list, cc::kChannelColorKey))
    info.color = static_cast<uint32_t>(static_cast<uint64_t>(*color) & 0xFFFFFFFFu);
  return info;
}

std::string channel_log_line(const ChannelInfo& info) {
  return fmt::format("plugin channel: {} ({} #{}, location {})", debug_text(info.name),
                     debug_text(info.index_namespace), debug_int(info.index),
                     debug_int(info.plugin_location));
}

void set_channel_context(vst3::IAttributeList& list, fw::ObjectLock& object_lock,
                         PluginShared& shared, const Env& env) {
  ChannelInfo info = read_channel_info(list);
  // The line is built before the record is moved into the shared state, because info no longer
  // holds its texts afterwards.
  std::string line = channel_log_line(info);
  {
    // Held only for the store: a process block that starts now never waits on a file write.
    std::lock_guard lock(object_lock);
    shared.channel_info.set(std::move(info));
  }
  log_line(env, line);
  log_timing_mark(env, "plugin: channel information from Cubase");
}

}  // namespace quenlo
