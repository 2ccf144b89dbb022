// Pitch mode: a YIN pitch per 10 ms frame, a five-frame median, and notes cut where the pitch
// moves by 0.6 semitone or more or the sound stops.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "transcribe/transcribe.h"

namespace quenlo {
namespace {

constexpr size_t WINDOW = 736;
static_assert(WINDOW % 4 == 0);
constexpr size_t MAX_LAG = 421;
constexpr size_t MIN_TAU = 10;
constexpr size_t MAX_TAU = 420;
constexpr size_t SPAN = WINDOW + MAX_LAG;  // samples one frame reads: 1157
constexpr double THRESHOLD = 0.15;
constexpr double MIN_CONFIDENCE = 0.82;
constexpr double FRAME_SECONDS = 0.01;

double frame_rms(const float* x) {
  double sum = 0.0;
  for (size_t k = 0; k < WINDOW; ++k) sum += static_cast<double>(x[k]) * static_cast<double>(x[k]);
  return std::sqrt(sum / static_cast<double>(WINDOW));
}

// The cumulative-mean-normalised difference d'[tau] of the frame starting at x, worked out one
// lag after the other: each lag needs the running sum of all lags before it.
class NormalisedDifference {
 public:
  explicit NormalisedDifference(const float* x) : x_(x) { d_[0] = 1.0; }

  double at(size_t tau) {
    while (done_ < tau) next();
    return d_[tau];
  }

 private:
  void next() {
    const size_t tau = ++done_;
    // Four running sums let the compiler use vector lanes; WINDOW is a multiple of four.
    double lanes[4] = {0.0, 0.0, 0.0, 0.0};
    for (size_t k = 0; k < WINDOW; k += 4) {
      for (size_t l = 0; l < 4; ++l) {
        double diff = static_cast<double>(x_[k + l] - x_[k + l + tau]);
        lanes[l] += diff * diff;
      }
    }
    double sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    running_ += sum;
    d_[tau] = running_ > 0.0 ? sum * static_cast<double>(tau) / running_ : 1.0;
  }

  const float* x_;
  std::array<double, MAX_LAG + 1> d_;
  size_t done_ = 0;
  double running_ = 0.0;
};

// The first lag under the threshold, followed down to its dip; else the lowest lag. Lags past
// the dip are never needed, so they are never worked out.
size_t choose_lag(NormalisedDifference& d) {
  for (size_t tau = MIN_TAU; tau <= MAX_TAU; ++tau) {
    if (d.at(tau) < THRESHOLD) {
      while (tau < MAX_TAU && d.at(tau + 1) < d.at(tau)) ++tau;
      return tau;
    }
  }
  size_t best = MIN_TAU;
  for (size_t tau = MIN_TAU + 1; tau <= MAX_TAU; ++tau)
    if (d.at(tau) < d.at(best)) best = tau;
  return best;
}

// The frame's pitch as a fractional MIDI note number, or nothing when it is not clearly voiced.
std::optional<double> yin_pitch(const float* x) {
  NormalisedDifference d(x);
  size_t tau = choose_lag(d);
  double confidence = std::clamp(1.0 - d.at(tau), 0.0, 1.0);
  if (!(confidence > MIN_CONFIDENCE)) return std::nullopt;
  double s0 = d.at(tau - 1), s1 = d.at(tau), s2 = d.at(tau + 1);
  double den = s0 - 2.0 * s1 + s2;
  double shift = std::fabs(den) > 1e-12 ? 0.5 * (s0 - s2) / den : 0.0;
  shift = std::clamp(shift, -1.0, 1.0);
  return 69.0 + 12.0 * std::log2((TRANSCRIBE_RATE / (static_cast<double>(tau) + shift)) / 440.0);
}

}  // namespace

PitchTrack median_pitch_track(const PitchTrack& raw) {
  PitchTrack out(raw.size());
  std::vector<double> near;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (!raw[i]) continue;
    near.clear();
    for (size_t k = i >= 2 ? i - 2 : 0; k <= std::min(i + 2, raw.size() - 1); ++k)
      if (raw[k]) near.push_back(*raw[k]);
    std::sort(near.begin(), near.end());
    out[i] = near[near.size() / 2];
  }
  return out;
}

namespace {

struct NoteCutter {
  double bpm;
  double top;
  std::vector<DawNote> notes;
  bool open = false;  // a note is running from `start`
  size_t start = 0;
  double key = 0.0;
  double energy = 0.0;

  void end_at(size_t end) {
    if (!open) return;
    open = false;
    size_t frames = end - start;
    if (static_cast<double>(frames) * FRAME_SECONDS < 0.07) return;
    double mean = energy / static_cast<double>(frames);
    double level = 20.0 * std::log10(std::fmax(mean / top, 0.000001)) * 2.2 + 127.0;
    double velocity = std::fmin(std::fmax(level, 35.0), 120.0);
    notes.push_back({static_cast<double>(start) * FRAME_SECONDS * bpm / 60.0,
                     static_cast<double>(frames) * FRAME_SECONDS * bpm / 60.0,
                     static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)});
  }

  void voiced(size_t frame, double pitch, double rms) {
    if (open && std::fabs(pitch - key) < 0.6) {
      energy += rms;
      return;
    }
    end_at(frame);
    open = true;
    start = frame;
    key = std::clamp(std::round(pitch), 0.0, 127.0);
    energy = rms;
  }
};

}  // namespace

std::vector<DawNote> pitched_notes(const std::vector<float>& y, double bpm) {
  if (y.size() < SPAN) return {};
  size_t frames = (y.size() - SPAN) / TRANSCRIBE_HOP;
  std::vector<double> rms(frames);
  double top = 1e-9;
  for (size_t i = 0; i < frames; ++i) {
    rms[i] = frame_rms(y.data() + i * TRANSCRIBE_HOP);
    top = std::fmax(top, rms[i]);
  }
  PitchTrack raw(frames);
  for (size_t i = 0; i < frames; ++i)
    if (!(rms[i] < 0.01 * top)) raw[i] = yin_pitch(y.data() + i * TRANSCRIBE_HOP);
  return notes_from_pitch_track(median_pitch_track(raw), rms, top, bpm);
}

std::vector<DawNote> notes_from_pitch_track(const PitchTrack& pitch, const std::vector<double>& rms,
                                            double top, double bpm) {
  NoteCutter cut{bpm, top, {}};
  for (size_t i = 0; i < pitch.size(); ++i) {
    if (pitch[i])
      cut.voiced(i, *pitch[i], rms[i]);
    else
      cut.end_at(i);
  }
  cut.end_at(pitch.size());
  return std::move(cut.notes);
}

}  // namespace quenlo
