#pragma once
// Internal to the reader: one Clip element into the clips of a track.
#include <expected>
#include <filesystem>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <string>

#include "dawproject/audio_file_facts.h"
#include "dawproject/daw_project.h"
#include "dawproject/zip_reader.h"

namespace quenlo {

// The working state of one read, dropped when it ends.
struct ClipReadContext {
  const ZipReader& archive;
  std::filesystem::path staging_dir;
  std::filesystem::path project_dir;                   // external files resolve against it
  std::map<std::string, std::string> staged;           // archive path -> staged file
  std::set<std::string> left_out;                      // archive paths of left-out audio
  std::map<std::string, std::optional<WavFacts>> wav;  // source path -> its header, read once
  std::set<const DawTrack*> tracks_with_audio;         // tracks that received an audio clip
  std::map<std::string, int> name_counters;            // safe name -> the number to try next
  // What the clips' names may still add up to. Each name stands in the document once per clip,
  // so their total never exceeds its size, unless one Clip hands its name to many records.
  uint64_t name_bytes_left = 0;
};

struct LaneTiming {
  bool in_seconds = false;
  double tempo = 120.0;  // conversion tempo, at least 1
  // A position or length of the lane in beats.
  double beats(double t) const { return in_seconds ? t * tempo / 60.0 : t; }
};

// Appends the clip's records (and those of the clips nested in it) to `track`. `depth` is 1 for
// a clip that stands directly in a lane.
std::expected<void, std::string> read_clip(pugi::xml_node clip, const LaneTiming& lane,
                                           double parent_offset, DawTrack& track, bool left_out,
                                           ClipReadContext& ctx, int depth = 1);

// The next usable note among the Note elements from `node` on (advanced past it); the clip's
// converted playStart and length place it.
std::optional<DawNote> next_note(pugi::xml_node& node, const LaneTiming& lane, double play_start,
                                 double clip_length);

}  // namespace quenlo
