/*
 * Builds the bytes of a one-track MIDI file in memory. The track is made first and the file around
 * it afterwards, because the track chunk states its length before its data. Name, tempo and time
 * signature stand at tick 0; the notes follow as sorted on and off events, each written with its
 * distance from the event before. Ticks, tempo and velocity out of range are clamped, not
 * reported.
 */
#include "midi/midi_file.h"

#include <algorithm>
#include <cmath>

namespace quenlo {
namespace {

constexpr uint32_t MAX_VLQ = 0x0FFFFFFF;  // the largest four-byte variable-length number
constexpr uint32_t MAX_TEMPO = 0xFFFFFF;  // microseconds per beat fit three bytes

struct TrackEvent {
  uint32_t tick;
  uint8_t order;  // 0 note-off, 1 note-on: offs first at equal ticks
  uint8_t status;
  uint8_t key;
  uint8_t velocity;
};

// Half away from zero, limited to 0..2^32-1; negative values and NaN give 0.
uint32_t clamped_round(double v) {
  double r = std::round(v);
  // The negated test also catches NaN, which compares false with everything and must not reach the
  // cast.
  if (!(r > 0.0)) return 0;
  if (r >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(r);
}

void put_vlq(std::vector<uint8_t>& out, uint32_t value) {
  // The cap keeps the loop below within the four slots of groups.
  value = std::min(value, MAX_VLQ);
  uint8_t groups[4];
  int n = 0;
  // Groups come out lowest first and are written in reverse, with the top bit set on all but the
  // last: 480 gives 0x60 and 3, written as 0x83 0x60. The do loop gives zero its one byte.
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

std::vector<TrackEvent> note_events(const std::vector<DawNote>& notes) {
  std::vector<TrackEvent> events;
  events.reserve(notes.size() * 2);
  for (const DawNote& n : notes) {
    uint32_t on = clamped_round(n.time_beats * MIDI_TICKS_PER_BEAT);
    double end = std::round((n.time_beats + n.duration_beats) * MIDI_TICKS_PER_BEAT);
    // The sum is taken in 64 bits so that adding 1 cannot wrap. A note of no length at beat 1 gets
    // 480 and 481.
    uint64_t off = std::isnan(end) ? uint64_t{on} + 1
                                   : std::max<uint64_t>(clamped_round(end), uint64_t{on} + 1);
    uint8_t key = n.key & 0x7F;
    uint8_t velocity = static_cast<uint8_t>(std::clamp<int>(n.velocity, 1, 127));
    events.push_back({on, 1, 0x90, key, velocity});
    events.push_back(
        {static_cast<uint32_t>(std::min<uint64_t>(off, 0xFFFFFFFFu)), 0, 0x80, key, 64});
  }
  // With offs first, a key repeated at the tick where it ends is released before it sounds again.
  std::stable_sort(events.begin(), events.end(), [](const TrackEvent& a, const TrackEvent& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  return events;
}

std::vector<uint8_t> track_data(std::string_view name, const std::vector<DawNote>& notes,
                                uint32_t numerator, double bpm, uint32_t denominator) {
  std::vector<uint8_t> t = {0x00, 0xFF, 0x03};
  name = name.substr(0, std::min<size_t>(name.size(), MAX_VLQ));
  put_vlq(t, static_cast<uint32_t>(name.size()));
  t.insert(t.end(), name.begin(), name.end());
  double beats_per_minute = bpm >= 1.0 ? bpm : 1.0;  // NaN too
  uint32_t tempo = std::min(clamped_round(60'000'000.0 / beats_per_minute), MAX_TEMPO);
  t.insert(t.end(), {0x00, 0xFF, 0x51, 0x03, static_cast<uint8_t>(tempo >> 16),
                     static_cast<uint8_t>(tempo >> 8), static_cast<uint8_t>(tempo)});
  // The file holds the denominator as a power of two: 8 is written as 3.
  double log_den = std::round(std::log2(static_cast<double>(std::max(denominator, 1u))));
  t.insert(t.end(), {0x00, 0xFF, 0x58, 0x04, static_cast<uint8_t>(numerator),
                     static_cast<uint8_t>(std::clamp(log_den, 0.0, 255.0)), 0x18, 0x08});
  uint32_t previous = 0;
  for (const TrackEvent& e : note_events(notes)) {
    // The events are sorted by tick, so this unsigned difference cannot wrap.
    put_vlq(t, e.tick - previous);
    previous = e.tick;
    t.insert(t.end(), {e.status, e.key, e.velocity});
  }
  t.insert(t.end(), {0x00, 0xFF, 0x2F, 0x00});
  return t;
}

}  // namespace

std::vector<uint8_t> encode_midi_file(std::string_view track_name,
                                      const std::vector<DawNote>& notes,
                                      uint32_t time_sig_numerator, double tempo_bpm,
                                      uint32_t time_sig_denominator) {
  std::vector<uint8_t> track =
      track_data(track_name, notes, time_sig_numerator, tempo_bpm, time_sig_denominator);
  // The bytes 0x01 0xE0 are 480 and must change together with MIDI_TICKS_PER_BEAT.
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd',  0,    0,   0,   6,   0,
                               0,   0,   1,   0x01, 0xE0, 'M', 'T', 'r', 'k'};
  put_be32(file, static_cast<uint32_t>(track.size()));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

}  // namespace quenlo
