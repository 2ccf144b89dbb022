#pragma once
// The channel information the host gives through its channel-context listener, and how the
// editor tells a track from a channel that is not one.
#include <optional>
#include <string>

#include "framework/object_lock.h"
#include "lib/plugin_shared.h"
#include "platform/env.h"
#include "vst3/base.h"

namespace quenlo {

struct ChannelKind {
  enum class Kind { Unknown, NotATrack, Track };
  Kind kind = Kind::Unknown;
  std::string name;  // a track's name as the host gave it; empty otherwise
  bool operator==(const ChannelKind&) const = default;
};

// Pure: lower-cases with full Unicode case mapping before it compares.
ChannelKind classify_channel(const ChannelInfo& info);

// A string attribute read into a 512-byte buffer; absent when missing or empty.
std::optional<std::string> read_string_attribute(vst3::IAttributeList& list, const char* id);
// Every attribute of the record, each read on its own.
ChannelInfo read_channel_info(vst3::IAttributeList& list);
// "plugin channel: Some(\"Audio 01\") (Some(\"Audio Channel\") #Some(1), location Some(0))"
std::string channel_log_line(const ChannelInfo& info);

// The listener: reads the list, stores the record under the plug-in object's lock (held only
// for the store), then writes the log line and the timing mark outside it.
void set_channel_context(vst3::IAttributeList& list, fw::ObjectLock& object_lock,
                         PluginShared& shared, const Env& env);

}  // namespace quenlo
