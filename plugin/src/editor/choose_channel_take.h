#pragma once
// Placing one take of a run on this plug-in's own channel, where it plays with Cubase's
// transport and is saved with the Cubase project.
#include <cstddef>
#include <memory>

#include "engine/chats.h"
#include "lib/channel_params.h"
#include "lib/plugin_shared.h"
#include "take/load_channel_take.h"

namespace quenlo {

// Nothing when the index is outside the run's takes or the take is already the requested one;
// otherwise the channel take is replaced, the preview stops, the take is disarmed and its
// loading starts. Takes each lock on its own.
void choose_channel_take(ChannelParams& params, const std::shared_ptr<PluginShared>& shared,
                         const Request& run, size_t take_index, const TakeLoaderDeps& deps);

}  // namespace quenlo
