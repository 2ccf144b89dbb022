// dawproject-tool: reads a DAWproject file as the Prepare run does and prints the model, or the
// error in the user's words, so the reader can be tried on files from other programs.
//
//   dawproject-tool FILE.dawproject [--staging DIR] [--host-tempo BPM]
#include <fmt/format.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dawproject/number_text.h"
#include "dawproject/read_dawproject.h"
#include "dawproject/xml_tree.h"

namespace {

using namespace quenlo;

struct Options {
  std::filesystem::path file;
  std::optional<std::filesystem::path> staging;
  std::optional<double> host_tempo;
};

int usage() {
  std::fputs("usage: dawproject-tool FILE.dawproject [--staging DIR] [--host-tempo BPM]\n", stderr);
  return 2;
}

std::optional<Options> parse_args(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    bool has_value = i + 1 < args.size();
    if (args[i] == "--staging" && has_value) {
      o.staging = args[++i];
    } else if (args[i] == "--host-tempo" && has_value) {
      o.host_tempo = parse_real(args[++i]);
      if (!o.host_tempo) return std::nullopt;
    } else if (o.file.empty() && !args[i].starts_with("--")) {
      o.file = args[i];
    } else {
      return std::nullopt;
    }
  }
  if (o.file.empty()) return std::nullopt;
  return o;
}

std::string color_text(const std::optional<RgbColor>& c) {
  if (!c) return "none";
  return fmt::format("#{:02x}{:02x}{:02x}", c->red, c->green, c->blue);
}

void print_clip(size_t index, const DawClip& clip) {
  std::string place = fmt::format("at {} length {}", shortest_decimal(clip.start_beats),
                                  shortest_decimal(clip.length_beats));
  if (const DawMidiContent* midi = midi_content(clip)) {
    fmt::print("    clip {} \"{}\": MIDI {}, {} notes\n", index, clip.name, place,
               midi->notes.size());
    return;
  }
  const DawAudioContent& a = *audio_content(clip);
  fmt::print(
      "    clip {} \"{}\": audio {}, offset {}, {}, {} Hz, {} channels, {} s, {} warp markers\n",
      index, clip.name, place, shortest_decimal(a.offset_beats), a.source_path, a.sample_rate,
      a.channels, shortest_decimal(a.file_seconds), a.warp_markers.size());
}

void print_project(const DawProject& p, const std::filesystem::path& staging) {
  fmt::print("name: {}\n", p.name);
  fmt::print("tempo: {}\n", shortest_decimal(p.tempo));
  fmt::print("time signature: {}/{}\n", p.time_sig_numerator, p.time_sig_denominator);
  fmt::print("tracks: {}\n", p.tracks.size());
  for (size_t i = 0; i < p.tracks.size(); ++i) {
    const DawTrack& t = p.tracks[i];
    fmt::print("  track {} \"{}\": {}, colour {}, volume {}, pan {}, {}, {} clips\n", i + 1, t.name,
               t.kind == TrackKind::Midi ? "MIDI" : "audio", color_text(t.color),
               shortest_decimal(t.volume), shortest_decimal(t.pan), t.muted ? "muted" : "not muted",
               t.clips.size());
    for (size_t k = 0; k < t.clips.size(); ++k) print_clip(k + 1, t.clips[k]);
  }
  fmt::print("staged files in {}:\n", staging.string());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(staging, ec))
    fmt::print("  {} ({} bytes)\n", entry.path().filename().string(),
               entry.is_regular_file() ? entry.file_size() : 0);
  fmt::print("left-out audio: {} bytes\n", p.left_out_audio_bytes);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> options = parse_args(argc, argv);
  if (!options) return usage();
  std::filesystem::path staging;
  if (options->staging) {
    staging = *options->staging;
  } else {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "dawproject-tool-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("dawproject-tool: mkdtemp");
      return 1;
    }
    staging = pattern;
  }
  auto project = read_dawproject(options->file, staging, options->host_tempo);
  if (!project) {
    fmt::print(stderr, "{}\n", project.error());
    return 1;
  }
  print_project(*project, staging);
  return 0;
}
