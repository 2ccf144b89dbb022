/*
 * Takes a run out of the channel and out of the engine in two separate steps. The first matches
 * the channel's ids against the run's takes and empties the channel on a hit; the second erases
 * what the engine keeps under the run's id, then saves.
 */
#include "editor/run_removal.h"

#include <algorithm>

#include "engine/background.h"
#include "take/load_channel_take.h"

namespace quenlo {

bool channel_holds_run_take(const Request& run, const ChannelTakeIds& ids) {
  for (const std::string* id : {&ids.loaded_take_id, &ids.requested_take_id, &ids.channel_clip}) {
    // An empty id stands for no take; compared, it would match a take whose clip id is empty too.
    if (id->empty()) continue;
    auto same = [id](const Take& take) { return take.clip_id == *id; };
    if (std::any_of(run.takes.begin(), run.takes.end(), same)) return true;
  }
  return false;
}

bool release_run_takes(const Request& run, PluginShared& shared, ChannelParams& params) {
  ChannelTakeIds ids{shared.loaded_take_id.get(), shared.requested_take_id.get(),
                     params.channel_take().clip};
  if (!channel_holds_run_take(run, ids)) return false;
  shared.preview_playing = false;
  shared.take_armed = false;
  shared.requested_take_id.set({});
  clear_loaded_take(shared);  // the loaded id, the buffer and its length
  params.set_channel_take(ChannelTake{});
  return true;
}

// request_id must not view the id of a Request stored in engine.chats: the first erase can destroy
// that string while the later ones still compare with it.
bool remove_run(Engine& engine, std::string_view request_id) {
  // Tested before anything is erased, so a refusal leaves the engine as it was.
  if (engine.running_runs.contains(std::string(request_id))) return false;
  for (Chat& chat : engine.chats.chats)
    std::erase_if(chat.requests, [&](const Request& r) { return r.id == request_id; });
  std::erase_if(engine.downloads_in_flight,
                [&](const DownloadKey& k) { return k.request_id == request_id; });
  std::erase_if(engine.pending_inserts,
                [&](const auto& entry) { return entry.first.first == request_id; });
  std::erase_if(engine.manual_imports,
                [&](const ManualImport& m) { return m.request_id == request_id; });
  save_chats(engine);
  ++engine.change_count;
  return true;
}

}  // namespace quenlo
