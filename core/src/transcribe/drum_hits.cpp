// Drum mode: energy in three bands per 10 ms frame; a band hits when it jumps well above its
// recent average.
#include <algorithm>
#include <cmath>

#include "transcribe/transcribe.h"

namespace quenlo {
namespace {

constexpr size_t BANDS = 3;
constexpr std::array<uint8_t, BANDS> BAND_KEYS = {36, 38, 42};  // kick, snare, closed hi-hat
constexpr size_t LOOK_BACK = 5;                                 // frames averaged before a hit
constexpr long MIN_GAP = 7;                                     // frames between hits of a band
constexpr double MIN_RATIO = 2.2;

// e^(-2 pi fc / 16000) for the 5 kHz and 150 Hz one-pole low-passes.
constexpr double FAST_POLE = 0.14036692269412018;
constexpr double FAST_GAIN = 0.8596330773058798;
constexpr double SLOW_POLE = 0.9427964604199386;
constexpr double SLOW_GAIN = 0.05720353958006141;

double largest(const std::vector<double>& values, double at_least) {
  double top = at_least;
  for (double v : values)
    if (v > top) top = v;  // NaN never wins
  return top;
}

double beats_at_frame(size_t frame, double bpm) {
  double seconds =
      static_cast<double>(frame) * static_cast<double>(TRANSCRIBE_HOP) / TRANSCRIBE_RATE;
  return seconds * bpm / 60.0;
}

struct BandLevels {
  double top;          // loudest frame, at least 1e-12
  double floor_level;  // the least a recent average counts as
  double gate;         // the least energy of a hit
  long last_hit = -10;
};

}  // namespace

DrumBands drum_band_energies(const std::vector<float>& y) {
  size_t frames = y.size() / TRANSCRIBE_HOP;
  DrumBands e;
  for (auto& band : e) band.assign(frames, 0.0);
  if (frames == 0) return e;
  double fast = 0.0, slow = 0.0;
  for (size_t j = 0; j < y.size(); ++j) {
    double x = y[j];
    fast = FAST_POLE * fast + FAST_GAIN * x;
    slow = SLOW_POLE * slow + SLOW_GAIN * x;
    size_t f = std::min(j / TRANSCRIBE_HOP, frames - 1);  // the tail counts to the last frame
    e[0][f] += slow * slow;
    e[1][f] += (fast - slow) * (fast - slow);
    e[2][f] += (x - fast) * (x - fast);
  }
  return e;
}

std::vector<DawNote> hits_from_band_energies(const DrumBands& e, double bpm) {
  std::array<BandLevels, BANDS> level;
  for (size_t b = 0; b < BANDS; ++b) {
    double top = largest(e[b], 1e-12);
    level[b] = {top, 0.0001 * top, 0.03 * top};
  }
  std::vector<DawNote> notes;
  for (size_t f = LOOK_BACK; f < e[0].size(); ++f) {
    int winner = -1;
    double best_ratio = 0.0;
    for (size_t b = 0; b < BANDS; ++b) {
      double sum = 0.0;
      for (size_t k = f - LOOK_BACK; k < f; ++k) sum += e[b][k];
      double avg = std::fmax(sum / static_cast<double>(LOOK_BACK), level[b].floor_level);
      double ratio = e[b][f] / avg;
      bool candidate = e[b][f] > level[b].gate && ratio > MIN_RATIO &&
                       static_cast<long>(f) - level[b].last_hit >= MIN_GAP;
      // A later band wins only with a strictly larger ratio.
      if (candidate && (winner < 0 || ratio > best_ratio)) {
        winner = static_cast<int>(b);
        best_ratio = ratio;
      }
    }
    if (winner < 0) continue;
    auto b = static_cast<size_t>(winner);
    level[b].last_hit = static_cast<long>(f);
    double loudness = std::sqrt(e[b][f] / level[b].top) * 60.0 + 60.0;
    double velocity = std::fmin(std::fmax(loudness, 40.0), 127.0);
    notes.push_back({beats_at_frame(f, bpm), 0.25, BAND_KEYS[b], static_cast<uint8_t>(velocity)});
  }
  return notes;
}

std::vector<DawNote> drum_hits(const std::vector<float>& y, double bpm) {
  return hits_from_band_energies(drum_band_energies(y), bpm);
}

}  // namespace quenlo
