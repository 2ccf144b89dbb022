#pragma once
// Playing the channel's take: process mirrors the host's transport and mixes the loaded take
// into the block, in time with the host or as a preview; initialize records the rate and
// reloads the take when it must.
#include <cstdint>

#include "framework/plugin.h"
#include "platform/clock.h"
#include "take/load_channel_take.h"

namespace quenlo {

class ChannelPlugin;

// Test hook, read only while the data-folder variable is set: initialize arms the channel's take
// as if the user had pressed play, so a host without the editor can hear it in time.
inline constexpr const char* TEST_ARM_TAKE_VAR = "LYVO_QUENLO_TEST_ARM_TAKE";

// The part of a take that a preview plays, in frames of a take of n frames.
struct TakeRegion {
  uint64_t start = 0;
  uint64_t end = 0;
  bool whole = true;  // the whole take plays once; a part loops
};
TakeRegion take_region(float region_start, float region_end, uint64_t n);

// Audio thread: no allocation, no lock, no log line, nothing freed. The take comes through its
// slot without a lock, so a loader putting a new one costs this block nothing.
void channel_process(ChannelPlugin& plugin, fw::AudioBlock& block, const Clock& clock);

void plugin_initialize(ChannelPlugin& plugin, float sample_rate, const TakeLoaderDeps& deps);

}  // namespace quenlo
