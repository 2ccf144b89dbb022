/*
 * Closes an upload and then follows the service's conversion job to its end. wait_for_conversion
 * fetches the status in a loop, reports progress from each reply, and lets conversion_state reduce
 * the reply to one of four words that decide whether to go on. The readers tolerate missing or
 * mistyped members, so a partial reply leads to defaults and not to an exception. A completed
 * reply is turned into the result, with its receipt merged into the audio already known.
 */
#include "jobs/conversion.h"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>

#include "api/api_request.h"
#include "api/lyvo_link.h"
#include "api/url.h"

namespace quenlo {
namespace {

using nlohmann::json;

// The value at a path of object members; none when a step is missing or not an object.
const json* member_at(const json& reply, std::initializer_list<const char*> path) {
  // Pointers from here and from text_at refer into reply and must not outlive it.
  const json* at = &reply;
  for (const char* key : path) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

const json* text_at(const json& reply, std::initializer_list<const char*> path) {
  const json* value = member_at(reply, path);
  return value != nullptr && value->is_string() ? value : nullptr;
}

std::string text_or_empty(const json& reply, std::initializer_list<const char*> path) {
  const json* value = text_at(reply, path);
  return value != nullptr ? value->get<std::string>() : std::string();
}

// receipt arrives as a copy of the known audio. Entries in the reply replace those with the same
// key and the rest stay: known a=1, b=2 with b=3 in the reply gives a=1, b=3.
ConversionResult completed(const json& reply, std::map<std::string, std::string> receipt) {
  ConversionResult result;
  if (const json* url = text_at(reply, {"project_url"}))
    result.project_url = url->get<std::string>();
  result.studio_version_id = text_or_empty(reply, {"studio_version_id"});
  const json* clips = member_at(reply, {"audio_receipt", "clips"});
  if (clips != nullptr && clips->is_object())
    for (const auto& [digest, text] : clips->items())
      if (text.is_string()) receipt[digest] = text.get<std::string>();
  result.receipt = std::move(receipt);
  return result;
}

double seconds_since(const Clock& clock, MonoTime since) {
  return std::max(0.0, std::chrono::duration<double>(clock.mono_now() - since).count());
}

void show_stage(const ConversionWait& wait, const json& reply, double elapsed) {
  if (!wait.progress) return;
  ProgressReport r = conversion_progress(reply, elapsed);
  wait.progress(std::move(r.text), r.fraction);
}

}  // namespace

std::expected<void, std::string> complete_upload(const SharedSession& session,
                                                 std::string_view job_id, const ApiContext& api) {
  // The id is encoded so that a slash or question mark in it can't change the shape of the path.
  std::string path = std::string(UPLOAD_COMPLETE_PATH) + percent_encode(job_id);
  auto answer = api_request(session, "POST", path, json::object(), api);
  if (answer) return {};
  const ApiError& e = answer.error();
  // The job was already submitted, for instance by an attempt whose answer got lost, so the goal
  // is reached. A 409 without this text remains an error.
  if (e.status == 409 && e.body.find("already been submitted") != std::string::npos) return {};
  return std::unexpected(e.message);
}

std::expected<json, ApiError> get_conversion_status(const SharedSession& session,
                                                    std::string_view job_id,
                                                    const ApiContext& api) {
  std::string path = std::string(CONVERSION_STATUS_PATH) + percent_encode(job_id);
  return api_request(session, "GET", path, std::nullopt, api);
}

std::expected<ConversionResult, std::string> wait_for_conversion(
    std::string_view job_id, const std::map<std::string, std::string>& known_audio,
    const ConversionWait& wait) {
  const Clock& clock = wait.api->seams.clock;
  const MonoTime started = clock.mono_now();
  // The pauses alone add up to 900 x 2 s, or 30 minutes. The 60-minute deadline comes first only
  // when the rest of each round, mainly the request, takes more than about 2 s on average.
  for (int poll = 0; poll < CONVERSION_MAX_POLLS; ++poll) {
    if (wait.cancel != nullptr && wait.cancel->load())
      return std::unexpected(std::string("Cancelled"));
    if (clock.mono_now() - started >= CONVERSION_DEADLINE) break;
    wait.api->seams.sleeper.sleep_for(CONVERSION_POLL_PAUSE);
    auto reply = get_conversion_status(*wait.session, job_id, *wait.api);
    if (!reply) {
      // No status or a server error may pass, so this poll is used up and the next one tries
      // again. Anything else, such as a 404, ends the wait at once.
      if (reply.error().status == 0 || reply.error().status >= 500) continue;
      return std::unexpected(reply.error().message);
    }
    // Comes before the state is judged, so the reply that ends the wait is reported as well.
    show_stage(wait, *reply, seconds_since(clock, started));
    std::string_view state = conversion_state(*reply);
    if (state == "complete") return completed(*reply, known_audio);
    if (state == "error") {
      // The error state can also come from a status text alone. The error member is then missing
      // or null, conversion_error_text has nothing to give, and the fixed message is used.
      const json* error = member_at(*reply, {"error"});
      std::optional<std::string> text = error ? conversion_error_text(*error) : std::nullopt;
      return std::unexpected(text.value_or(CONVERSION_FAILED));
    }
  }
  return std::unexpected(std::string(CONVERSION_TOO_LONG));
}

ProgressReport conversion_progress(const json& reply, double elapsed_seconds) {
  std::string stage = text_or_empty(reply, {"conversion_feedback", "stage"});
  // At 150 s the share is 0.5 and the bar stands at 0.55 + 0.4 x 0.5 = 0.75. From 300 s on it
  // rests at 0.95 while the seconds in the text keep counting.
  double share = std::min(elapsed_seconds / CONVERSION_FULL_BAR_SECONDS, 1.0);
  return {fmt::format("{} ({})", stage_label(stage), duration_text(elapsed_seconds)),
          static_cast<float>(0.55 + 0.4 * share)};
}

// The order of the tests settles replies whose members disagree: an error beats done, and done
// beats the status text, so done true with status "pending" is complete. A reply that matches
// nothing counts as processing, which keeps the wait going.
std::string_view conversion_state(const json& reply) {
  if (!reply.is_object()) return "processing";
  auto error = reply.find("error");
  if (error != reply.end() && !error->is_null()) return "error";
  const json* status = text_at(reply, {"status"});
  std::string_view status_text;
  // A view into reply, without a copy. The views this function returns are literals, so they stay
  // valid after reply is gone.
  if (status != nullptr) status_text = status->get_ref<const std::string&>();
  if (status_text == "error" || text_or_empty(reply, {"conversion_feedback", "status"}) == "failed")
    return "error";
  auto done = reply.find("done");
  if (done != reply.end() && done->is_boolean() && done->get<bool>()) return "complete";
  if (status_text == "pending") return "pending";
  if (status_text == "complete") return "complete";
  return "processing";
}

std::string_view stage_label(std::string_view stage) {
  if (stage == "save_project") return "Saving\u2026";
  if (stage == "read_project") return "Reading your arrangement\u2026";
  if (stage == "process_audio") return "Processing audio\u2026";
  if (stage == "convert_project") return "Building the Studio project\u2026";
  if (stage == "download_archive") return "Lyvo is receiving your project\u2026";
  // An empty or unknown stage ends here too, so the progress text always has a label.
  return "Preparing your project\u2026";
}

std::optional<std::string> conversion_error_text(const json& error) {
  if (error.is_string()) return error.get<std::string>();
  if (error.is_object()) {
    auto message = error.find("message");
    if (message != error.end() && message->is_string()) return message->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace quenlo
