#pragma once
// A take's notes as a MIDI file in the project's MIDI folder: the service's MIDI when it gives
// one, else the take's audio transcribed into notes here.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "api/api_context.h"
#include "api/session.h"
#include "audio/bytes.h"
#include "jobs/worker_events.h"

namespace quenlo {

inline constexpr int MIDI_STATUS_ASKS = 30;
inline constexpr std::chrono::seconds MIDI_STATUS_PAUSE{2};
inline constexpr std::chrono::milliseconds MIDI_DOWNLOAD_TIMEOUT{120'000};
inline constexpr size_t MIDI_MAX_BYTES = 67'108'864;  // 64 MiB; a longer body is cut here

struct MidiJob {
  WorkerEventSender events;  // where the one result goes
  std::string clip_id;
  std::string instrument;  // "Drums" and "Percussion" (exactly) are transcribed as drum hits
  std::string label;       // the MIDI track's name and the base of the file name
  std::filesystem::path midi_folder;
  std::string request_id;
  SharedSession session;
  std::shared_ptr<const Bytes> cached_audio;  // the take's fetched audio; null when none
  double tempo_bpm = 120.0;
  uint32_t time_sig_numerator = 4;
  uint32_t time_sig_denominator = 4;
};

struct SavedMidi {
  std::filesystem::path path;
  bool from_service = false;  // false: the notes were transcribed here
};

// The first text met in a depth-first walk (an array's last element first, an object's
// greatest key first) that is an https address naming ".mid" or "midi"; none when none is.
std::optional<std::string> find_midi_url(const nlohmann::json& value);

// Asks the service for the take's MIDI (waiting while it is prepared), then fetches the file
// from the address it gives, which must be on one of its media hosts. The error is the reason
// the service's MIDI cannot be had.
std::expected<Bytes, std::string> fetch_service_midi(const SharedSession& session,
                                                     const std::string& clip_id,
                                                     const ApiContext& api);

// The whole job but its event: the service's MIDI or a transcription, written under a fresh
// name in the MIDI folder. The error is the text the job reports.
std::expected<SavedMidi, std::string> write_take_midi(const MidiJob& job, const ApiContext& api);

// The job's thread: write_take_midi, then exactly one event, MidiSaved or DownloadFailed.
void save_take_midi(const MidiJob& job, const ApiContext& api);

}  // namespace quenlo
