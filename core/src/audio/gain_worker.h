#pragma once
// The process's one queue of take volume changes and the worker thread that carries them out.
// Changes of one file that arrive within the worker's 250 ms pause collapse into one rewrite,
// and every rewrite starts from the service's original, so no change builds on the last.
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/bytes.h"
#include "audio/volume_changed.h"
#include "base/seams.h"

namespace quenlo {

// Where finished changes go (VolumeChanged: the level now in the file, or why it could not be
// set); the engine wraps its worker-event sender in one. A sink whose receiver is gone simply
// drops the event.
using VolumeSink = std::function<void(VolumeChanged)>;

// What the volume worker needs of the signed-in session (session_originals gives the engine's);
// each call takes the session's own lock briefly.
class TakeOriginalSource {
 public:
  virtual ~TakeOriginalSource() = default;
  // True while the demo session is signed in; its takes have no files to change.
  virtual bool is_demo_session() = 0;
  // The take's WAV as the service delivers it.
  virtual std::expected<Bytes, std::string> download_take_wav(const std::string& clip_id) = 0;
};

struct GainChange {
  VolumeSink events;
  std::string request_id;
  std::string clip_id;
  std::shared_ptr<TakeOriginalSource> session;
  float gain_db = 0.0f;       // the level the file is to have
  float file_gain_db = 0.0f;  // the level the file has now, as the Take records it
  bool check = false;         // a check of check_take_volumes rather than a user's change
};

// One take file for check_take_volumes.
struct TakeVolumeItem {
  std::string request_id;
  std::string clip_id;
  std::filesystem::path wav_path;
  float wav_gain_db = 0.0f;
};

inline constexpr std::chrono::milliseconds GAIN_PAUSE{250};

// The engine makes one at its creation (one per process); made through make_shared, since its
// worker keeps it alive. The worker runs until the process ends.
class GainQueue : public std::enable_shared_from_this<GainQueue> {
 public:
  explicit GainQueue(const Seams& seams);

  // Queues a change of the file at path (a check gives way to a queued user's change; a user's
  // change keeps the queued one's file level) and starts the worker on the first change.
  // Nothing is queued for the demo session. The error says why the worker could not start;
  // the change stays queued for the next start.
  std::expected<void, std::string> queue(const std::filesystem::path& path, GainChange change);

  // One round of the worker: waits for a change, pauses, then carries out every queued change.
  void run_round();
  size_t queued();

 private:
  void carry_out(const std::string& path, const GainChange& change);
  std::optional<Bytes> find_source(const GainChange& change);
  std::expected<void, std::string> check_file(const std::string& path, const GainChange& change,
                                              const std::optional<Bytes>& source);
  std::expected<void, std::string> rewrite_file(const std::string& path, const GainChange& change,
                                                const std::optional<Bytes>& source);
  void log(const std::string& message);

  Seams seams_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, GainChange> changes_;
  bool worker_started_ = false;
  std::map<std::string, float> written_db_;  // the worker's own memory; only it touches this
};

// Queues a check of every listed file that exists, at the level its Take records.
void check_take_volumes(const std::vector<TakeVolumeItem>& items, const VolumeSink& events,
                        const std::shared_ptr<TakeOriginalSource>& session, GainQueue& queue);

}  // namespace quenlo
