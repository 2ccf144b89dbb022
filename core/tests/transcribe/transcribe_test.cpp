#include "transcribe/transcribe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "media_test_support.h"

namespace quenlo {
namespace {

std::vector<float> sine(double hz, size_t n, double rate = 16000.0, float amp = 0.5f) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = amp * static_cast<float>(
                     std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  return v;
}

TEST(TranscribePitch, OneSecondOf440HzIsOneA4) {
  auto notes = transcribe_take(testing::float_wav(1, 16000, sine(440.0, 16000)), false, 120.0);
  ASSERT_TRUE(notes.has_value()) << notes.error();
  ASSERT_EQ(notes->size(), 1u);
  const DawNote& n = notes->front();
  EXPECT_EQ(n.key, 69);
  EXPECT_DOUBLE_EQ(n.time_beats, 0.0);
  // F = (16000 - 1157) / 160 = 92 frames of 10 ms at 120 BPM.
  EXPECT_DOUBLE_EQ(n.duration_beats, 92 * 0.01 * 120.0 / 60.0);
  EXPECT_NEAR(n.duration_beats, 1.84, 1e-12);
  EXPECT_EQ(n.velocity, 120);
}

TEST(TranscribePitch, SameNoteFromA44kStereoFile) {
  std::vector<float> mono = sine(440.0, 44100, 44100.0);
  std::vector<float> stereo;
  for (float s : mono) stereo.insert(stereo.end(), {s, s});
  auto notes = transcribe_take(testing::float_wav(2, 44100, stereo), false, 90.0);
  ASSERT_TRUE(notes.has_value());
  ASSERT_EQ(notes->size(), 1u);
  EXPECT_EQ(notes->front().key, 69);
  EXPECT_NEAR(notes->front().duration_beats, 92 * 0.01 * 1.5, 1e-12);
}

TEST(TranscribePitch, TooShortOrSilentTakesGiveNoNotes) {
  auto short_take = transcribe_take(testing::float_wav(1, 16000, sine(440.0, 800)), false, 120.0);
  ASSERT_TRUE(short_take.has_value());
  EXPECT_TRUE(short_take->empty());
  auto silent =
      transcribe_take(testing::float_wav(1, 16000, std::vector<float>(16000, 0.0f)), false, 120.0);
  ASSERT_TRUE(silent.has_value());
  EXPECT_TRUE(silent->empty());
}

TEST(TranscribePitch, UndecodableAudioGivesTheDecodersText) {
  std::string junk = "no audio here";
  auto notes = transcribe_take(byte_view(junk), false, 120.0);
  ASSERT_FALSE(notes.has_value());
  EXPECT_TRUE(notes.error().starts_with("Couldn’t read the take: "));
}

TEST(TranscribeTake, ALowRateTakeThatWouldGrowPastTheLimitAt16kIsRefused) {
  // Each 1 kHz frame becomes 16 samples at 16 kHz: one frame more than the limit allows.
  const Bytes take = testing::pcm_wav(1, 1000, 8, Bytes(MAX_DECODED_FRAMES / 16 + 1, 128));
  auto notes = transcribe_take(take, false, 120.0);
  ASSERT_FALSE(notes.has_value());
  EXPECT_EQ(notes.error(), TAKE_TOO_LONG_FOR_NOTES);
}

TEST(TranscribePitch, TwoNotesASemitoneApart) {
  std::vector<float> y = sine(440.0, 8000);
  std::vector<float> b = sine(440.0 * std::pow(2.0, 1.0 / 12.0), 8000);
  y.insert(y.end(), b.begin(), b.end());
  auto notes = pitched_notes(y, 120.0);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].key, 69);
  EXPECT_EQ(notes[1].key, 70);
  EXPECT_DOUBLE_EQ(notes[1].time_beats, notes[0].duration_beats);  // no gap between them
}

TEST(TranscribePitch, VibratoWithinHalfASemitoneStaysOneNote) {
  std::vector<float> y(32000);
  double phase = 0.0;
  for (size_t i = 0; i < y.size(); ++i) {
    double cents = 0.45 * std::sin(2.0 * std::numbers::pi * 5.0 * static_cast<double>(i) / 16000.0);
    phase += 2.0 * std::numbers::pi * 440.0 * std::pow(2.0, cents / 12.0) / 16000.0;
    y[i] = 0.5f * static_cast<float>(std::sin(phase));
  }
  auto notes = pitched_notes(y, 120.0);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].key, 69);
}

// A line of mixed material: a melody with overtones, a glide, quiet noise under all of it,
// bursts of loud noise and gaps; the same every run (a fixed integer noise source).
std::vector<float> mixed_line() {
  const double rate = 16000.0;
  std::vector<float> y;
  uint32_t seed = 12345;
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
  };
  double phase = 0.0;
  for (int note = 0; note < 24; ++note) {
    const double hz = 110.0 * std::pow(2.0, ((note * 7) % 19) / 12.0);
    const size_t len = 1600 + static_cast<size_t>((note * 937) % 2400);
    for (size_t i = 0; i < len; ++i) {
      double f = hz;
      if (note % 5 == 4)
        f *= std::pow(2.0, 3.0 * static_cast<double>(i) / static_cast<double>(len) / 12.0);
      phase += 2.0 * std::numbers::pi * f / rate;
      double v =
          0.4 * std::sin(phase) + 0.15 * std::sin(2.0 * phase) + 0.08 * std::sin(3.0 * phase);
      if (note % 7 == 6) v = 0.6 * noise();  // a burst of noise instead of a tone
      y.push_back(static_cast<float>(v) + 0.01f * noise());
    }
    if (note % 4 == 3) y.insert(y.end(), 800, 0.0f);  // a gap
  }
  return y;
}

std::string describe(const std::vector<DawNote>& notes) {
  std::string out;
  for (const DawNote& n : notes)
    out += std::to_string(n.key) + "@" + std::to_string(std::lround(n.time_beats * 50.0)) + "+" +
           std::to_string(std::lround(n.duration_beats * 50.0)) + "v" + std::to_string(n.velocity) +
           " ";
  return out;
}

TEST(TranscribePitch, MixedMaterialGivesItsKnownNotes) {
  // Recorded from the straightforward search over every lag; a faster search must match it.
  EXPECT_EQ(describe(pitched_notes(mixed_line(), 120.0)),
            "52@10+12v120 59@26+18v120 47@44+14v120 56@73+7v120 "
            "61@83+22v120 56@122+21v120 63@146+11v120 53@168+7v120 "
            "58@178+20v120 46@198+16v120 53@219+20v120 49@253+7v120 "
            "55@269+23v120 62@294+14v120 50@308+19v120 57@331+7v120 "
            "46@341+7v120 59@384+10v120 47@398+15v120 54@416+23v120 ");
}

TEST(PitchTrack, NotesNeedSevenFrames) {
  std::vector<double> rms(20, 0.5);
  PitchTrack six(20), seven(20);
  for (size_t i = 2; i < 8; ++i) six[i] = 60.2;
  for (size_t i = 2; i < 9; ++i) seven[i] = 60.2;
  EXPECT_TRUE(notes_from_pitch_track(six, rms, 0.5, 120.0).empty());
  auto kept = notes_from_pitch_track(seven, rms, 0.5, 120.0);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].key, 60);
  EXPECT_DOUBLE_EQ(kept[0].time_beats, 2 * 0.01 * 2.0);
  EXPECT_DOUBLE_EQ(kept[0].duration_beats, 7 * 0.01 * 2.0);
}

TEST(PitchTrack, CutsAtSixTenthsOfASemitoneAndAtSilence) {
  PitchTrack pitch = {69.0, 69.59, 68.41, 69.0,         69.0, 69.0, 69.0, 69.61, 69.7, 69.7, 69.7,
                      69.7, 69.7,  69.7,  std::nullopt, 70.0, 70.0, 70.0, 70.0,  70.0, 70.0, 70.0};
  std::vector<double> rms(pitch.size(), 1.0);
  auto notes = notes_from_pitch_track(pitch, rms, 1.0, 60.0);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].key, 69);
  EXPECT_DOUBLE_EQ(notes[0].duration_beats, 7 * 0.01);
  EXPECT_EQ(notes[1].key, 70);  // 69.61 rounds to 70 and starts a note of its own
  EXPECT_DOUBLE_EQ(notes[1].time_beats, 7 * 0.01);
  EXPECT_EQ(notes[2].key, 70);  // the unvoiced frame ends the earlier one
  EXPECT_DOUBLE_EQ(notes[2].time_beats, 15 * 0.01);
  EXPECT_DOUBLE_EQ(notes[2].duration_beats, 7 * 0.01);  // ends at the last frame
}

TEST(PitchTrack, VelocityFollowsTheNotesMeanLevel) {
  PitchTrack pitch(10, 64.0);
  std::vector<double> rms(10, 0.25);
  rms[0] = 0.75;  // mean 0.3 of a top of 0.6: 20 log10(0.5) * 2.2 + 127 = 113.75
  auto notes = notes_from_pitch_track(pitch, rms, 0.6, 120.0);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].velocity, 113);
  auto quiet = notes_from_pitch_track(pitch, std::vector<double>(10, 1e-9), 0.6, 120.0);
  EXPECT_EQ(quiet[0].velocity, 35);
}

TEST(PitchTrack, MedianOfFiveVoicedNeighbours) {
  PitchTrack raw = {60.0, 60.0, 72.0, 60.0, std::nullopt, 61.0, 62.0};
  PitchTrack smooth = median_pitch_track(raw);
  ASSERT_EQ(smooth.size(), raw.size());
  EXPECT_EQ(smooth[0], 60.0);  // 60, 60, 72
  EXPECT_EQ(smooth[2], 60.0);  // the outlier goes: 60, 60, 60, 72
  EXPECT_EQ(smooth[3], 61.0);  // 60, 61, 72: the upper of an even count at index 2 would be 72
  EXPECT_FALSE(smooth[4].has_value());
  EXPECT_EQ(smooth[5], 61.0);  // 60, 61, 62
  EXPECT_EQ(smooth[6], 62.0);  // 61, 62
}

TEST(Resample16k, BlockAveragesAndRepeats) {
  DecodedAudio at44;
  at44.sample_rate = 44100;
  for (int i = 0; i < 441; ++i) {
    at44.left.push_back(static_cast<float>(i));
    at44.right.push_back(static_cast<float>(i) + 2.0f);  // the mid signal is i + 1
  }
  std::vector<float> y = mono_at_16k(at44);
  ASSERT_EQ(y.size(), 160u);
  EXPECT_FLOAT_EQ(y[0], 1.5f);  // samples 0..1
  EXPECT_FLOAT_EQ(y[1], 4.0f);  // samples 2..4
  EXPECT_FLOAT_EQ(y[2], 7.0f);  // samples 5..7
  DecodedAudio at8;
  at8.sample_rate = 8000;
  at8.left = at8.right = {1.0f, 2.0f, 3.0f};
  EXPECT_EQ(mono_at_16k(at8), (std::vector<float>{1, 1, 2, 2, 3, 3}));
}

TEST(DrumBands, ImpulseResponsesOfTheTwoLowPasses) {
  std::vector<float> y(1600, 0.0f);
  y[0] = 1.0f;
  auto e = drum_band_energies(y);
  ASSERT_EQ(e[0].size(), 10u);
  // slow_j = g p^j (150 Hz), fast_j = G P^j (5 kHz): geometric sums over the first frame.
  const double g = 0.05720353958006141, p = 0.9427964604199386;
  const double G = 0.8596330773058798, P = 0.14036692269412018;
  EXPECT_NEAR(e[0][0], g * g * (1 - std::pow(p, 320)) / (1 - p * p), 1e-12);
  EXPECT_NEAR(e[2][0], (1 - G) * (1 - G) + G * G * P * P * (1 - std::pow(P, 318)) / (1 - P * P),
              1e-12);
  EXPECT_GT(e[1][0], 0.0);
  EXPECT_LT(e[0][1], e[0][0] * 1e-6);  // the slow tail has died down by the next frame
}

TEST(DrumBands, LowToneAndNyquistTone) {
  auto low = drum_band_energies(sine(60.0, 1600));
  std::vector<float> nyquist(1600);
  for (size_t i = 0; i < nyquist.size(); ++i) nyquist[i] = i % 2 == 0 ? 0.5f : -0.5f;
  auto high = drum_band_energies(nyquist);
  EXPECT_GT(low[0][5], low[1][5]);
  EXPECT_GT(low[0][5], low[2][5]);
  EXPECT_GT(high[2][5], high[0][5]);
  // The tail after the last whole frame counts to the last frame.
  auto tail = drum_band_energies(sine(60.0, 1650));
  EXPECT_EQ(tail[0].size(), 10u);
  EXPECT_GT(tail[0][9], low[0][9]);
}

// Energies of 30 quiet frames with chosen loud ones.
DrumBands quiet_bands(size_t frames = 30) {
  DrumBands e;
  for (auto& band : e) band.assign(frames, 0.01);
  return e;
}

TEST(DrumHits, KeysTimesAndVelocities) {
  DrumBands e = quiet_bands();
  e[0][10] = 1.0;
  e[1][20] = 0.25;
  e[2][25] = 4.0;
  e[1][5] = 1.0;
  auto hits = hits_from_band_energies(e, 120.0);
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].key, 38);
  EXPECT_DOUBLE_EQ(hits[0].time_beats, 5 * 160.0 / 16000.0 * 2.0);
  EXPECT_EQ(hits[0].velocity, 120);
  EXPECT_EQ(hits[1].key, 36);
  EXPECT_DOUBLE_EQ(hits[1].duration_beats, 0.25);
  EXPECT_EQ(hits[2].key, 38);
  EXPECT_EQ(hits[2].velocity, 90);  // sqrt(0.25) * 60 + 60
  EXPECT_EQ(hits[3].key, 42);
  EXPECT_DOUBLE_EQ(hits[3].time_beats, 0.5);
}

TEST(DrumHits, ASecondHitOfABandNeedsSevenFrames) {
  DrumBands e = quiet_bands(40);
  e[0][10] = 1.0;
  e[0][16] = 1.0;  // six frames later: not taken
  e[0][23] = 1.0;  // seven after the hit at 10... but 16 was no hit, so this one is
  e[0][30] = 1.0;  // seven after 23
  auto hits = hits_from_band_energies(e, 60.0);
  std::vector<double> times;
  for (const DawNote& n : hits) times.push_back(n.time_beats / 0.01);
  ASSERT_EQ(times.size(), 3u);
  EXPECT_NEAR(times[0], 10, 1e-9);
  EXPECT_NEAR(times[1], 23, 1e-9);
  EXPECT_NEAR(times[2], 30, 1e-9);
}

TEST(DrumHits, OneHitPerFrameForTheLargerRatio) {
  DrumBands e = quiet_bands();
  e[0][12] = 1.0;  // ratio 100
  e[2][12] = 2.0;  // ratio 200: wins
  e[0][20] = 1.0;
  e[1][20] = 1.0;  // equal ratios: the lower band wins
  auto hits = hits_from_band_energies(e, 120.0);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].key, 42);
  EXPECT_EQ(hits[1].key, 36);
}

TEST(DrumHits, NothingBeforeFrameFiveOrBelowTheGate) {
  DrumBands e = quiet_bands();
  e[0][4] = 1.0;
  e[1][15] = 1.0;
  e[1][25] = 0.029;  // under 3 % of the band's loudest frame
  auto hits = hits_from_band_energies(e, 120.0);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].key, 38);
}

TEST(DrumHits, KicksInARealTake) {
  // Smooth 60 Hz thumps, three frames long, at frames 20, 24 and 40.
  std::vector<float> y(16000, 0.0f);
  for (size_t start : {20u, 24u, 40u}) {
    for (size_t i = 0; i < 480; ++i) {
      double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / 480.0);
      y[start * 160 + i] += static_cast<float>(
          0.8 * window *
          std::sin(2.0 * std::numbers::pi * 60.0 * static_cast<double>(i) / 16000.0));
    }
  }
  auto hits = transcribe_take(testing::float_wav(1, 16000, y), true, 120.0);
  ASSERT_TRUE(hits.has_value());
  std::vector<long> kick_frames;
  for (const DawNote& n : *hits)
    if (n.key == 36) kick_frames.push_back(std::lround(n.time_beats / 0.02));
  // Each thump is loudest in its second frame; the one at 25 is within 7 frames of 21.
  EXPECT_EQ(kick_frames, (std::vector<long>{21, 41}));
}

}  // namespace
}  // namespace quenlo
