#pragma once
// The pieces of a Create run that are decided from its inputs and the studio project alone:
// the loop in the service copy's tempo, whether the loop holds audible material, the beat
// clicks, and the two request bodies.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_error.h"

namespace quenlo {

inline constexpr const char* DEFAULT_MODEL = "wendro-pellam";
inline constexpr const char* QUENLO_APP_VERSION = "0.7.34";

// The loop as sent to the service.
struct SentLoop {
  double start = 0.0;
  double end = 0.0;
  double lyvo_bpm = 0.0;  // the service copy's tempo; 0 when it has none
  bool rescaled = false;  // the tempos differ by more than half a per cent
};

// Moves the loop into the service copy's beat grid when its tempo (not automated) differs from
// Cubase's by more than 0.5 %.
SentLoop sent_loop(const nlohmann::json& state, double start_beats, double end_beats, double tempo);

// Whether an audible track has an unmuted clip overlapping the loop; amends the state to the
// project-audio context (metronome off) or to the click-track context (no tracks, metronome on).
// A state that is not an object has no content and stays as it is.
bool amend_for_loop_content(nlohmann::json& state, double sent_start, double sent_end);

struct BeatClick {
  double seconds = 0.0;  // from the loop start
  uint32_t beat = 0;     // 1 at each bar line
  bool operator==(const BeatClick&) const = default;
};

// Far more beats than any real cycle holds (14 hours at 120 bpm); a host reporting a cycle of
// billions of beats would otherwise have the run list them all.
inline constexpr size_t MAX_BEAT_CLICKS = 100'000;

// Every whole beat of every bar inside [start_beats, end_beats), in Cubase's tempo; at most the
// first MAX_BEAT_CLICKS.
std::vector<BeatClick> beat_clicks(double start_beats, double end_beats, double tempo,
                                   uint32_t ts_num, uint32_t ts_den);

nlohmann::json render_state_body(nlohmann::json state, const std::string& studio_project_id,
                                 const SentLoop& loop, const std::vector<BeatClick>& clicks);

// What one generate-stem request is made of.
struct StemRequest {
  std::string model;
  std::string context_clip_id;
  std::string instrument;  // the id, e.g. "Backing_Vocals"
  std::string styles;
  std::string lyrics;
  std::string studio_project_id;
  std::string request_id;
  SentLoop loop;
  uint32_t stem_index = 0;
  bool project_audio = false;  // the context type: project audio, else a click track
  bool auto_insert = false;
  std::string device_id;
  float weirdness = 0.5f;
  float style_influence = 0.5f;
  float audio_influence = 0.25f;
};

nlohmann::json generate_stem_body(const StemRequest& stem);

// "Backing_Vocals" and "Vocals" exactly.
bool is_vocal_instrument(std::string_view instrument);

// A refusal the service marks retryable: status 429 or error type "rate_limited".
bool is_rate_limit_retry(const ApiError& error);

// The response itself when it is an array, else its "clips" array, else nothing; a view into the
// response, never a copy of it.
std::span<const nlohmann::json> clips_of_response(const nlohmann::json& response);
// The text "id" of each object, in order.
std::vector<std::string> clip_ids_of(std::span<const nlohmann::json> clips);

// A poll error of the context clip, worded as the context render's.
std::string context_render_error(std::string text);

}  // namespace quenlo
