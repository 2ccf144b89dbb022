/*
 * Checks, one function at a time and without an engine or a service, the steps that prepare a
 * create request and read its outcome. The loop is converted to the project's tempo, the project
 * state is amended for what sounds in it, and click times are worked out. These values are the
 * kind the two body builders take: a SentLoop goes into both, the state and the clicks into the
 * render body. The last tests cover the reply side: retry decisions, clip ids and error wording.
 * The small builders return fresh values, so no test depends on another. Several bodies are
 * compared as dumped text, which pins key order and number format too.
 */
#include "jobs/create_request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quenlo {
namespace {

using nlohmann::json;

// The state holds its tempo in beats per second, so 120 bpm is stored as 2.0.
json state_at(double bpm) {
  return json{{"timing", {{"bps", bpm / 60.0}}}};
}

// Rescaling needs a plain numeric bps, no tempo automation entries, a usable request tempo and a
// gap larger than a small tolerance. An empty bpsAutomation array counts as no automation, while a
// bps given as text or a tempo of 0.5 turns rescaling off.
TEST(SentLoop, TempoRescaleFigures) {
  struct Case {
    json state;
    double tempo;
    bool rescaled;
  };
  const std::vector<Case> cases = {
      {state_at(120), 120.5, false},  // 0.41 % apart
      {state_at(120), 121.0, true},   // 0.83 % apart
      {json{{"timing", {{"bps", 2}, {"bpsAutomation", {1}}}}}, 100.0, false},
      {json{{"timing", {{"bps", 2}, {"bpsAutomation", json::array()}}}}, 100.0, true},
      {json{{"timing", {{"bps", "2"}}}}, 100.0, false},
      {json::object(), 100.0, false},
      {json::array(), 100.0, false},
      {state_at(120), 0.5, false},
      {state_at(60), 120.0, true},
  };
  for (const Case& c : cases) {
    SentLoop loop = sent_loop(c.state, 8, 16, c.tempo);
    EXPECT_EQ(loop.rescaled, c.rescaled) << c.state.dump() << " at " << c.tempo;
    // Without rescaling the loop keeps the beats it was given.
    if (!c.rescaled) {
      EXPECT_EQ(loop.start, 8.0);
    }
  }
  // Rescaling keeps the time and changes the beats: beat 8 at 121 bpm falls at 3.967 s, and at the
  // project's 120 bpm that moment is beat 7.934.
  SentLoop loop = sent_loop(state_at(120), 8, 16, 121);
  EXPECT_DOUBLE_EQ(loop.lyvo_bpm, 120.0);
  EXPECT_DOUBLE_EQ(loop.start, 8 * 120.0 / 121.0);
  EXPECT_DOUBLE_EQ(loop.end, 16 * 120.0 / 121.0);
  EXPECT_NEAR(loop.start, 7.934, 0.0005);
  EXPECT_NEAR(loop.end, 15.868, 0.0005);
}

// Builds a track with a single clip. Keys in extra replace the defaults, which is how the tests
// below turn it into a MIDI or bus track.
json audio_track(double start, double end, json extra = json::object()) {
  json track = {{"type", "audio"}, {"clips", {{{"startBeats", start}, {"endBeats", end}}}}};
  track.update(extra);
  return track;
}

// Only the verdict is returned; the amended state is dropped with the local copy.
bool content(json tracks, double start = 8, double end = 16) {
  json state = {{"tracks", std::move(tracks)}};
  return amend_for_loop_content(state, start, end);
}

TEST(LoopContent, WhichTracksCount) {
  // The clip reaches one beat into the default loop of 8 to 16, which is enough. Both edges are
  // exclusive, as the next two cases show.
  EXPECT_TRUE(content({audio_track(0, 9)}));
  EXPECT_FALSE(content({audio_track(0, 8)})) << "a clip that ends at the loop start";
  EXPECT_FALSE(content({audio_track(16, 20)})) << "a clip that starts at the loop end";
  EXPECT_FALSE(content({audio_track(0, 9, {{"mute", true}})}));
  EXPECT_TRUE(content({audio_track(0, 9, {{"mute", "yes"}})})) << "a mute that is no boolean";
  // One soloed track: only soloed, unmuted tracks count.
  EXPECT_FALSE(content({audio_track(0, 9), audio_track(30, 40, {{"solo", true}})}));
  EXPECT_FALSE(content({audio_track(0, 9, {{"solo", true}, {"mute", true}})}));
  EXPECT_TRUE(content({audio_track(0, 9, {{"solo", true}})}));
  // MIDI tracks sound only with a signal chain.
  EXPECT_FALSE(content({audio_track(0, 9, {{"type", "midi"}, {"signalChain", json::array()}})}));
  // An object counts as a signal chain even when empty, whereas an array needs at least one entry.
  EXPECT_TRUE(content({audio_track(0, 9, {{"type", "midi"}, {"signalChain", json::object()}})}));
  EXPECT_TRUE(content({audio_track(0, 9, {{"type", "midi"}, {"signalChain", {1}}})}));
  EXPECT_FALSE(content({audio_track(0, 9, {{"type", "midi"}})}));
  EXPECT_FALSE(content({audio_track(0, 9, {{"type", "bus"}})}));
  EXPECT_TRUE(content({audio_track(0, 9, {{"type", 7}})})) << "a type that is no text is audio";
  // A muted clip does not count; missing bounds never overlap.
  EXPECT_FALSE(content({{{"clips", {{{"startBeats", 0}, {"endBeats", 9}, {"mute", true}}}}}}));
  EXPECT_FALSE(content({{{"clips", {{{"startBeats", 0}}}}}}));
  // Entries that are not objects are skipped rather than raising an error.
  EXPECT_FALSE(content({"not a track", 5}));
}

TEST(LoopContent, ProjectAudioKeepsTracksAndTurnsTheMetronomeOff) {
  json state = {{"tracks", {audio_track(0, 9)}}, {"metronome", 5}};
  ASSERT_TRUE(amend_for_loop_content(state, 8, 16));
  EXPECT_EQ(state["tracks"].size(), 1u);
  EXPECT_EQ(state["metronome"], (json{{"enabled", false}, {"amplitude", 1.0}}));
  EXPECT_FALSE(state.contains("amplitude"));
}

// With nothing sounding in the loop, the tracks are cleared and the metronome is switched on.
// Comparing the dump tells the integer 1 from the float 1.0, which json equality would treat as
// the same.
TEST(LoopContent, ClickTrackEmptiesTheTracks) {
  json state = {{"tracks", {audio_track(0, 8)}}, {"timing", {{"bps", 2}}}};
  ASSERT_FALSE(amend_for_loop_content(state, 8, 16));
  EXPECT_EQ(
      state.dump(),
      R"({"amplitude":1,"metronome":{"amplitude":1.0,"enabled":true},"timing":{"bps":2},"tracks":[]})");
  // A state that is no object yields false and stays untouched.
  json not_object = json::array({1});
  EXPECT_FALSE(amend_for_loop_content(not_object, 8, 16));
  EXPECT_EQ(not_object, json::array({1}));
}

// The first whole beat after 1.5 is beat 2, the third of its bar: half a beat at 120 bpm gives
// 0.25 s. Beat 4 is the end and gets no click.
TEST(BeatClicks, FourFourFromBeatOneAndAHalf) {
  EXPECT_EQ(beat_clicks(1.5, 4, 120, 4, 4), (std::vector<BeatClick>{{0.25, 3}, {0.75, 4}}));
}

// A 7/8 bar lasts 3.5 quarter beats, so the second bar begins at 1.75 s and its clicks fall on
// half beats: 3.5, 4.5, 5.5 and 6.5.
TEST(BeatClicks, SevenEightRestartsTheCountAtTheBarLine) {
  std::vector<BeatClick> expected = {{0.0, 1},  {0.5, 2},  {1.0, 3},  {1.5, 4},
                                     {1.75, 1}, {2.25, 2}, {2.75, 3}, {3.25, 4}};
  EXPECT_EQ(beat_clicks(0, 7, 120, 7, 8), expected);
}

TEST(BeatClicks, ZeroSignatureAndTempoAndOddInputs) {
  auto zero = beat_clicks(0, 5, 0, 0, 0);  // 1/1: a bar of 4 beats; 1 bpm
  ASSERT_EQ(zero.size(), 5u);
  EXPECT_EQ(zero[4], (BeatClick{240.0, 1}));
  EXPECT_EQ(zero[3], (BeatClick{180.0, 4}));
  EXPECT_TRUE(beat_clicks(4, 4, 120, 4, 4).empty());
  EXPECT_TRUE(beat_clicks(std::nan(""), 4, 120, 4, 4).empty());
  // Beat -1 is the fourth of the bar before zero, so the count must wrap downwards. Times are
  // measured from the loop start, hence 0.0 for it.
  auto negative = beat_clicks(-1, 1, 60, 4, 4);
  EXPECT_EQ(negative, (std::vector<BeatClick>{{0.0, 4}, {1.0, 1}}));
}

TEST(BeatClicks, AHugeCycleListsOnlyTheFirstBeats) {
  auto clicks = beat_clicks(0, 1e12, 120, 4, 4);
  ASSERT_EQ(clicks.size(), MAX_BEAT_CLICKS);
  EXPECT_EQ(clicks[0], (BeatClick{0.0, 1}));
  EXPECT_EQ(clicks[5], (BeatClick{2.5, 2}));
  // The last click counting 4 relies on MAX_BEAT_CLICKS being a multiple of four.
  EXPECT_EQ(clicks.back(), (BeatClick{(MAX_BEAT_CLICKS - 1) * 0.5, 4}));
}

// The json library writes infinity as null, and its objects sort their keys, including those
// nested in the state.
TEST(RenderStateBody, KeysInByteOrderAndNullsForNonFinite) {
  SentLoop loop{1.5, std::numeric_limits<double>::infinity(), 0, false};
  json body =
      render_state_body(json{{"b", 1}, {"a", {{"z", 1}, {"y", 2}}}}, "sp-1", loop, {{0.25, 3}});
  EXPECT_EQ(
      body.dump(),
      R"({"downbeats":[[0.25,3]],"end_beats":null,"export_mode":"rendered_context_window",)"
      R"("from_studio_project_id":"sp-1","lyrics":null,"render_engine":"v2","start_beats":1.5,)"
      R"("state":{"a":{"y":2,"z":1},"b":1},"title":"Lyvo Link agent context","web_client_pathname":"/studio"})");
}

// Styles carry stray whitespace and lyrics are set for an instrument that is not vocal, so the
// default body shows both the trimming and the dropped lyrics.
StemRequest stem() {
  StemRequest s;
  s.context_clip_id = "ctx-1";
  s.instrument = "Bass";
  s.styles = "  warm funk \n";
  s.lyrics = "la la";
  s.studio_project_id = "sp-1";
  s.request_id = "r1";
  s.loop = SentLoop{8, 16, 0, false};
  s.stem_index = 1;
  s.device_id = "dev";
  return s;
}

TEST(GenerateStemBody, DefaultsSendNoSliders) {
  EXPECT_EQ(
      generate_stem_body(stem()).dump(),
      R"({"analytics_context":{"context_end_beats":16.0,"context_start_beats":8.0,"context_type":"click_track",)"
      R"("device_id":"dev","insert_mode":"manual","quenlo_app_version":"0.7.34","run_id":"r1","stem_index":1},)"
      R"("context_clip_id":"ctx-1","instrument":"Bass","lyrics":"","model":"wendro-pellam","studio_project_id":"sp-1",)"
      R"("styles":"warm funk"})");
}

TEST(GenerateStemBody, SlidersAwayFromTheirDefaults) {
  StemRequest s = stem();
  s.weirdness = 0.50005f;  // inside 0.0001: left out
  s.style_influence = 1.7f;
  s.audio_influence = 0.3f;
  s.model = "m2";
  s.project_audio = true;
  s.auto_insert = true;
  json body = generate_stem_body(s);
  EXPECT_FALSE(body.contains("weirdness"));
  EXPECT_EQ(body["style_influence"].dump(), "1.0");
  // The slider is a float widened to double, so 0.3f shows its full binary value.
  EXPECT_EQ(body["audio_influence"].dump(), "0.30000001192092896");
  EXPECT_EQ(body["model"], "m2");
  EXPECT_EQ(body["analytics_context"]["context_type"], "project_audio");
  EXPECT_EQ(body["analytics_context"]["insert_mode"], "auto_insert");
  // NaN cannot be clamped and is left out, while minus infinity clamps to 0.0 and is sent.
  s.weirdness = std::nanf("");
  EXPECT_FALSE(generate_stem_body(s).contains("weirdness"));
  s.weirdness = -std::numeric_limits<float>::infinity();
  EXPECT_EQ(generate_stem_body(s)["weirdness"].dump(), "0.0");
}

TEST(GenerateStemBody, LyricsOnlyForVocalIds) {
  for (const char* id : {"Vocals", "Backing_Vocals"}) {
    StemRequest s = stem();
    s.instrument = id;
    EXPECT_EQ(generate_stem_body(s)["lyrics"], "la la") << id;
  }
  // The match is exact and case sensitive, so the spaced form of a vocal id does not qualify.
  for (const char* id : {"vocals", "Lead_Vocals", "Backing Vocals"}) {
    StemRequest s = stem();
    s.instrument = id;
    EXPECT_EQ(generate_stem_body(s)["lyrics"], "") << id;
  }
  // The underscore becomes a space only in the sent name; the lyrics check has to use the original
  // id.
  StemRequest s = stem();
  s.instrument = "Backing_Vocals";
  EXPECT_EQ(generate_stem_body(s)["instrument"], "Backing Vocals");
}

// A 429 needs retryable to be the boolean true in a JSON object. A 503 must also carry the
// rate_limited error type.
TEST(RateLimitRetry, OnlyRetryableRateLimits) {
  EXPECT_TRUE(is_rate_limit_retry(ApiError{429, "", R"({"retryable": true})"}));
  EXPECT_FALSE(is_rate_limit_retry(ApiError{429, "", R"({"error": "slow"})"}));
  EXPECT_TRUE(is_rate_limit_retry(
      ApiError{503, "", R"({"retryable": true, "error_type": "rate_limited"})"}));
  EXPECT_FALSE(is_rate_limit_retry(ApiError{503, "", R"({"retryable": true})"}));
  EXPECT_FALSE(is_rate_limit_retry(ApiError{429, "", R"({"retryable": "true"})"}));
  EXPECT_FALSE(is_rate_limit_retry(ApiError{429, "", ""}));
  EXPECT_FALSE(is_rate_limit_retry(ApiError{429, "", "retryable"}));
  EXPECT_FALSE(is_rate_limit_retry(ApiError{429, "", R"([{"retryable": true}])"}));
}

// Entries without a text id drop out, and the order of the rest is kept.
TEST(ClipsOfResponse, ArrayOrClipsMember) {
  json clips = json::array({{{"id", "a"}}, {{"id", 5}}, "x", {{"id", "b"}}});
  EXPECT_EQ(clip_ids_of(clips_of_response(clips)), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(clip_ids_of(clips_of_response(json{{"clips", clips}})),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(clips_of_response(json{{"clips", json::array()}}).empty());
  EXPECT_TRUE(clips_of_response(json{{"other", clips}}).empty());
  EXPECT_TRUE(clips_of_response(json{{"clips", "a"}}).empty());
  EXPECT_TRUE(clips_of_response(nullptr).empty());
}

TEST(ContextRenderError, RewordsEveryGenerationFailure) {
  EXPECT_EQ(context_render_error("Generation failed: bad input"),
            "Context render did not finish: bad input");
  // Each occurrence is replaced, not just a leading one; text without the phrase passes through
  // unchanged.
  EXPECT_EQ(context_render_error("Generation failed; Generation failed"),
            "Context render did not finish; Context render did not finish");
  EXPECT_EQ(context_render_error("Take did not finish in time."), "Take did not finish in time.");
  EXPECT_EQ(context_render_error("Cancelled"), "Cancelled");
}

}  // namespace
}  // namespace quenlo
