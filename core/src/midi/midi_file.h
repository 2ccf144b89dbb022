#pragma once
// Standard MIDI files: format 0, one track, 480 ticks per quarter note.
#include <cstdint>
#include <string_view>
#include <vector>

namespace quenlo {

struct DawNote {
  double time_beats = 0.0;      // start, in quarter-note beats from the start of the file
  double duration_beats = 0.0;  // length in quarter-note beats
  uint8_t key = 0;              // only the low 7 bits are written
  uint8_t velocity = 0;         // 0 is written as 1, above 127 as 127
};

inline constexpr uint32_t MIDI_TICKS_PER_BEAT = 480;

// The file's bytes: track name, one tempo, one time signature, the notes (every note at least
// one tick long, note-offs before note-ons at equal ticks), end of track. A tempo too slow
// for the tempo event's three bytes is written as the slowest it can hold; a delta or name
// length beyond a four-byte variable-length number is cut to the largest it can hold.
std::vector<uint8_t> encode_midi_file(std::string_view track_name,
                                      const std::vector<DawNote>& notes,
                                      uint32_t time_sig_numerator, double tempo_bpm,
                                      uint32_t time_sig_denominator);

}  // namespace quenlo
