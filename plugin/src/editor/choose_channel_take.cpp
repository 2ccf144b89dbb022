/*
 * Makes one take of a run the channel's take, replacing the stored one before its file starts to
 * load.
 */
#include "editor/choose_channel_take.h"

#include "jobs/take_label.h"

namespace quenlo {

void choose_channel_take(ChannelParams& params, const std::shared_ptr<PluginShared>& shared,
                         const Request& run, size_t take_index, const TakeLoaderDeps& deps) {
  if (take_index >= run.takes.size()) return;
  const Take& take = run.takes[take_index];
  if (shared->requested_take_id.get() == take.clip_id) return;
  ChannelTake placed{take.clip_id, take.wav_path,
                     take_label(instrument_display_name(run.instrument), run.styles, take.number),
                     run.start_beats, run.end_beats};
  // Copied here and moved into the loader last, so the stored take and the loading one carry the
  // same values.
  params.set_channel_take(placed);
  shared->preview_playing = false;
  shared->take_armed = false;
  load_channel_take(shared, std::move(placed), deps);
}

}  // namespace quenlo
