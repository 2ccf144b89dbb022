/*
 * Polls one clip in a loop that sleeps, asks and reads the answer until there is an outcome. An
 * answer that settles nothing, be it a missing clip, an unknown status or an unexpected shape,
 * just leads to another round. Some request errors end the wait and others are ridden out, with
 * the time limit as the final bound.
 */
#include "jobs/clip_poll.h"

#include <optional>

#include "api/api_request.h"
#include "api/endpoints.h"
#include "api/url.h"

namespace quenlo {
namespace {

using nlohmann::json;

// Accepts a bare array or an object with a clips array. The pointer refers into answer, so it is
// valid only while answer lives unchanged.
const json* clip_list(const json& answer) {
  if (answer.is_array()) return &answer;
  if (answer.is_object()) {
    auto it = answer.find("clips");
    if (it != answer.end() && it->is_array()) return &*it;
  }
  return nullptr;
}

const json* find_clip(const json& list, std::string_view clip_id) {
  for (const json& item : list) {
    if (!item.is_object()) continue;
    auto id = item.find("id");
    if (id != item.end() && id->is_string() && id->get_ref<const std::string&>() == clip_id)
      return &item;
  }
  return nullptr;
}

// What one answer decides: none while the clip is still being made.
std::optional<std::expected<json, std::string>> read_clip_answer(const json& answer,
                                                                 std::string_view clip_id) {
  const json* list = clip_list(answer);
  const json* clip = list != nullptr ? find_clip(*list, clip_id) : nullptr;
  if (clip == nullptr) return std::nullopt;
  auto status = clip->find("status");
  if (status == clip->end() || !status->is_string()) return std::nullopt;
  const std::string& s = status->get_ref<const std::string&>();
  if (s == "complete") return *clip;
  if (s != "error" && s != "failed") return std::nullopt;
  std::string detail = "no take finished";
  auto metadata = clip->find("metadata");
  if (metadata != clip->end() && metadata->is_object()) {
    auto message = metadata->find("error_message");
    if (message != metadata->end() && message->is_string()) detail = message->get<std::string>();
  }
  return std::unexpected("Generation failed: " + detail);
}

}  // namespace

std::expected<json, std::string> poll_clip(const SharedSession& session,
                                           uint64_t session_generation, std::string_view clip_id,
                                           const std::atomic<bool>& cancel, const ApiContext& ctx) {
  if (cancel.load()) return std::unexpected("Cancelled");
  const MonoTime start = ctx.seams.clock.mono_now();
  std::optional<MonoTime> pause_until;
  // The clip id comes from a service answer: encoded so it cannot change the address's shape.
  const std::string path = clip_status_path(clip_id);
  for (;;) {
    if (ctx.seams.clock.mono_now() - start > CLIP_POLL_LIMIT)
      return std::unexpected("Take did not finish in time.");
    // Sleeping comes first, so even the first request waits one interval.
    ctx.seams.sleeper.sleep_for(CLIP_POLL_EVERY);
    // During a rate-limit pause the loop keeps ticking without asking, so a cancel is noticed
    // after about a second, not after 60.
    if (!pause_until || ctx.seams.clock.mono_now() >= *pause_until) {
      // Checked before each request, so a wait begun under one sign-in doesn't carry on under
      // another.
      if (auto changed = sign_in_changed(*session, session_generation))
        return std::unexpected(*changed);
      auto answer = api_request(session, "GET", path, std::nullopt, ctx);
      if (!answer) {
        // 429 starts a pause, and other codes from 1 to 499 end the wait with the request's
        // message. Status 0 and codes from 500 up match neither branch, so the next pass asks
        // again.
        uint16_t status = answer.error().status;
        if (status == 429)
          pause_until = ctx.seams.clock.mono_now() + CLIP_POLL_RATE_LIMIT_PAUSE;
        else if (status >= 1 && status <= 499)
          return std::unexpected(answer.error().message);
      } else if (auto outcome = read_clip_answer(*answer, clip_id)) {
        return *outcome;
      }
    }
    if (cancel.load()) return std::unexpected("Cancelled");
  }
}

}  // namespace quenlo
