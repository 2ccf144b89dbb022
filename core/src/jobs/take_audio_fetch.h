#pragma once
// Fetching one take's audio for the editor and for playback: the MP3 rendition in ranged parts
// (one piece as the fallback), the WAV when the MP3 cannot be had, and the waveform drawn from it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/api_context.h"
#include "api/session.h"
#include "audio/bytes.h"
#include "jobs/worker_events.h"

namespace quenlo {

inline constexpr size_t MP3_PARTS = 6;
inline constexpr size_t MP3_MAX_BYTES = 268'435'456;  // 256 MiB
inline constexpr size_t MP3_EMPTY_UP_TO = 1'024;
inline constexpr std::chrono::milliseconds MP3_ONE_PIECE_TIMEOUT{120'000};

struct FetchedTakeAudio {
  std::vector<float> wave;             // 960 values, or empty when the bytes do not decode
  std::shared_ptr<const Bytes> audio;  // the file as downloaded, never changed afterwards
};

// The take's audio and wave; none when neither the MP3 nor the WAV could be fetched. Writes the
// log lines of each fallback.
std::optional<FetchedTakeAudio> fetch_take_audio_bytes(const SharedSession& session,
                                                       const std::string& clip_id,
                                                       const ApiContext& ctx);

// The fetch thread's body: ends with exactly one TakeAudioLoaded or TakeAudioFailed.
void fetch_take_audio(const WorkerEventSender& tx, const SharedSession& session,
                      const std::string& clip_id, const ApiContext& ctx);

}  // namespace quenlo
