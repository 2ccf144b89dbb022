#pragma once
// A take's audio turned into notes when the service has no MIDI for it: drum hits in three
// bands, or a pitched line followed frame by frame (YIN), both on one channel at 16 kHz.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "audio/bytes.h"
#include "audio/take_audio.h"
#include "midi/midi_file.h"

namespace quenlo {

inline constexpr double TRANSCRIBE_RATE = 16000.0;
inline constexpr size_t TRANSCRIBE_HOP = 160;  // 10 ms frames
// Given for a take whose 16 kHz signal would be longer than a decoded take may be.
inline constexpr const char* TAKE_TOO_LONG_FOR_NOTES = "The take is too long to find its notes.";

// The notes in time order, or the error text of decode_take_audio (or TAKE_TOO_LONG_FOR_NOTES);
// empty when no clear note was found. Drum mode writes kick 36, snare 38 and closed hi-hat 42.
std::expected<std::vector<DawNote>, std::string> transcribe_take(ByteView audio, bool drums,
                                                                 double tempo_bpm);

// The mid signal at 16 kHz by block averages (below 16 kHz each input sample repeats).
std::vector<float> mono_at_16k(const DecodedAudio& audio);

// The two modes on a 16 kHz signal, with bpm already at least 1.
std::vector<DawNote> drum_hits(const std::vector<float>& y, double bpm);
std::vector<DawNote> pitched_notes(const std::vector<float>& y, double bpm);

// Drum mode's two steps: the energy of the low, mid and high band in each 10 ms frame, and the
// hits found in those energies.
using DrumBands = std::array<std::vector<double>, 3>;
DrumBands drum_band_energies(const std::vector<float>& y);
std::vector<DawNote> hits_from_band_energies(const DrumBands& e, double bpm);

// Pitch mode's last steps: the five-frame median of a pitch track (fractional MIDI note
// numbers, nothing for unvoiced frames), and the notes cut from a smoothed track given each
// frame's level and the loudest level.
using PitchTrack = std::vector<std::optional<double>>;
PitchTrack median_pitch_track(const PitchTrack& raw);
std::vector<DawNote> notes_from_pitch_track(const PitchTrack& pitch, const std::vector<double>& rms,
                                            double top, double bpm);

}  // namespace quenlo
