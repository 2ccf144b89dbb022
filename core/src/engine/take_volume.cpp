/*
 * Puts a take's chosen level into effect. The level is clamped and stored in the history, then a
 * job goes to the gain queue with the WAV's path, the level and a source for the original audio.
 * The outcome returns later as an event through the sink, so nothing here waits for the file work.
 * set_take_gain asserts the engine lock because it edits the history and the change count.
 */
#include "engine/take_volume.h"

#include <algorithm>
#include <cmath>

#include "api/demo_session.h"
#include "engine/background.h"
#include "engine/engine_lock.h"
#include "engine/status.h"
#include "jobs/take_download.h"

namespace quenlo {
namespace {

class SessionOriginals final : public TakeOriginalSource {
 public:
  SessionOriginals(SharedSession session, ApiContext api)
      : session_(std::move(session)), api_(std::move(api)) {}
  bool is_demo_session() override { return session_ && quenlo::is_demo_session(*session_); }
  std::expected<Bytes, std::string> download_take_wav(const std::string& clip_id) override {
    return quenlo::download_take_wav(session_, clip_id, api_);
  }

 private:
  SharedSession session_;
  ApiContext api_;
};

}  // namespace

float clamp_take_gain(float gain_db) {
  // Tested before the clamp because std::clamp lets NaN through: comparisons with it are false.
  // Infinity also becomes 0 dB here, not the nearest limit.
  if (!std::isfinite(gain_db)) return 0.0f;
  return std::clamp(gain_db, MIN_TAKE_GAIN_DB, MAX_TAKE_GAIN_DB);
}

VolumeSink volume_sink(const WorkerEventSender& tx) {
  // The lambda holds its own copy of the sender, so the sink can outlive the caller's reference.
  return [tx](VolumeChanged change) { send_worker_event(tx, std::move(change)); };
}

std::shared_ptr<TakeOriginalSource> session_originals(SharedSession session, ApiContext api) {
  return std::make_shared<SessionOriginals>(std::move(session), std::move(api));
}

void queue_take_file_volume(Engine& engine, std::string_view request_id, std::string_view clip_id,
                            const Take& take) {
  std::error_code ec;
  // The error_code overload returns false instead of throwing, so a path that can't be checked
  // counts as a missing file and nothing is queued.
  if (take.wav_path.empty() || !std::filesystem::exists(take.wav_path, ec)) return;
  GainChange change{.events = volume_sink(engine.event_tx),
                    .request_id = std::string(request_id),
                    .clip_id = std::string(clip_id),
                    .session = session_originals(engine.session, api_context(engine.deps)),
                    .gain_db = take.gain_db,
                    .file_gain_db = take.wav_gain_db,
                    .check = false};
  auto queued = engine.gain_queue->queue(take.wav_path, std::move(change));
  if (!queued)
    set_status_message(engine, "Couldn\u2019t change the take\u2019s volume: " + queued.error());
}

void set_take_gain(Engine& engine, std::string_view request_id, std::string_view clip_id,
                   float gain_db) {
  assert_engine_locked(engine, "set_take_gain");
  if (Take* take = find_take(engine, request_id, clip_id)) {
    // Stored before queuing, since queue_take_file_volume reads the level from the take.
    take->gain_db = clamp_take_gain(gain_db);
    queue_take_file_volume(engine, request_id, clip_id, *take);
  }
  save_chats(engine);
  ++engine.change_count;
}

}  // namespace quenlo
