/*
 * Works out from copied runs and takes what a channel is to load, how loud it plays and when it
 * stops, and hands new take files to the volume worker. The choice functions answer positions in
 * the list they were given, so a choice is valid only for that same list. What has to last between
 * calls either comes in from the caller, as auto_inserted_runs and importing_before do, or lives
 * in the Engine under its lock.
 */
#include "editor/channel_take_upkeep.h"

#include <cmath>

#include "engine/background.h"
#include "engine/current_project.h"
#include "engine/project_paths.h"
#include "engine/take_volume.h"

namespace quenlo {
namespace {

std::optional<size_t> run_index_of(const std::vector<Request>& runs, std::string_view id) {
  for (size_t i = 0; i < runs.size(); ++i)
    if (runs[i].id == id) return i;
  return std::nullopt;
}

std::optional<size_t> take_index_of(const Request& run, std::string_view clip_id) {
  for (size_t i = 0; i < run.takes.size(); ++i)
    if (run.takes[i].clip_id == clip_id) return i;
  return std::nullopt;
}

// When a clip id is listed in several runs, the first in list order gives the take.
const Take* first_listed_take(const std::vector<Request>& runs, std::string_view clip_id) {
  for (const Request& run : runs)
    if (std::optional<size_t> i = take_index_of(run, clip_id)) return &run.takes[*i];
  return nullptr;
}

// Added counts as well as Adding, so a take that moves from one to the other stays in the
// importing set and doesn't cause a second stop.
bool is_importing(const Take& take) {
  return take.status.kind == TakeStatus::Adding || take.status.kind == TakeStatus::Added;
}

}  // namespace

std::vector<ManualImport> take_manual_imports(Engine& engine, std::string_view origin) {
  std::vector<ManualImport> own;
  std::vector<ManualImport> others;
  // Each entry is moved into one of two lists, which keep the original order; the line after the
  // loop then replaces the emptied entries.
  for (ManualImport& entry : engine.manual_imports)
    (entry.origin == origin ? own : others).push_back(std::move(entry));
  engine.manual_imports = std::move(others);
  return own;
}

std::vector<TakeChoice> manual_import_choices(const std::vector<Request>& runs,
                                              const std::vector<ManualImport>& imports) {
  std::vector<TakeChoice> choices;
  for (const ManualImport& entry : imports) {
    std::optional<size_t> run = run_index_of(runs, entry.request_id);
    if (!run) continue;
    if (std::optional<size_t> take = take_index_of(runs[*run], entry.clip_id))
      choices.push_back({*run, *take});
  }
  return choices;
}

std::vector<TakeChoice> auto_insert_choices(const std::vector<Request>& runs,
                                            std::string_view origin,
                                            std::set<std::string>& auto_inserted_runs) {
  std::vector<TakeChoice> choices;
  for (size_t r = 0; r < runs.size(); ++r) {
    const Request& run = runs[r];
    if (run.origin != origin || auto_inserted_runs.contains(run.id)) continue;
    for (size_t t = 0; t < run.takes.size(); ++t) {
      const Take& take = run.takes[t];
      if (take.status.kind != TakeStatus::Ready || take.clip_id.empty()) continue;
      // Marked only once a take was found, so a run whose takes are still unfinished gets another
      // chance. Takes that are Adding, Ready, Ready give position 1 now and nothing on the next
      // call.
      auto_inserted_runs.insert(run.id);
      choices.push_back({r, t});
      break;
    }
  }
  return choices;
}

ChannelPlayback channel_playback(const std::vector<Request>& runs,
                                 const std::map<std::string, float>& volume_edits,
                                 const std::optional<std::set<std::string>>& importing_before,
                                 const ChannelPlaybackFacts& facts) {
  // A requested take goes before the loaded one, so the gain and the added flag already belong to
  // the new take while it loads.
  const std::string& id =
      facts.requested_take_id.empty() ? facts.loaded_take_id : facts.requested_take_id;
  const Take* listed = id.empty() ? nullptr : first_listed_take(runs, id);
  float volume = 0.0f;
  // A volume edit outranks the gain in the list; with neither the volume is 0 dB.
  if (auto edit = volume_edits.find(id); edit != volume_edits.end())
    volume = edit->second;
  else if (listed != nullptr)
    volume = listed->gain_db;

  ChannelPlayback out;
  // Every listed take with the id counts, not only the first.
  for (const Request& run : runs)
    for (const Take& take : run.takes) {
      if (!id.empty() && take.clip_id == id && take.status.kind == TakeStatus::Added)
        out.take_added = true;
      if (is_importing(take)) out.importing.insert(take.clip_id);
    }
  // Without an earlier set nothing stops, so takes already in the project at the first call don't
  // count as new. From {a} to {a, b} stops; from {a, b} to {a} doesn't.
  if (importing_before)
    for (const std::string& clip : out.importing)
      if (!importing_before->contains(clip)) out.stop = true;
  // Only the difference to the volume already in the file is applied. A take at -6 dB gives about
  // 0.5 for a file at 0 dB and exactly 1 for a file at -6 dB.
  out.take_gain = std::pow(10.0f, (volume - facts.take_gain_db) / 20.0f);
  return out;
}

bool take_file_check_due(const std::optional<MonoTime>& last_check, MonoTime now) {
  return !last_check || (now >= *last_check && now - *last_check >= kTakeFileCheckPeriod);
}

std::vector<TakeVolumeItem> take_files_to_check(const std::vector<Chat>& chats,
                                                std::string_view project_folder,
                                                const std::set<std::string>& already_queued) {
  std::vector<TakeVolumeItem> items;
  for (const Chat& chat : chats)
    for (const Request& run : chat.requests)
      for (const Take& take : run.takes) {
        if (take.wav_path.empty() || already_queued.contains(take.clip_id)) continue;
        if (!path_inside(project_folder, take.wav_path)) continue;
        items.push_back({run.id, take.clip_id, take.wav_path, take.wav_gain_db});
      }
  return items;
}

void check_project_take_files(Engine& engine, MonoTime now, GainQueue& queue) {
  if (!take_file_check_due(engine.volume_scan_at, now)) return;
  // Noted before the session and project are looked at, so a call that finds neither also waits
  // the full period before the next look.
  engine.volume_scan_at = now;
  std::optional<RecentProject> project = current_project(engine);
  if (!session_snapshot(engine) || !project) return;
  std::vector<TakeVolumeItem> items = take_files_to_check(
      engine.chats.chats, path_parent(project->path), engine.volume_checks_started);
  if (items.empty()) return;
  // Marked before the thread starts, so the next check doesn't hand over the same files while the
  // worker is still busy.
  for (const TakeVolumeItem& item : items) engine.volume_checks_started.insert(item.clip_id);
  // The items are copied into the thread, but the queue is held by reference and must outlive it.
  auto body = [items, events = volume_sink(engine.event_tx),
               session = session_originals(engine.session, api_context(engine.deps)),
               &queue] { check_take_volumes(items, events, session, queue); };
  try {
    start_worker_thread(engine, std::move(body));
  } catch (const ThreadStartError&) {
    // take_files_to_check left out clips already marked, so this removes only marks set in this
    // call, and a later check tries the files again.
    for (const TakeVolumeItem& item : items) engine.volume_checks_started.erase(item.clip_id);
    throw;
  }
}

}  // namespace quenlo
