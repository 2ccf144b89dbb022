/*
 * Gets a take's audio by falling back step by step: the MP3 in parts, the MP3 in one piece, then
 * the WAV. fetch_take_audio runs the chain and reports the result as an event;
 * fetch_take_audio_bytes logs the fallback to the WAV and adds the waveform. Bytes that do not
 * decode are still delivered, with an empty waveform.
 */
#include "jobs/take_audio_fetch.h"

#include <fmt/format.h>

#include <exception>

#include "audio/take_audio.h"
#include "base/log.h"
#include "jobs/ranged_download.h"
#include "jobs/take_download.h"

namespace quenlo {
namespace {

std::expected<Bytes, std::string> fetch_mp3(const SharedSession& session,
                                            const std::string& clip_id, const ApiContext& ctx) {
  auto url = resolve_download_url(session, clip_id, "mp3", ctx);
  if (!url) return std::unexpected(url.error());
  auto parts = download_in_parts(ctx, *url, MP3_PARTS);
  // Parts that succeed with 1,024 bytes or fewer go on to the one-piece fetch without a log line;
  // 1,025 bytes are returned.
  if (parts && parts->size() > MP3_EMPTY_UP_TO) return parts;
  if (!parts)
    log_line(ctx.seams.env, fmt::format("mp3 parts: {}; fetching in one piece", parts.error()));
  OnePieceRules rules;
  rules.max_body = MP3_MAX_BYTES;
  rules.timeout = MP3_ONE_PIECE_TIMEOUT;
  // Same limit as for the parts, so a tiny body fails here too and leads the caller to the WAV.
  rules.empty_up_to = MP3_EMPTY_UP_TO;
  return fetch_one_piece(ctx, *url, rules);
}

std::vector<float> wave_of(const Bytes& bytes) {
  auto decoded = decode_take_audio(ByteView(bytes));
  return decoded ? compute_wave(*decoded) : std::vector<float>{};
}

}  // namespace

std::optional<FetchedTakeAudio> fetch_take_audio_bytes(const SharedSession& session,
                                                       const std::string& clip_id,
                                                       const ApiContext& ctx) {
  auto bytes = fetch_mp3(session, clip_id, ctx);
  if (!bytes) {
    log_line(ctx.seams.env, fmt::format("preview {}: {}; trying the WAV", clip_id, bytes.error()));
    bytes = download_take_wav(session, clip_id, ctx);
    if (!bytes) {
      log_line(ctx.seams.env, fmt::format("preview {}: {}", clip_id, bytes.error()));
      return std::nullopt;
    }
  }
  FetchedTakeAudio fetched;
  // Must come before the move below, which takes the contents out of `bytes`.
  fetched.wave = wave_of(*bytes);
  fetched.audio = std::make_shared<const Bytes>(std::move(*bytes));
  return fetched;
}

void fetch_take_audio(const WorkerEventSender& tx, const SharedSession& session,
                      const std::string& clip_id, const ApiContext& ctx) {
  // Stays empty when the fetch throws, so the failure event is sent. The sending is outside the
  // try block, so an exception there cannot lead to a second event.
  std::optional<FetchedTakeAudio> fetched;
  try {
    fetched = fetch_take_audio_bytes(session, clip_id, ctx);
  } catch (const std::exception& e) {
    // The engine keeps the clip in flight until it hears back, so a fault still reports.
    log_line(ctx.seams.env, fmt::format("preview {}: {}", clip_id, e.what()));
  }
  if (fetched)
    send_worker_event(
        tx, TakeAudioLoaded{clip_id, std::move(fetched->wave), std::move(fetched->audio)});
  else
    send_worker_event(tx, TakeAudioFailed{clip_id});
}

}  // namespace quenlo
