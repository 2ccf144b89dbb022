/*
 * Applies volume changes to take files on one background worker, so callers only queue a change
 * and hear the outcome through its events. Changes are held per path; the worker waits for one,
 * pauses to let more gather, then takes the whole batch and carries it out. Each change either
 * rewrites the file at a new level or checks that it already has the expected one. Both prefer to
 * start from the original audio, kept on disk or downloaded, so that repeated changes do not build
 * on each other. The mutex guards the queued changes and the started flag, and is not held during
 * file work or downloads.
 */
#include "audio/gain_worker.h"

#include <fmt/format.h>

#include "audio/take_files.h"
#include "audio/take_gain.h"
#include "audio/wav_reader.h"
#include "base/log.h"

namespace quenlo {
namespace fs = std::filesystem;

GainQueue::GainQueue(const Seams& seams) : seams_(seams) {}

std::expected<void, std::string> GainQueue::queue(const fs::path& path, GainChange change) {
  // The session's lock is taken and released inside this call, before the queue's lock.
  if (change.session && change.session->is_demo_session()) return {};
  bool start_worker = false;
  {
    std::lock_guard lock(mutex_);
    auto queued = changes_.find(path.string());
    if (queued != changes_.end()) {
      // A check gives way to whatever is already queued for the path, so it can never displace a
      // change of volume.
      if (change.check) return {};
      // The file has not been touched since the earlier change was queued, so that change's idea
      // of its present level still holds. With the file at 0 dB, -3 queued and then -6 asked for,
      // the base stays 0 and the file is scaled by -6, not by -3.
      change.file_gain_db = queued->second.file_gain_db;
    }
    changes_.insert_or_assign(path.string(), std::move(change));
    // Claiming the worker under the lock keeps two simultaneous callers from both starting one.
    start_worker = !worker_started_;
    worker_started_ = true;
  }
  wake_.notify_all();
  if (!start_worker) return {};
  // The worker loops without end and holds a shared pointer to the queue, which therefore must be
  // owned by a shared_ptr and lives on with the thread.
  auto started = seams_.spawner.spawn("", [self = shared_from_this()] {
    for (;;) self->run_round();
  });
  if (started) return {};
  {
    std::lock_guard lock(mutex_);
    // Clearing the flag lets the next call try to start a worker again. The change itself stays in
    // the queue for that worker.
    worker_started_ = false;
  }
  log(fmt::format("volume: couldn't start the volume worker: {}", started.error()));
  return std::unexpected(started.error());
}

size_t GainQueue::queued() {
  std::lock_guard lock(mutex_);
  return changes_.size();
}

void GainQueue::run_round() {
  {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !changes_.empty(); });
  }
  // Changes that arrive during the pause join or replace those already queued.
  seams_.sleeper.sleep_for(GAIN_PAUSE);
  std::map<std::string, GainChange> taken;
  {
    std::lock_guard lock(mutex_);
    // Swapping empties the queue in one step, so a change arriving while this batch is carried out
    // waits for the next round.
    taken.swap(changes_);
  }
  for (const auto& [path, change] : taken) carry_out(path, change);
}

void GainQueue::carry_out(const std::string& path, const GainChange& change) {
  std::expected<void, std::string> done;
  try {
    std::optional<Bytes> source = find_source(change);
    done = change.check ? check_file(path, change, source) : rewrite_file(path, change, source);
  } catch (const std::exception& e) {
    // An exception is turned into an ordinary failure, so it is reported like the others and
    // neither ends the worker's loop nor drops the rest of the batch.
    done = std::unexpected(std::string(e.what()));
  }
  if (done) {
    // Only a success is remembered, as the base for a later rewrite that has no original. A passed
    // check counts too.
    written_db_[path] = change.gain_db;
  } else {
    log(fmt::format("volume of {}: {}", path, done.error()));
  }
  if (!change.events) return;
  std::expected<float, std::string> result(change.gain_db);
  if (!done) result = std::unexpected(done.error());
  change.events(VolumeChanged{.request_id = change.request_id,
                              .clip_id = change.clip_id,
                              .wav_gain_db = std::move(result)});
}

// A kept original is used only if it still reads as a WAV; otherwise a fresh download is kept in
// its place. Without either, check_file leaves the file alone while rewrite_file scales what is
// there.
std::optional<Bytes> GainQueue::find_source(const GainChange& change) {
  auto original = read_file_bytes(original_take_path(change.clip_id, seams_.env));
  if (original && read_wav(*original)) return std::move(*original);
  std::expected<Bytes, std::string> downloaded =
      change.session ? change.session->download_take_wav(change.clip_id)
                     : std::unexpected(std::string("No one is signed in to Lyvo."));
  if (downloaded) {
    keep_take_original(change.clip_id, *downloaded, seams_.env);
    return std::move(*downloaded);
  }
  log(fmt::format("volume: Lyvo's original of {} isn't available ({}); changing the file itself",
                  change.clip_id, downloaded.error()));
  return std::nullopt;
}

std::expected<void, std::string> GainQueue::check_file(const std::string& path,
                                                       const GainChange& change,
                                                       const std::optional<Bytes>& source) {
  if (!source) return {};  // nothing to compare with: the file stays as it is
  auto fresh = apply_wav_gain(*source, change.gain_db);
  if (!fresh) return std::unexpected(fresh.error());
  auto current = read_file_bytes(path);
  if (!current) return std::unexpected(current.error());
  // The file is written only when its level differs from the original with the gain applied, so a
  // matching take is left untouched.
  if (same_level(*current, *fresh)) return {};
  log(fmt::format("volume: {} wasn't Lyvo's audio at {:.1f} dB; putting it back", path,
                  change.gain_db));
  return replace_take_file(path, *fresh);
}

std::expected<void, std::string> GainQueue::rewrite_file(const std::string& path,
                                                         const GainChange& change,
                                                         const std::optional<Bytes>& source) {
  std::expected<Bytes, std::string> fresh;
  if (source) {
    fresh = apply_wav_gain(*source, change.gain_db);
  } else {
    // Without the original, scale the file by the difference from the level it has now.
    auto remembered = written_db_.find(path);
    // The level last written here takes precedence over the one the caller gave. If -3 dB was
    // written and -9 is wanted, the current audio is scaled by -6.
    float base = remembered != written_db_.end() ? remembered->second : change.file_gain_db;
    auto current = read_file_bytes(path);
    if (!current) return std::unexpected(current.error());
    fresh = apply_wav_gain(*current, change.gain_db - base);
  }
  if (!fresh) return std::unexpected(fresh.error());
  return replace_take_file(path, *fresh);
}

void GainQueue::log(const std::string& message) {
  log_line(seams_.env, message);
}

void check_take_volumes(const std::vector<TakeVolumeItem>& items, const VolumeSink& events,
                        const std::shared_ptr<TakeOriginalSource>& session, GainQueue& queue) {
  for (const TakeVolumeItem& item : items) {
    std::error_code ec;
    // A take whose file is missing, or cannot be looked up, is passed over without an event. The
    // error code keeps exists() from throwing.
    if (!fs::exists(item.wav_path, ec)) continue;
    (void)queue.queue(item.wav_path, GainChange{.events = events,
                                                .request_id = item.request_id,
                                                .clip_id = item.clip_id,
                                                .session = session,
                                                .gain_db = item.wav_gain_db,
                                                .file_gain_db = item.wav_gain_db,
                                                .check = true});
  }
}

}  // namespace quenlo
