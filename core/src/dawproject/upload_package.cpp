#include "dawproject/upload_package.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/random_id.h"
#include "base/strict_json.h"
#include "base/text.h"
#include "dawproject/live_set.h"
#include "dawproject/package_parts.h"
#include "dawproject/safe_file_name.h"
#include "dawproject/zip_writer.h"
#include "midi/midi_file.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;

constexpr int MAX_NAME_TRIES = 16;
constexpr const char* AUDIO_MAP_ENTRY = ".lyvo-link-audio.json";

struct PackedAudio {
  const SampleEntry* sample;
  std::string sha256;  // empty when the file couldn't be read
  uint64_t size = 0;
  bool in_zip = true;
};

// The lower-case extension decides: WAV and AIFF deflate well, everything else is already
// compressed or unknown and is stored.
ZipMethod audio_method(const std::string& source_path) {
  std::string ext = fs::path(source_path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  bool pcm = ext == ".wav" || ext == ".aif" || ext == ".aiff";
  return pcm ? ZipMethod::FastDeflate : ZipMethod::Store;
}

// Checks every sample against the per-file limits, in the Live Set's order, then hashes them,
// all before anything is written.
std::expected<std::vector<PackedAudio>, std::string> check_samples(
    const std::vector<SampleEntry>& samples, const std::map<std::string, std::string>& held,
    bool has_held, const PackageLimits& limits) {
  std::vector<PackedAudio> packed;
  packed.reserve(samples.size());
  for (const SampleEntry& sample : samples) {
    struct stat st {};
    // Only regular files: a FIFO or device named as audio could block or never end.
    if (::stat(sample.source_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return std::unexpected(fmt::format("An audio file is missing: {}", sample.source_path));
    auto size = static_cast<uint64_t>(st.st_size);
    if (size < limits.min_sample_bytes || size > limits.max_sample_bytes)
      return std::unexpected(
          fmt::format("{} is too big or too small for Lyvo.", sample.source_path));
    packed.push_back({&sample, "", size});
  }
  // The digest only matters when the service holds some audio: it decides what is left out
  // and goes into the audio map. Without held audio, hashing would read every file for nothing.
  if (has_held || !held.empty()) {
    std::vector<std::filesystem::path> paths;
    for (const SampleEntry& sample : samples) paths.emplace_back(sample.source_path);
    std::vector<std::string> digests = sha256_files(paths);
    for (size_t i = 0; i < packed.size(); ++i) packed[i].sha256 = std::move(digests[i]);
  }
  uint64_t zipped_bytes = 0;
  for (PackedAudio& audio : packed) {
    // An unread file has no digest: whatever the service lists under an empty key is not it.
    audio.in_zip = audio.sha256.empty() || !held.contains(audio.sha256);
    if (audio.in_zip) zipped_bytes += audio.size;
  }
  // The audio alone already past the package limit: say so before writing gigabytes.
  if (zipped_bytes > limits.max_zip_bytes)
    return std::unexpected(std::string("This project is over 5000 MB, too big to upload."));
  return packed;
}

// Creates "lyvo-link-{16 hex}.zip" exclusively, owner-only; a name already taken draws anew.
std::expected<fs::path, std::string> create_package_file(const fs::path& dir) {
  for (int attempt = 0; attempt < MAX_NAME_TRIES; ++attempt) {
    fs::path path = dir / fmt::format("lyvo-link-{}.zip", secure_random_hex(8));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return std::unexpected(std::string(std::strerror(errno)));
  }
  return std::unexpected(std::string(std::strerror(EEXIST)));
}

std::vector<DawNote> consolidated_notes(const std::vector<const DawClip*>& clips) {
  std::vector<DawNote> notes;
  for (const DawClip* clip : clips) {
    for (DawNote n : midi_content(*clip)->notes) {
      n.time_beats += clip->start_beats;
      notes.push_back(n);
    }
  }
  return notes;
}

std::expected<void, std::string> add_midi(ZipWriter& zip, const DawProject& project) {
  int track_number = 0;
  NumberedNames consolidated_names;
  for (const DawTrack& track : project.tracks) {
    if (track.kind != TrackKind::Midi) continue;
    ++track_number;
    std::vector<const DawClip*> note_clips;
    for (const DawClip& clip : track.clips) {
      const DawMidiContent* midi = midi_content(clip);
      if (midi != nullptr && !midi->notes.empty()) note_clips.push_back(&clip);
    }
    if (note_clips.empty()) continue;
    std::string track_name = safe_file_name(track.name);
    std::string folder = fmt::format("MIDI/Tracks/{:02}-{}", track_number, track_name);
    // Each file carries the whole track name, so they are made one at a time as the archive is
    // written: a long name on many clips never sits in memory once per clip.
    auto encode = [&project, &track](const std::vector<DawNote>& notes) {
      std::vector<uint8_t> bytes = encode_midi_file(track.name, notes, project.time_sig_numerator,
                                                    project.tempo, project.time_sig_denominator);
      return std::string(bytes.begin(), bytes.end());
    };
    for (size_t k = 0; k < note_clips.size(); ++k) {
      const DawClip& clip = *note_clips[k];
      std::string name = clip.name.empty() ? "clip" : safe_file_name(clip.name);
      auto ok = zip.add_made(
          fmt::format("{}/clips/{:02}-{}.mid", folder, k + 1, name),
          [encode, &clip] { return encode(midi_content(clip)->notes); }, ZipMethod::BestDeflate);
      if (!ok) return ok;
    }
    if (note_clips.size() < 3) continue;
    // Two tracks of one name each get their own file: "Bass.mid", then "2 Bass.mid".
    std::string file = consolidated_names.take(track_name);
    auto ok = zip.add_made(
        fmt::format("MIDI/consolidated_midi/{}.mid", file),
        [encode, note_clips] { return encode(consolidated_notes(note_clips)); },
        ZipMethod::BestDeflate);
    if (!ok) return ok;
  }
  return {};
}

std::expected<std::string, std::string> audio_map(const std::vector<PackedAudio>& packed) {
  std::map<std::string, std::string> sorted;
  for (const PackedAudio& a : packed) sorted[a.sample->relative_path] = a.sha256;
  JsonWriter w(JsonLayout::Compact);
  w.begin_object();
  for (const auto& [path, digest] : sorted) w.key(path).value(digest);
  w.end_object();
  return std::move(w).finish();
}

std::expected<void, std::string> fill_package(ZipWriter& zip, const DawProject& project,
                                              std::string gzip,
                                              const std::vector<PackedAudio>& packed,
                                              bool has_held) {
  auto ok = zip.add_bytes(safe_file_name(project.name) + ".als", std::move(gzip), ZipMethod::Store);
  for (const PackedAudio& a : packed) {
    if (!ok) return ok;
    if (a.in_zip)
      ok = zip.add_file(a.sample->relative_path, a.sample->source_path,
                        audio_method(a.sample->source_path));
  }
  if (ok) ok = add_midi(zip, project);
  if (ok && has_held && !packed.empty()) {
    auto map = audio_map(packed);
    if (!map) return std::unexpected(map.error());
    ok = zip.add_bytes(AUDIO_MAP_ENTRY, std::move(*map), ZipMethod::BestDeflate);
  }
  if (ok) ok = zip.close();
  return ok;
}

}  // namespace

fs::path package_temp_dir(const Env& env) {
  std::optional<std::string> tmp = env.get("TMPDIR");
  return tmp && !tmp->empty() ? fs::path(*tmp) : fs::path("/tmp");
}

std::expected<fs::path, std::string> write_upload_package(
    const DawProject& project, const std::map<std::string, std::string>& held, bool has_held,
    const PackageOptions& options) {
  const PackageLimits& limits = options.limits;
  const std::string too_big = "This project is too big for Lyvo (the arrangement is over 50 MB).";
  auto gzip_writer = GzipWriter::start(limits.max_live_set_gzip_bytes);
  if (!gzip_writer) return std::unexpected(gzip_writer.error());
  LiveSetDocument document = write_live_set(
      project, [&gzip_writer](std::string_view piece) { return gzip_writer->add(piece); });
  if (gzip_writer->over_limit()) return std::unexpected(too_big);
  auto gzip = gzip_writer->finish();
  if (!gzip) return std::unexpected(gzip.error());
  if (gzip->size() > limits.max_live_set_gzip_bytes) return std::unexpected(too_big);
  if (document.samples.size() > limits.max_samples)
    return std::unexpected(fmt::format("This project uses {} audio files; Lyvo takes at most {}.",
                                       document.samples.size(), limits.max_samples));
  auto packed = check_samples(document.samples, held, has_held, limits);
  if (!packed) return std::unexpected(packed.error());

  auto path = create_package_file(package_temp_dir(options.env));
  if (!path) return std::unexpected(path.error());
  auto fail = [&](std::string error) -> std::expected<fs::path, std::string> {
    std::error_code ec;
    fs::remove(*path, ec);  // a failed package never stays behind
    return std::unexpected(std::move(error));
  };
  auto zip = ZipWriter::create(*path);
  if (!zip) return fail(zip.error());
  if (auto ok = fill_package(*zip, project, std::move(*gzip), *packed, has_held); !ok)
    return fail(ok.error());
  std::error_code ec;
  uintmax_t size = fs::file_size(*path, ec);
  if (!ec && size > limits.max_zip_bytes)
    return fail("This project is over 5000 MB, too big to upload.");
  return *path;
}

}  // namespace quenlo
