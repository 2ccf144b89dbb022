/*
 * Builds the JSON bodies for rendering a loop as context and for generating a stem, and reads the
 * answers to such requests. For a render, sent_loop first puts the loop on the project's own beat
 * scale, amend_for_loop_content then decides between the project's tracks and a bare metronome,
 * and beat_clicks supplies the downbeats for the body. The functions share no state; what one
 * finds out reaches the next through arguments such as SentLoop. Project JSON is read leniently,
 * with a fallback where a member is missing or has the wrong type.
 */
#include "jobs/create_request.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "api/answer_json.h"
#include "base/unicode_text.h"
#include "jobs/take_label.h"

namespace quenlo {
namespace {

using nlohmann::json;

const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

double number_or(const json* value, double fallback) {
  return value != nullptr && value->is_number() ? value->get<double>() : fallback;
}

bool is_true(const json* value) {
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

json finite_or_null(double value) {
  return std::isfinite(value) ? json(value) : json(nullptr);
}

bool can_sound(const json& track) {
  const json* type = member(track, "type");
  // A track without a type, or with one that is no string, counts as audio. A MIDI track needs a
  // signal chain, either a non-empty array or an object, even an empty one.
  std::string kind = type != nullptr && type->is_string() ? type->get<std::string>() : "audio";
  if (kind == "audio") return true;
  if (kind != "midi") return false;
  const json* chain = member(track, "signalChain");
  return chain != nullptr && ((chain->is_array() && !chain->empty()) || chain->is_object());
}

bool audible(const json& track, bool any_solo) {
  const json* mute = member(track, "mute");
  if (mute != nullptr && mute->is_boolean() && mute->get<bool>()) return false;
  // As soon as one track is soloed, only soloed tracks count. Mute is tested first, so a track
  // that is both muted and soloed stays silent.
  return !any_solo || is_true(member(track, "solo"));
}

bool overlaps_loop(const json& track, double sent_start, double sent_end) {
  const json* clips = member(track, "clips");
  if (clips == nullptr || !clips->is_array()) return false;
  for (const json& clip : *clips) {
    if (!clip.is_object() || is_true(member(clip, "mute"))) continue;
    // The fallbacks are the far ends of the range the wrong way round, so a clip without a start
    // or end never overlaps the loop.
    double clip_start = number_or(member(clip, "startBeats"), std::numeric_limits<double>::max());
    double clip_end = number_or(member(clip, "endBeats"), std::numeric_limits<double>::lowest());
    // Strict on both sides, so touching is not overlapping: a clip over beats 0 to 4 doesn't count
    // for a loop from 4 to 8.
    if (clip_end > sent_start && sent_end > clip_start) return true;
  }
  return false;
}

bool has_loop_content(const json& state, double sent_start, double sent_end) {
  const json* tracks = member(state, "tracks");
  if (tracks == nullptr || !tracks->is_array()) return false;
  // Looks at all tracks, including those that can't sound: a soloed MIDI track without a signal
  // chain still silences the others.
  bool any_solo = std::any_of(tracks->begin(), tracks->end(), [](const json& t) {
    return t.is_object() && is_true(member(t, "solo"));
  });
  return std::any_of(tracks->begin(), tracks->end(), [&](const json& t) {
    return t.is_object() && can_sound(t) && audible(t, any_solo) &&
           overlaps_loop(t, sent_start, sent_end);
  });
}

// Present only away from its default; clamped to 0..1 and widened from 32 bits.
void put_slider(json& body, const char* key, float value, float default_value) {
  // Written as a negated "greater than" so that NaN, for which the comparison is false, is left
  // out like a default. A value of 1.4 is sent as 1.0.
  if (!(std::fabs(value - default_value) > 0.0001f)) return;
  body[key] = finite_or_null(static_cast<double>(std::clamp(value, 0.0f, 1.0f)));
}

}  // namespace

SentLoop sent_loop(const json& state, double start_beats, double end_beats, double tempo) {
  SentLoop loop{start_beats, end_beats, 0.0, false};
  const json* timing = member(state, "timing");
  // bps is beats per second, hence the 60. Without it the tempo is 0, which fails the test for
  // more than 1 below and leaves the loop as it is.
  loop.lyvo_bpm = number_or(timing != nullptr ? member(*timing, "bps") : nullptr, 0.0) * 60.0;
  const json* automation = timing != nullptr ? member(*timing, "bpsAutomation") : nullptr;
  bool automated = automation != nullptr && automation->is_array() && !automation->empty();
  if (!automated && loop.lyvo_bpm > 1.0 && tempo > 1.0 &&
      std::fabs(loop.lyvo_bpm - tempo) / tempo > 0.005) {
    // Keeps the loop's length in seconds when the two tempos differ by more than 0.5 %. With bps 2
    // (120 bpm) and a tempo of 100 the factor is 1.2, so beats 8 to 16 become 9.6 to 19.2. An
    // automated tempo has no single factor, so it is not rescaled.
    double factor = loop.lyvo_bpm / tempo;
    loop.start = start_beats * factor;
    loop.end = factor * end_beats;
    loop.rescaled = true;
  }
  return loop;
}

bool amend_for_loop_content(json& state, double sent_start, double sent_end) {
  if (!state.is_object()) return false;
  bool content = has_loop_content(state, sent_start, sent_end);
  if (content) {
    state["metronome"] = {{"enabled", false}, {"amplitude", 1.0}};
  } else {
    // With nothing to hear in the loop, the tracks are dropped and the metronome is turned on, so
    // the render carries a click instead of silence.
    state["tracks"] = json::array();
    state["amplitude"] = 1;
    state["metronome"] = {{"enabled", true}, {"amplitude", 1.0}};
  }
  return content;
}

std::vector<BeatClick> beat_clicks(double start_beats, double end_beats, double tempo,
                                   uint32_t ts_num, uint32_t ts_den) {
  // fmax also turns a NaN tempo into 1, so the division is always by at least 1.
  const double seconds_per_beat = 60.0 / std::fmax(tempo, 1.0);
  // Bar length in quarter notes: 6/8 gives 6 x 0.5 = 3, and 7/8 gives 3.5. Zeros in the time
  // signature count as 1.
  const double bar = std::max<uint32_t>(ts_num, 1) * (4.0 / std::max<uint32_t>(ts_den, 1));
  std::vector<BeatClick> clicks;
  double position = start_beats;
  while (position < end_beats && clicks.size() < MAX_BEAT_CLICKS) {
    double into_bar = std::fmod(position, bar);
    // fmod keeps the sign of the position: in a bar of 4, beat -1 gives -1, which becomes 3, its
    // place in the bar before zero.
    if (into_bar < 0) into_bar += std::fabs(bar);
    const double bar_start = position - into_bar;
    const double next_bar = bar_start + bar;
    // Rounds up to the next whole beat of the bar. In 4/4 at 120 bpm, a loop from 2.5 to 5 gets
    // beat 3 as number 4 at 0.25 s, then beat 4 as number 1 at 0.75 s.
    const double whole = std::ceil(into_bar);
    const double beat = bar_start + whole;
    // In a 3.5-beat bar, position 3.2 rounds up to 4, past the bar's end. No click is added then,
    // and the step below goes to the bar line at 3.5.
    if (next_bar > beat && beat < end_beats) {
      double count = std::clamp(whole, 0.0, 4294967295.0);
      uint32_t number = count >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(count) + 1;
      clicks.push_back({(beat - start_beats) * seconds_per_beat, number});
    }
    const double next = std::fmin(beat + 1.0, next_bar);
    // At very large positions adding 1 can be lost to rounding; without this exit the loop would
    // stand still.
    if (next <= position) break;
    position = next;
  }
  return clicks;
}

json render_state_body(json state, const std::string& studio_project_id, const SentLoop& loop,
                       const std::vector<BeatClick>& clicks) {
  // Each entry is a pair of seconds from the loop's start and the beat's number in its bar, 1
  // being the bar line.
  json downbeats = json::array();
  for (const BeatClick& c : clicks)
    downbeats.push_back(json::array({finite_or_null(c.seconds), c.beat}));
  return json{{"title", "Lyvo Link agent context"},
              {"lyrics", nullptr},
              {"state", std::move(state)},
              {"from_studio_project_id", studio_project_id},
              {"export_mode", "rendered_context_window"},
              {"start_beats", finite_or_null(loop.start)},
              {"end_beats", finite_or_null(loop.end)},
              {"downbeats", std::move(downbeats)},
              {"web_client_pathname", "/studio"},
              {"render_engine", "v2"}};
}

json generate_stem_body(const StemRequest& stem) {
  // The beats here are those of the loop as sent, so after a rescale they differ from the caller's
  // own.
  json analytics = {{"run_id", stem.request_id},
                    {"context_start_beats", finite_or_null(stem.loop.start)},
                    {"context_end_beats", finite_or_null(stem.loop.end)},
                    {"stem_index", stem.stem_index},
                    {"context_type", stem.project_audio ? "project_audio" : "click_track"},
                    {"insert_mode", stem.auto_insert ? "auto_insert" : "manual"},
                    {"quenlo_app_version", QUENLO_APP_VERSION},
                    {"device_id", stem.device_id}};
  json body = {{"model", stem.model.empty() ? std::string(DEFAULT_MODEL) : stem.model},
               {"context_clip_id", stem.context_clip_id},
               {"instrument", instrument_display_name(stem.instrument)},
               {"styles", std::string(trim_white_space(stem.styles))},
               {"lyrics", is_vocal_instrument(stem.instrument) ? stem.lyrics : std::string()},
               {"studio_project_id", stem.studio_project_id},
               {"analytics_context", std::move(analytics)}};
  put_slider(body, "weirdness", stem.weirdness, 0.5f);
  put_slider(body, "style_influence", stem.style_influence, 0.5f);
  put_slider(body, "audio_influence", stem.audio_influence, 0.25f);
  return body;
}

bool is_vocal_instrument(std::string_view instrument) {
  return instrument == "Backing_Vocals" || instrument == "Vocals";
}

bool is_rate_limit_retry(const ApiError& error) {
  // A body that yields no JSON becomes null and so counts as not retryable. Status 429 alone is
  // not enough: the body must also say retryable is true.
  json body = read_answer_json(error.body).value_or(nullptr);
  if (!body.is_object() || !is_true(member(body, "retryable"))) return false;
  const json* type = member(body, "error_type");
  return error.status == 429 ||
         (type != nullptr && type->is_string() && type->get<std::string>() == "rate_limited");
}

// The span points into response and copies nothing, so response must outlive it and stay
// unchanged.
std::span<const json> clips_of_response(const json& response) {
  if (response.is_array()) return response.get_ref<const json::array_t&>();
  const json* clips = member(response, "clips");
  if (clips != nullptr && clips->is_array()) return clips->get_ref<const json::array_t&>();
  return {};
}

// Clips without a text id are skipped, so the result can be shorter than clips and positions need
// not match.
std::vector<std::string> clip_ids_of(std::span<const json> clips) {
  std::vector<std::string> ids;
  for (const json& clip : clips) {
    const json* id = member(clip, "id");
    if (id != nullptr && id->is_string()) ids.push_back(id->get<std::string>());
  }
  return ids;
}

std::string context_render_error(std::string text) {
  const std::string from = "Generation failed";
  const std::string to = "Context render did not finish";
  // Rewords the failure text poll_clip produces: "Generation failed: no take finished" becomes
  // "Context render did not finish: no take finished". The search resumes behind the inserted
  // words, so each match is replaced once.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace quenlo
