// dawproject-tool: reads a DAWproject file as the Prepare run does and prints the model, or the
// error in the user's words, so the reader can be tried on files from other programs.
//
//   dawproject-tool FILE.dawproject [--staging DIR] [--host-tempo BPM]
//                   [--live-set DIR] [--package DIR [--held SHA256]...]
//
// --live-set writes the Live Set document into DIR, plain ("{name}.xml") and gzipped as the
// package holds it ("{name}.als"); --package writes the upload package and moves it into DIR;
// --held names the SHA-256 of audio the service is to be taken to hold already.
#include <fmt/format.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dawproject/live_set.h"
#include "dawproject/number_text.h"
#include "dawproject/package_parts.h"
#include "dawproject/read_dawproject.h"
#include "dawproject/safe_file_name.h"
#include "dawproject/upload_package.h"
#include "dawproject/xml_tree.h"

namespace {

using namespace quenlo;

// What the command line asked for. Only file is required; an empty optional means that the setting
// or output wasn't asked for.
struct Options {
  std::filesystem::path file;
  std::optional<std::filesystem::path> staging;
  std::optional<double> host_tempo;
  std::optional<std::filesystem::path> live_set_dir;
  std::optional<std::filesystem::path> package_dir;
  std::map<std::string, std::string> held;
};

// Answers 2 as the exit status, which tells a bad command line from the 1 of a failed read or
// write.
int usage() {
  std::fputs(
      "usage: dawproject-tool FILE.dawproject [--staging DIR] [--host-tempo BPM]\n"
      "                       [--live-set DIR] [--package DIR [--held SHA256]...]\n",
      stderr);
  return 2;
}

// Walks the arguments once, each option taking the next argument as its value. An unknown option,
// a second file name or a tempo that parse_real can't read gives nullopt, which main answers with
// the usage text. When a folder or the tempo is given twice, the last one counts.
std::optional<Options> parse_args(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    // An option that comes last has no value, so it fails its own branch, and its leading "--"
    // keeps it from being taken for the file: "FILE --staging" is refused.
    bool has_value = i + 1 < args.size();
    if (args[i] == "--staging" && has_value) {
      o.staging = args[++i];
    } else if (args[i] == "--host-tempo" && has_value) {
      o.host_tempo = parse_real(args[++i]);
      if (!o.host_tempo) return std::nullopt;
    } else if (args[i] == "--live-set" && has_value) {
      o.live_set_dir = args[++i];
    } else if (args[i] == "--package" && has_value) {
      o.package_dir = args[++i];
    } else if (args[i] == "--held" && has_value) {
      std::string digest = args[++i];
      // The value is a made-up text from the first eight characters: a digest beginning 0123456789
      // maps to "held-01234567". Giving the same digest twice leaves one entry.
      o.held[digest] = "held-" + digest.substr(0, 8);
    } else if (o.file.empty() && !args[i].starts_with("--")) {
      o.file = args[i];
    } else {
      return std::nullopt;
    }
  }
  if (o.file.empty()) return std::nullopt;
  return o;
}

// Each part takes two hex digits with a leading zero where needed: red 255, green 8, blue 0 gives
// "#ff0800".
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
  // Relies on a clip that isn't MIDI holding audio content; a new kind of content would need its
  // own branch before this dereference.
  const DawAudioContent& a = *audio_content(clip);
  fmt::print(
      "    clip {} \"{}\": audio {}, offset {}, {}, {} Hz, {} channels, {} s, {} warp markers\n",
      index, clip.name, place, shortest_decimal(a.offset_beats), a.source_path, a.sample_rate,
      a.channels, shortest_decimal(a.file_seconds), a.warp_markers.size());
}

// Prints the model in its own order, tracks and clips numbered from 1, then what the staging
// folder holds, so it must run after read_dawproject.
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
  // With an error code, a folder that can't be opened is listed as empty instead of ending the
  // tool with an exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(staging, ec))
    fmt::print("  {} ({} bytes)\n", entry.path().filename().string(),
               entry.is_regular_file() ? entry.file_size() : 0);
  fmt::print("left-out audio: {} bytes\n", p.left_out_audio_bytes);
}

bool write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the test matters because buffered bytes may reach the disk only now. A failed
  // open, write or close leaves the stream in a failed state, so the one test below covers all
  // three.
  out.close();
  if (!out) fmt::print(stderr, "dawproject-tool: couldn't write {}\n", path.string());
  return static_cast<bool>(out);
}

bool write_live_set_files(const DawProject& p, const std::filesystem::path& dir) {
  LiveSetDocument doc = write_live_set(p);
  std::filesystem::create_directories(dir);
  std::string name = safe_file_name(p.name);
  // Compressed before either file is written, so a failure here leaves no lone .xml behind.
  auto gzip = gzip_document(doc.xml);
  if (!gzip) {
    fmt::print(stderr, "{}\n", gzip.error());
    return false;
  }
  // Both files share one base name, and the .als is written only after the .xml succeeded.
  if (!write_file(dir / (name + ".xml"), doc.xml) || !write_file(dir / (name + ".als"), *gzip))
    return false;
  fmt::print("live set: {} ({} samples)\n", (dir / (name + ".als")).string(), doc.samples.size());
  for (const SampleEntry& s : doc.samples)
    fmt::print("  {} <- {}\n", s.relative_path, s.source_path);
  return true;
}

bool write_package(const DawProject& p, const Options& o) {
  // The third argument is true only when at least one --held was given.
  auto zip = write_upload_package(p, o.held, !o.held.empty(), PackageOptions{process_env(), {}});
  if (!zip) {
    fmt::print(stderr, "{}\n", zip.error());
    return false;
  }
  std::filesystem::create_directories(*o.package_dir);
  std::filesystem::path target = *o.package_dir / zip->filename();
  std::error_code ec;
  // The error code keeps a failed rename from throwing, so the copy below can take over.
  std::filesystem::rename(*zip, target, ec);
  if (ec) {  // another file system: copy, then drop the original
    // Sets ec anew and clears it on success, so the test below judges the copy and not the failed
    // rename.
    std::filesystem::copy_file(*zip, target, ec);
    std::filesystem::remove(*zip);
    if (ec) {
      fmt::print(stderr, "dawproject-tool: couldn't move the package: {}\n", ec.message());
      return false;
    }
  }
  fmt::print("package: {}\n", target.string());
  return true;
}

}  // namespace

// Exits with 0 when all that was asked for is done, 1 when the staging folder, the read or an
// output failed, and 2 for a bad command line. The model is printed before the optional outputs,
// so it is seen even when one of them fails; a failed Live Set leaves the package unwritten.
int main(int argc, char** argv) {
  std::optional<Options> options = parse_args(argc, argv);
  if (!options) return usage();
  std::filesystem::path staging;
  if (options->staging) {
    staging = *options->staging;
  } else {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "dawproject-tool-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and pattern
    // then holds the path of the new folder.
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("dawproject-tool: mkdtemp");
      return 1;
    }
    staging = pattern;
  }
  auto project = read_dawproject(options->file, staging, options->host_tempo, process_env());
  if (!project) {
    fmt::print(stderr, "{}\n", project.error());
    return 1;
  }
  print_project(*project, staging);
  if (options->live_set_dir && !write_live_set_files(*project, *options->live_set_dir)) return 1;
  if (options->package_dir && !write_package(*project, *options)) return 1;
  return 0;
}
