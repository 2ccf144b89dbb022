#include "engine/take_import.h"

#include "engine/background.h"
#include "engine/current_project.h"
#include "engine/engine_lock.h"
#include "engine/insert_queue.h"
#include "engine/status.h"
#include "jobs/save_take.h"
#include "jobs/take_file_name.h"

namespace quenlo {
namespace {

// Only a regular file counts as the take's saved WAV, as the take list counts it: a folder or a
// pipe in its place is no audio Cubase could import, and the WAV pill's click would do nothing.
bool file_exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Starts the save on a thread of its own; on a refused thread what was marked as running is
// rolled back before the error goes on to the caller's guard.
void start_save_job(Engine& engine, WavDownloadJob job, const DownloadKey& key,
                    std::optional<TakeStatus> status_before) {
  auto body = [job = std::move(job), api = api_context(engine.deps)] {
    save_take_to_project(job, api);
  };
  try {
    start_worker_thread(engine, std::move(body));
  } catch (const ThreadStartError&) {
    engine.downloads_in_flight.erase(key);
    if (Take* take = find_take(engine, key.request_id, key.clip_id); take && status_before)
      take->status = *status_before;
    throw;
  }
}

}  // namespace

void import_take_wav(Engine& engine, std::string_view request_id, std::string_view clip_id,
                     std::optional<InsertWish> wish) {
  assert_engine_locked(engine, "import_take_wav");
  auto info = find_take_file(engine.chats.chats, request_id, clip_id);
  if (!info) return;
  if (file_exists(info->wav_path)) {
    if (wish) queue_insert(engine, request_id, clip_id, std::move(wish->label), wish->origin);
    return;
  }
  TakeKey take_key{std::string(request_id), std::string(clip_id)};
  if (wish) engine.pending_inserts.insert_or_assign(take_key, *wish);
  auto project = current_project(engine);
  if (!project) {
    set_status(engine, NO_PROJECT_FOR_TAKE);
    return;
  }
  Take* take = find_take(engine, request_id, clip_id);
  std::optional<TakeStatus> status_before;
  if (wish && take) {
    status_before = take->status;
    take->status = TakeStatus::Adding;
  }
  DownloadKey key{take_key.first, take_key.second, "wav"};
  engine.downloads_in_flight.insert(key);
  WavDownloadJob job{
      engine.event_tx, take_key.second, project_audio_folder(project->path), info->label,
      take_key.first,  engine.session,  take ? take->gain_db : 0.0f,         wish.has_value()};
  start_save_job(engine, std::move(job), key, status_before);
  ++engine.change_count;
}

}  // namespace quenlo
