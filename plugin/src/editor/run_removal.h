#pragma once
// Removing a run from the take list: its take leaves this channel first, then the run leaves the
// history, unless it is still running.
#include <string>
#include <string_view>

#include "engine/chats.h"
#include "engine/engine.h"
#include "lib/channel_params.h"
#include "lib/plugin_shared.h"

namespace quenlo {

// The ids that say which take this channel holds.
struct ChannelTakeIds {
  std::string loaded_take_id;
  std::string requested_take_id;
  std::string channel_clip;  // of the take placed on the channel
};

// Whether the loaded, requested or placed take (tried in that order, empty ones skipped) is
// one of the run's takes.
bool channel_holds_run_take(const Request& run, const ChannelTakeIds& ids);

// Stops and empties the channel when it holds one of the run's takes; true when it did. Takes
// each lock on its own.
bool release_run_takes(const Request& run, PluginShared& shared, ChannelParams& params);

// Under the engine lock: the run leaves every chat, with its downloads and the imports that
// wait for them or play instead of them; the history is saved. A running run stays. True when
// removed.
bool remove_run(Engine& engine, std::string_view request_id);

}  // namespace quenlo
