#pragma once
// The project read from a DAWproject file: what the Live Set and package writers need of it.
// Every time is in beats (quarter notes) unless its name says seconds; texts are UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "midi/midi_file.h"  // DawNote: one note, as the MIDI writer takes it

namespace quenlo {

enum class TrackKind : uint8_t { Audio = 0, Midi = 1 };

struct RgbColor {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const RgbColor&) const = default;
};

// One point of an audio clip's time map.
struct WarpMarker {
  double beats = 0.0;    // in the clip's timeline
  double seconds = 0.0;  // the matching position in the audio file
  bool operator==(const WarpMarker&) const = default;
};

struct DawMidiContent {
  std::vector<DawNote> notes;  // in the order read; times relative to the clip's content start
};

struct DawAudioContent {
  std::string source_path;  // the staged copy, or the outside file of an external reference
  std::vector<WarpMarker> warp_markers;
  double offset_beats = 0.0;  // where in the audio the clip begins
  double file_seconds = 0.0;  // the file's length; 0 when nothing gives it
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
};

using DawClipContent = std::variant<DawMidiContent, DawAudioContent>;

struct DawClip {
  std::string name;
  DawClipContent content;
  double start_beats = 0.0;   // on the project timeline
  double length_beats = 0.0;  // 0 when the file gives none
};

struct DawTrack {
  std::string name = "Track";
  std::vector<DawClip> clips;
  std::optional<RgbColor> color;
  float volume = 1.0f;  // linear gain
  float pan = 0.0f;     // -1 left .. +1 right for the file's normalised unit
  TrackKind kind = TrackKind::Audio;
  bool muted = false;
};

struct DawProject {
  std::string name;
  std::vector<DawTrack> tracks;  // in document order
  double tempo = 120.0;          // as found, also 0 or negative
  uint32_t time_sig_numerator = 4;
  uint32_t time_sig_denominator = 4;
  // Uncompressed size of the archive's audio that only left-out clips (disabled, or on muted
  // tracks) use; each file counted once.
  uint64_t left_out_audio_bytes = 0;
};

inline const DawMidiContent* midi_content(const DawClip& clip) {
  return std::get_if<DawMidiContent>(&clip.content);
}
inline const DawAudioContent* audio_content(const DawClip& clip) {
  return std::get_if<DawAudioContent>(&clip.content);
}

}  // namespace quenlo
