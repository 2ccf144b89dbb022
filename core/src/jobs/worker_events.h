#pragma once
// The one message type of the engine's channel: every worker reports its result as one of these
// kinds, and only the engine step receives them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/volume_changed.h"
#include "auth/sign_in_events.h"
#include "base/event_channel.h"
#include "base/job_id.h"
#include "jobs/account_info.h"
#include "jobs/linked_project.h"
#include "jobs/run_errors.h"

namespace quenlo {

// The fetched audio file of a take, shared read-only between the cache and its readers.
using TakeAudioBytes = std::shared_ptr<const std::vector<uint8_t>>;

// The account refresh's events name the sign-in they belong to (SessionSlot::generation).
struct AccountLoaded {
  uint64_t session_generation = 0;
  AccountInfo info;
};
struct SignedOut {
  uint64_t session_generation = 0;
};
struct PrepareProgress {
  JobId job = 0;
  std::string text;
  float progress = 0.0f;
};
struct PrepareDone {
  JobId job = 0;
  LinkedProject project;
};
struct PrepareFailed {
  JobId job = 0;
  std::string error;
};
struct CreateStage {
  std::string request_id;
  std::string stage;
};
struct TakesStarted {
  std::string request_id;
  std::vector<std::string> clip_ids;
};
struct TakeReady {
  std::string request_id;
  std::string clip_id;
  std::filesystem::path wav_path;  // empty when the take has no local file
  std::vector<float> peaks;
};
struct TakeFailed {
  std::string request_id;
  std::string clip_id;
  std::string error;
};
struct CreateFinished {
  std::string request_id;
  std::optional<UserError> error;
};
struct InsertFinished {
  std::string request_id;
  std::string clip_id;
  std::optional<std::string> error;
};
struct AccountError {
  uint64_t session_generation = 0;
  std::string error;
};
struct TakeAudioLoaded {
  std::string clip_id;
  std::vector<float> wave;  // empty when the audio was not decodable
  TakeAudioBytes audio;
};
struct TakeAudioFailed {
  std::string clip_id;
};
struct WavSaved {
  std::string request_id;
  std::string clip_id;
  std::filesystem::path path;
  float wav_gain_db = 0.0f;
  bool auto_insert = false;
};
struct MidiSaved {
  std::string request_id;
  std::string clip_id;
  std::filesystem::path path;
  bool from_service = false;
};
struct DownloadFailed {
  std::string request_id;
  std::string clip_id;
  std::string error;
};

using WorkerEvent =
    std::variant<SignInProgress, SignedIn, SignInFailed, AccountLoaded, SignedOut, PrepareProgress,
                 PrepareDone, PrepareFailed, CreateStage, TakesStarted, TakeReady, TakeFailed,
                 CreateFinished, InsertFinished, AccountError, TakeAudioLoaded, TakeAudioFailed,
                 WavSaved, MidiSaved, DownloadFailed, VolumeChanged>;

using WorkerEventSender = ChannelSender<WorkerEvent>;
using WorkerEventReceiver = ChannelReceiver<WorkerEvent>;

inline std::pair<WorkerEventSender, WorkerEventReceiver> make_worker_event_channel() {
  return make_channel<WorkerEvent>();
}

// Puts the event at the end of the channel without waiting; gives it back when the engine is
// gone, and the sender then drops it.
inline std::optional<WorkerEvent> send_worker_event(const WorkerEventSender& tx,
                                                    WorkerEvent event) {
  return tx.state->push(std::move(event));
}

// A sign-in's reports, put on the channel as they come, each stamped with the sign-in's id.
inline SignInSink sign_in_sink(WorkerEventSender tx, JobId job) {
  return [tx = std::move(tx), job](SignInEvent report) {
    std::visit(
        [&](auto& event) {
          event.job = job;
          send_worker_event(tx, std::move(event));
        },
        report);
  };
}

}  // namespace quenlo
