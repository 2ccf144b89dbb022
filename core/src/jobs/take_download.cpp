/*
 * Asks the service for a take's download address until the file is ready, then downloads the WAV
 * and checks it. resolve_download_url repeats the request; read_answer turns each answer into a
 * Step, which is either a final result or none for another round. The pauses happen inside the
 * helpers, before they return none, and the counters in ResolveState bound the rounds.
 * download_take_wav uses one resolved address for both the ranged and the one-piece fetch.
 */
#include "jobs/take_download.h"

#include <fmt/format.h>

#include <array>

#include "api/api_request.h"
#include "api/endpoints.h"
#include "api/url.h"
#include "audio/wav_reader.h"
#include "base/log.h"
#include "base/unicode_text.h"
#include "jobs/media_url.h"

namespace quenlo {
namespace {

// The first four rate-limited answers wait 1, 2, 4 and 8 s, 15 s in all; the fifth ends the call.
constexpr std::array<int, 4> RATE_LIMIT_WAITS = {1, 2, 4, 8};
// Waits 5 s, then 15 s; a third internal error ends the call.
constexpr std::array<int, 2> INTERNAL_ERROR_WAITS = {5, 15};
constexpr std::chrono::seconds PROCESSING_WAIT{2};

std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The waits used so far in one call, and what the next answer tells the loop to do.
struct ResolveState {
  size_t rate_limited = 0;
  size_t internal_errors = 0;
  int processing = 0;
  int unclear = 0;
};

using Step = std::optional<std::expected<std::string, std::string>>;  // none: ask again

// Only the two reasons below are retried; with another, or none, the call ends with the service's
// message or a fixed sentence.
Step refused(const nlohmann::json& answer, ResolveState& state, Sleeper& sleeper) {
  std::string reason = text_member(answer, "reason").value_or("");
  if (reason == "rate_limited") {
    if (state.rate_limited == RATE_LIMIT_WAITS.size())
      return std::unexpected("Lyvo is busy. Try again in a moment.");
    sleeper.sleep_for(std::chrono::seconds(RATE_LIMIT_WAITS[state.rate_limited++]));
    return std::nullopt;
  }
  if (reason == "internal_error") {
    if (state.internal_errors == INTERNAL_ERROR_WAITS.size())
      return std::unexpected("Lyvo couldn't prepare this take's audio.");
    sleeper.sleep_for(std::chrono::seconds(INTERNAL_ERROR_WAITS[state.internal_errors++]));
    return std::nullopt;
  }
  std::optional<std::string> message = text_member(answer, "message");
  if (!message) return std::unexpected("This take's audio isn't available.");
  // Shown on the status line as it is: a message of megabytes would be laid out every frame.
  return std::unexpected(std::string(first_scalars(*message, MESSAGE_BODY_CHARS)));
}

// An answer the loop does not understand is asked again after a pause, a bounded number of times.
Step unclear(ResolveState& state, Sleeper& sleeper) {
  if (++state.unclear > MAX_UNCLEAR_ANSWERS)
    return std::unexpected("Lyvo didn't send a download address.");
  sleeper.sleep_for(PROCESSING_WAIT);
  return std::nullopt;
}

Step read_answer(const nlohmann::json& answer, ResolveState& state, const ApiContext& ctx) {
  if (!answer.is_object()) return unclear(state, ctx.seams.sleeper);
  auto ok = answer.find("ok");
  // Only a boolean false counts as a refusal; a missing or differently typed "ok" goes on to the
  // status.
  if (ok != answer.end() && ok->is_boolean() && !ok->get<bool>())
    return refused(answer, state, ctx.seams.sleeper);
  std::string status = text_member(answer, "status").value_or("");
  if (status == "error") return std::unexpected("Lyvo couldn't prepare this take's audio.");
  if (status == "processing") {
    if (++state.processing > MAX_PROCESSING_ANSWERS)
      return std::unexpected("Lyvo took too long to prepare the audio.");
    ctx.seams.sleeper.sleep_for(PROCESSING_WAIT);
    return std::nullopt;
  }
  // The status need not be "ready": an address is considered with any status but "error" and
  // "processing", which were dealt with above.
  auto url = text_member(answer, "download_url");
  if (!url) {
    if (status == "ready") return std::unexpected("Lyvo didn't send a download address.");
    return unclear(state, ctx.seams.sleeper);
  }
  if (!is_known_media_url(*url, ctx.config))
    return std::unexpected("The take's download address isn't one Lyvo uses.");
  return *url;
}

bool opens_as_wav(const Bytes& bytes) {
  return read_wav(ByteView(bytes)).has_value();
}

}  // namespace

std::expected<std::string, std::string> resolve_download_url(const SharedSession& session,
                                                             std::string_view clip_id,
                                                             std::string_view format,
                                                             const ApiContext& ctx) {
  // The clip id comes from a service answer: encoded so it cannot change the address's shape.
  std::string path = clip_download_path(clip_id, format);
  // The counters last for the whole call and are not reset by a different kind of answer. At most
  // 4 + 2 + 90 + 30 = 126 answers lead to another round, so the 127th request is the last at the
  // latest, after 15 + 20 + 180 + 60 = 275 s of pauses.
  ResolveState state;
  for (;;) {
    auto answer = api_request(session, "GET", path, std::nullopt, ctx);
    if (!answer) return std::unexpected(answer.error().message);
    // A Step holding an error is also true here; only an empty Step continues the loop.
    if (Step step = read_answer(*answer, state, ctx)) return *step;
  }
}

std::expected<Bytes, std::string> download_take_wav(const SharedSession& session,
                                                    std::string_view clip_id,
                                                    const ApiContext& ctx) {
  auto url = resolve_download_url(session, clip_id, "wav", ctx);
  if (!url) return std::unexpected(url.error());
  auto parts = download_in_parts(ctx, *url, 8);
  if (!parts) {
    log_line(ctx.seams.env, fmt::format("wav parts: {}; fetching in one piece", parts.error()));
  } else if (opens_as_wav(*parts)) {
    return parts;
  } else {
    log_line(ctx.seams.env, "wav parts: not a WAV, fetching in one piece");
  }
  auto whole = fetch_one_piece(ctx, *url, OnePieceRules{});
  if (!whole) return std::unexpected(whole.error());
  // The one-piece body is checked too, as the default rules cut a long body at MAX_TAKE_BYTES and
  // set no lower limit.
  if (!opens_as_wav(*whole)) return std::unexpected("The take from Lyvo isn't a WAV file.");
  return whole;
}

}  // namespace quenlo
