/*
 * Turns one Clip element into clip records on a track. read_clip converts the clip's times to
 * beats, then goes through its child elements: nested Clips come back to read_clip with a shifted
 * offset, Notes go to read_midi, Audio and Warps to read_audio. Audio held in the archive is
 * copied to the staging folder on the way, while external audio is used where it lies. The
 * ClipReadContext carries staged files, WAV facts, name counters and the name budget from clip to
 * clip. The first error ends the walk and travels up to the caller.
 */
#include "dawproject/read_clip.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "base/text.h"
#include "base/unicode_text.h"
#include "dawproject/read_dawproject.h"
#include "dawproject/safe_file_name.h"
#include "dawproject/xml_tree.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;

// A name clash in the staging folder is resolved by numbering; past this many tries something
// else is wrong.
constexpr int MAX_NAME_TRIES = 100'000;

double number_or(pugi::xml_node node, const char* name, double fallback) {
  return attr_number(node, name).value_or(fallback);
}

// A count read from an attribute: negatives 0, capped at `max`, fraction cut off.
template <class T>
T whole_number_or(pugi::xml_node node, const char* name, T fallback) {
  std::optional<double> v = attr_number(node, name);
  if (!v) return fallback;
  double max = static_cast<double>(std::numeric_limits<T>::max());
  // Clamping comes before the cast because converting a double outside T's range is undefined. For
  // uint16_t, 70000 becomes 65535, -3 becomes 0 and 2.9 becomes 2.
  return static_cast<T>(std::trunc(std::clamp(*v, 0.0, max)));
}

bool attr_is(pugi::xml_node node, const char* name, std::string_view value) {
  std::optional<std::string_view> text = attr_text(node, name);
  return text && *text == value;
}

// Archive paths name entries inside the archive; one that climbs out or starts at the root
// names nothing a DAWproject may hold.
bool is_contained_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  // Compares whole path parts, so "a/../b" is refused and "a..b.wav" passes. Running up to at ==
  // size() keeps the last part in the check, even an empty one after a closing slash.
  for (size_t at = 0; at <= path.size();) {
    size_t slash = std::min(path.find('/', at), path.size());
    if (path.substr(at, slash - at) == "..") return false;
    at = slash + 1;
  }
  return true;
}

std::string archive_base_name(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return "audio.wav";
  return to_valid_utf8(last);
}

// Creates the first free staging name for the file: "kick.wav", then "2 kick.wav", "3 kick.wav"...
// The file is created exclusively, so nothing already there is ever overwritten. `counter` is
// where the search starts and is left past the name taken: the numbers below it were already
// found taken in this read, and trying them again for every clash would cost time quadratic in
// the number of files sharing one name.
std::expected<std::pair<int, fs::path>, std::string> create_staged_file(const fs::path& dir,
                                                                        const std::string& safe,
                                                                        int& counter) {
  for (; counter <= MAX_NAME_TRIES; ++counter) {
    fs::path candidate = dir / (counter == 1 ? safe : fmt::format("{} {}", counter, safe));
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // The return skips the loop's own increment, so the number just used is stepped past here.
      // The open descriptor now belongs to the caller.
      ++counter;
      return std::pair{fd, candidate};
    }
    if (errno != EEXIST)
      return std::unexpected(
          fmt::format("Couldn't create {}: {}", path_text(candidate), std::strerror(errno)));
  }
  return std::unexpected(
      fmt::format("Couldn't find a free name for {} in {}.", safe, path_text(dir)));
}

// Copies the archive entry out once per archive path; later clips reuse the staged file.
std::expected<std::string, std::string> stage_audio(const std::string& path, ClipReadContext& ctx) {
  if (auto hit = ctx.staged.find(path); hit != ctx.staged.end()) return hit->second;
  std::error_code ec;
  fs::create_directories(ctx.staging_dir, ec);
  if (ec)
    return std::unexpected(
        fmt::format("Couldn't create {}: {}", path_text(ctx.staging_dir), ec.message()));
  std::optional<uint64_t> index;
  // A path that leaves the archive is not looked up and ends in the same error as one that isn't
  // there.
  if (is_contained_path(path)) index = ctx.archive.find(path);
  if (!index) return std::unexpected(missing_audio_error(path));
  std::optional<uint64_t> size = ctx.archive.declared_size(*index);
  if (size && *size > AUDIO_FILE_MAX_BYTES)
    return std::unexpected(fmt::format("{} is too big or too small for Lyvo.", path));
  std::string safe = safe_file_name(archive_base_name(path));
  // The counter belongs to the cleaned name, not the archive path: in an empty folder "a/kick.wav"
  // and "b/kick.wav" become "kick.wav" and "2 kick.wav". Map references survive insertions, so
  // create_staged_file can advance it in place.
  int& counter = ctx.name_counters.try_emplace(safe, 1).first->second;
  auto created = create_staged_file(ctx.staging_dir, safe, counter);
  if (!created) return std::unexpected(created.error());
  auto [fd, staged] = *created;
  std::string staged_text = staged.string();
  auto copied = ctx.archive.copy_to(*index, path, fd, path_text(staged));
  // close runs whether or not the copy worked, so the descriptor isn't leaked, and its failure
  // counts because a write error can first show up there. An earlier copy error is kept.
  if (::close(fd) != 0 && copied)
    copied = std::unexpected(
        fmt::format("Couldn't write {}: {}", path_text(staged), std::strerror(errno)));
  if (!copied) return std::unexpected(copied.error());
  // Recorded only once the copy is complete, so a hit in ctx.staged means the whole entry was
  // copied.
  ctx.staged.emplace(path, staged_text);
  return staged_text;
}

// An outside file named by the project: resolved against the DAWproject's folder, and taken
// only when it is a regular audio file.
std::expected<std::string, std::string> external_audio(const std::string& path,
                                                       const ClipReadContext& ctx) {
  if (path.empty() || path.find('\0') != std::string::npos)
    return std::unexpected(missing_audio_error(path));
  fs::path resolved = ctx.project_dir / fs::path(path);
  if (!is_audio_file(resolved)) return std::unexpected(missing_audio_error(path));
  return resolved.string();
}

// Puts a Warp's time in beats and its content time in seconds. With content in beats at tempo 120,
// contentTime 4 becomes 4 * 60 / 120 = 2 seconds; without contentTimeUnit="beats" the number is
// taken as seconds already. A Warp lacking either number is skipped.
std::vector<WarpMarker> warp_markers(pugi::xml_node warps, const LaneTiming& lane) {
  bool content_in_beats = attr_is(warps, "contentTimeUnit", "beats");
  std::vector<WarpMarker> markers;
  for (pugi::xml_node w = warps.first_child(); w; w = w.next_sibling()) {
    if (!is_element(w, "Warp")) continue;
    std::optional<double> time = attr_number(w, "time");
    std::optional<double> content = attr_number(w, "contentTime");
    if (!time || !content) continue;
    double seconds = content_in_beats ? *content * 60.0 / lane.tempo : *content;
    markers.push_back({lane.beats(*time), seconds});
  }
  return markers;
}

// Takes the format from the file's own header and falls back to the Audio element's attributes
// when there are no facts from it. The empty result is cached too, so an unreadable file shared by
// many clips is tried once.
void set_audio_values(DawAudioContent& audio, pugi::xml_node element, ClipReadContext& ctx) {
  auto cached = ctx.wav.find(audio.source_path);
  if (cached == ctx.wav.end())
    cached = ctx.wav.emplace(audio.source_path, read_wav_facts(audio.source_path)).first;
  if (const std::optional<WavFacts>& facts = cached->second) {
    audio.sample_rate = facts->sample_rate;
    audio.channels = facts->channels;
    audio.file_seconds = facts->seconds;
    return;
  }
  audio.sample_rate = whole_number_or<uint32_t>(element, "sampleRate", 44100);
  audio.channels = whole_number_or<uint16_t>(element, "channels", 2);
  audio.file_seconds = number_or(element, "duration", 0.0);
}

// Counts the clip's name against what the document can hold; a Clip that repeats its content
// children would otherwise copy one long name into a record for each of them.
std::expected<void, std::string> take_name(const std::string& name, ClipReadContext& ctx) {
  // Comparing before subtracting keeps the unsigned budget from wrapping round. With 10 bytes
  // left, a 10-byte name passes and leaves 0.
  if (name.size() > ctx.name_bytes_left)
    return std::unexpected(
        std::string("This DAWproject's clips repeat their names past the size of the project."));
  ctx.name_bytes_left -= name.size();
  return {};
}

// Where a clip lies, in beats: start counts from the beginning of the arrangement, play_start is
// the point in the content where playing begins. A length of 0, also the result of a missing
// duration, sets no upper end for notes. left_out is inherited from a muted track or an enclosing
// disabled clip.
struct ClipPlacement {
  std::string name;
  double start = 0.0;
  double length = 0.0;
  double play_start = 0.0;
  bool left_out = false;
};

// Adds one audio record to the track; warps is a null node when the Audio stands directly in the
// Clip. An Audio without a File is passed over without an error, but a File whose audio can't be
// had fails the read, unless the clip is left out.
std::expected<void, std::string> read_audio(pugi::xml_node element, pugi::xml_node warps,
                                            const ClipPlacement& clip, const LaneTiming& lane,
                                            DawTrack& track, ClipReadContext& ctx) {
  pugi::xml_node file = first_child_element(element, "File");
  if (!file) return {};
  std::string path(attr_text(file, "path").value_or(""));
  bool external = attr_is(file, "external", "true");
  // A left-out clip gets no record and copies nothing. Its archive path is noted for
  // left_out_bytes; an external file takes no room in the archive, so it isn't.
  if (clip.left_out) {
    if (!external) ctx.left_out.insert(path);
    return {};
  }
  if (auto ok = take_name(clip.name, ctx); !ok) return ok;
  auto source = external ? external_audio(path, ctx) : stage_audio(path, ctx);
  if (!source) return std::unexpected(source.error());
  DawAudioContent audio;
  audio.source_path = *source;
  if (warps) audio.warp_markers = warp_markers(warps, lane);
  audio.offset_beats = clip.play_start;
  set_audio_values(audio, element, ctx);
  std::string name = clip.name;
  if (name.empty()) name = to_valid_utf8(fs::path(audio.source_path).stem().string());
  track.clips.push_back({std::move(name), std::move(audio), clip.start, clip.length});
  // Keeps read_midi from turning this track into a MIDI track later.
  ctx.tracks_with_audio.insert(&track);
  return {};
}

std::expected<void, std::string> read_midi(pugi::xml_node notes_element, const ClipPlacement& clip,
                                           const LaneTiming& lane, DawTrack& track,
                                           ClipReadContext& ctx) {
  if (auto ok = take_name(clip.name, ctx); !ok) return ok;
  DawMidiContent midi;
  pugi::xml_node node = notes_element.first_child();
  while (std::optional<DawNote> note = next_note(node, lane, clip.play_start, clip.length))
    midi.notes.push_back(*note);
  track.clips.push_back({clip.name, std::move(midi), clip.start, clip.length});
  // Clips are only ever appended, so a track holds nothing but MIDI clips exactly while no audio
  // clip has reached it.
  if (track.kind == TrackKind::Audio && !ctx.tracks_with_audio.contains(&track))
    track.kind = TrackKind::Midi;
  return {};
}

}  // namespace

std::optional<DawNote> next_note(pugi::xml_node& node, const LaneTiming& lane, double play_start,
                                 double clip_length) {
  for (; node; node = node.next_sibling()) {
    if (!is_element(node, "Note")) continue;
    std::optional<double> time = attr_number(node, "time");
    if (!time) continue;
    // Positions count from playStart. With playStart 4 and a clip length of 8, a note at 3 lasting
    // 2 has rel -1 and ends at 1, so it is kept and starts at 0; one at 12 has rel 8 and is
    // dropped.
    double rel = lane.beats(*time) - play_start;
    double duration = lane.beats(number_or(node, "duration", 0.25));
    if (rel + duration <= 0.0) continue;
    if (clip_length > 0.0 && rel >= clip_length) continue;
    std::optional<double> key = attr_number(node, "key");
    if (!key) continue;
    DawNote note;
    note.time_beats = std::max(rel, 0.0);
    note.duration_beats = std::max(duration, 0.01);
    note.key = static_cast<uint8_t>(std::trunc(std::clamp(*key, 0.0, 127.0)));
    std::optional<double> vel = attr_number(node, "vel");
    // A vel of 0.5 gives round(63.5) = 64. The lower bound is 1 because MIDI reads a note-on with
    // velocity 0 as a note-off.
    note.velocity =
        vel ? static_cast<uint8_t>(std::clamp(std::round(*vel * 127.0), 1.0, 127.0)) : 102;
    // Without this step the next call would return the same note again.
    node = node.next_sibling();
    return note;
  }
  return std::nullopt;
}

std::expected<void, std::string> read_clip(pugi::xml_node clip, const LaneTiming& lane,
                                           double parent_offset, DawTrack& track, bool left_out,
                                           ClipReadContext& ctx, int depth) {
  // Bounds the recursion so a deeply nested document can't exhaust the stack; depth 64 is still
  // read, 65 is refused.
  if (depth > CLIP_MAX_DEPTH)
    return std::unexpected(
        fmt::format("This DAWproject nests clips more than {} deep.", CLIP_MAX_DEPTH));
  ClipPlacement placement;
  // Being left out passes down to nested clips. It holds back audio only: read_midi doesn't look
  // at it.
  placement.left_out = left_out || attr_is(clip, "enable", "false");
  placement.start = parent_offset + lane.beats(number_or(clip, "time", 0.0));
  placement.length = lane.beats(number_or(clip, "duration", 0.0));
  placement.play_start = lane.beats(number_or(clip, "playStart", 0.0));
  placement.name = std::string(attr_text(clip, "name").value_or(""));
  for (pugi::xml_node child = clip.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    std::string_view kind = local_name(child);
    std::expected<void, std::string> ok;
    if (kind == "Clips") {
      // Inner times count from the content's beginning, and playStart is the content point that
      // falls on start. With start 8 and playStart 2, an inner clip at 3 lands on 8 - 2 + 3 = 9.
      double offset = placement.start - placement.play_start;
      for (pugi::xml_node inner = first_child_element(child, "Clip"); inner && ok;
           inner = inner.next_sibling()) {
        if (is_element(inner, "Clip"))
          ok = read_clip(inner, lane, offset, track, placement.left_out, ctx, depth + 1);
      }
    } else if (kind == "Notes") {
      ok = read_midi(child, placement, lane, track, ctx);
    } else if (kind == "Audio") {
      ok = read_audio(child, pugi::xml_node(), placement, lane, track, ctx);
    } else if (kind == "Warps") {
      if (pugi::xml_node audio = first_child_element(child, "Audio"))
        ok = read_audio(audio, child, placement, lane, track, ctx);
    }
    if (!ok) return ok;
  }
  return {};
}

}  // namespace quenlo
