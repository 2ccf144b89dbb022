/*
 * Reads a DAWproject archive into a DawProject. read_dawproject unpacks and parses project.xml,
 * settles name, tempo and time signature, collects the tracks, then walks the arrangement and
 * hands the clips of known tracks to read_clip. The tracks must be complete before that walk and
 * stay in place during it, because LaneIndex and the ClipReadContext hold their addresses; they
 * move into the result at the end. Trouble with metadata.xml costs only the title, while trouble
 * with project.xml or a clip ends the read with an error sentence.
 */
#include "dawproject/read_dawproject.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "base/unicode_text.h"
#include "dawproject/number_text.h"
#include "dawproject/read_clip.h"
#include "dawproject/xml_tree.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t METADATA_XML_MAX_BYTES = 1024 * 1024;

// The id serves to match Lanes to the track during the read and is dropped with the entry
// afterwards.
struct TrackEntry {
  DawTrack track;
  std::string id;
};

// The project's title from metadata.xml; any failure leaves none.
std::optional<std::string> metadata_title(const ZipReader& archive) {
  std::optional<uint64_t> index = archive.find("metadata.xml");
  if (!index) return std::nullopt;
  auto text = archive.read_all(*index, "metadata.xml", METADATA_XML_MAX_BYTES);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  pugi::xml_document doc;
  if (!parse_xml(doc, *text)) return std::nullopt;
  pugi::xml_node title = first_descendant_element(doc, "Title");
  pugi::xml_node first = title.first_child();
  if (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata) return std::nullopt;
  return std::string(first.value());
}

// A title of nothing but white space counts as none, and the file name without its extension steps
// in: "Song.dawproject" gives "Song".
std::string project_name(const std::optional<std::string>& title, const fs::path& path) {
  if (title && !trim_white_space(*title).empty()) return *title;
  return to_valid_utf8(path.filename().stem().string());
}

double file_tempo(pugi::xml_node project) {
  pugi::xml_node tempo = first_descendant_element(project, "Tempo");
  return tempo ? attr_number(tempo, "value").value_or(120.0) : 120.0;
}

double chosen_tempo(double in_file, std::optional<double> host_tempo, const Env& env) {
  // NaN has to be caught first: comparisons with it are false, so it would pass the next test and
  // be returned.
  if (!host_tempo || !std::isfinite(*host_tempo)) return in_file;
  double host = *host_tempo;
  // With 120 in the file, 120.005 from the host keeps 120 and 128 replaces it.
  if (host <= 1.0 || std::abs(host - in_file) <= 0.01) return in_file;
  log_line(env,
           fmt::format("dawproject: tempo {} in the file, {} playing in Cubase; using {}",
                       shortest_decimal(in_file), shortest_decimal(host), shortest_decimal(host)));
  return host;
}

uint32_t time_sig_value(pugi::xml_node sig, const char* name) {
  std::optional<double> v = attr_number(sig, name);
  if (!v) return 4;
  constexpr double MAX = std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(std::trunc(std::clamp(*v, 0.0, MAX)));
}

// "#RRGGBB" (any number of leading "#", anything after the six digits ignored).
std::optional<RgbColor> parse_color(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() < 6) return std::nullopt;
  uint32_t rgb = 0;
  for (char c : text.substr(0, 6)) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return std::nullopt;
    // Each digit shifts the earlier ones up by four bits, so "FF8000" builds 0xFF8000; the casts
    // below keep the low eight bits of each shifted value, giving 255, 128, 0.
    rgb = rgb << 4 | static_cast<uint32_t>(digit);
  }
  return RgbColor{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                  static_cast<uint8_t>(rgb)};
}

// A double as a 32-bit float, saturating instead of overflowing.
float to_f32(double v) {
  constexpr double MAX = std::numeric_limits<float>::max();
  if (v > MAX) return std::numeric_limits<float>::infinity();
  if (v < -MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

void read_channel(pugi::xml_node channel, DawTrack& track) {
  for (pugi::xml_node c = channel.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    std::string_view name = local_name(c);
    std::string_view unit = attr_text(c, "unit").value_or("");
    if (name == "Volume") {
      double v = attr_number(c, "value").value_or(1.0);
      // Decibels become a linear factor: -6 gives 10^(-0.3), about 0.5.
      track.volume = to_f32(unit == "decibel" ? std::pow(10.0, v / 20.0) : v);
    } else if (name == "Pan") {
      double v = attr_number(c, "value").value_or(0.5);
      // Maps 0..1 onto -1..1, so a normalized 0.5 is the centre, 0.
      track.pan = to_f32(unit == "normalized" ? 2.0 * v - 1.0 : v);
    } else if (name == "Mute") {
      track.muted = attr_text(c, "value") == std::optional<std::string_view>("true");
    }
  }
}

// A Track that holds sound of its own: not a folder, on a regular channel, with a content type.
std::optional<TrackEntry> track_entry(pugi::xml_node node) {
  // A Track with Tracks inside is a folder; read_tracks still reaches the inner ones, as it goes
  // through the descendants.
  if (first_child_element(node, "Track")) return std::nullopt;
  pugi::xml_node channel = first_child_element(node, "Channel");
  std::optional<std::string_view> role = attr_text(channel, "role");
  // A missing Channel or role passes as regular; only a role that says otherwise rules the track
  // out.
  if (channel && role && *role != "regular") return std::nullopt;
  std::string_view content = attr_text(node, "contentType").value_or("");
  if (content.empty()) return std::nullopt;
  TrackEntry entry;
  std::vector<std::string_view> words = split_white_space(content);
  // One "notes" among the words makes it a MIDI track, even beside "audio". read_midi can still
  // turn an Audio track into a MIDI one.
  bool notes = std::find(words.begin(), words.end(), "notes") != words.end();
  entry.track.kind = notes ? TrackKind::Midi : TrackKind::Audio;
  entry.track.name = std::string(attr_text(node, "name").value_or("Track"));
  entry.id = std::string(attr_text(node, "id").value_or(""));
  entry.track.color = parse_color(attr_text(node, "color").value_or(""));
  if (channel) read_channel(channel, entry.track);
  return entry;
}

std::vector<TrackEntry> read_tracks(pugi::xml_node project) {
  std::vector<TrackEntry> entries;
  pugi::xml_node structure = first_child_element(project, "Structure");
  if (!structure) return entries;
  for_each_descendant_element(structure, "Track", [&](pugi::xml_node node) {
    if (auto entry = track_entry(node)) entries.push_back(std::move(*entry));
  });
  return entries;
}

// Walks one read's Lanes elements to their tracks and time units. Both are looked up once per
// id or element: scanning every track for each Lanes, or every ancestor's attributes for each,
// made a document of many lanes cost time quadratic in its size.
class LaneIndex {
 public:
  // Keeps pointers to the tracks and views of the id strings, so entries must not grow, shrink or
  // be reordered while the index is in use. Where two tracks share an id, try_emplace keeps the
  // first.
  explicit LaneIndex(std::vector<TrackEntry>& entries) {
    for (TrackEntry& e : entries) by_id_.try_emplace(e.id, &e.track);
  }

  DawTrack* track(std::string_view id) const {
    auto found = by_id_.find(id);
    return found == by_id_.end() ? nullptr : found->second;
  }

  // The first "timeUnit" on the element or, going outwards, on its ancestors.
  bool in_seconds(pugi::xml_node lanes) {
    std::vector<pugi::xml_node_struct*> walked;
    bool seconds = false;
    // Walks outwards until a remembered node or a timeUnit settles the answer; with neither, the
    // unit is beats. For a Lanes without the attribute directly inside an Arrangement with
    // timeUnit="seconds", both are remembered as true, and the next such Lanes there stops at its
    // parent.
    for (pugi::xml_node n = lanes; n; n = n.parent()) {
      if (auto known = seconds_.find(n.internal_object()); known != seconds_.end()) {
        seconds = known->second;
        break;
      }
      walked.push_back(n.internal_object());
      if (n.type() != pugi::node_element) continue;
      if (std::optional<std::string_view> unit = attr_text(n, "timeUnit")) {
        seconds = *unit == "seconds";
        break;
      }
    }
    // The nodes passed on the way had no timeUnit of their own, so the answer found holds for them
    // too.
    for (pugi::xml_node_struct* n : walked) seconds_.emplace(n, seconds);
    return seconds;
  }

 private:
  std::unordered_map<std::string_view, DawTrack*> by_id_;  // the first track of each id
  std::unordered_map<pugi::xml_node_struct*, bool> seconds_;
};

std::expected<void, std::string> read_lanes(pugi::xml_node lanes, double tempo, LaneIndex& index,
                                            ClipReadContext& ctx) {
  // The track attribute must be present, since the optional is dereferenced unchecked;
  // read_arrangement tests for it before calling.
  DawTrack* track = index.track(*attr_text(lanes, "track"));
  // Lanes of a track that track_entry turned down, such as a folder, are passed over without an
  // error.
  if (track == nullptr) return {};
  LaneTiming lane{index.in_seconds(lanes), tempo};
  for (pugi::xml_node clips = lanes.first_child(); clips; clips = clips.next_sibling()) {
    if (!is_element(clips, "Clips")) continue;
    for (pugi::xml_node clip = clips.first_child(); clip; clip = clip.next_sibling()) {
      if (!is_element(clip, "Clip")) continue;
      auto ok = read_clip(clip, lane, 0.0, *track, track->muted, ctx);
      if (!ok) return ok;
    }
  }
  return {};
}

std::expected<void, std::string> read_arrangement(pugi::xml_node project, double tempo,
                                                  std::vector<TrackEntry>& entries,
                                                  ClipReadContext& ctx) {
  pugi::xml_node arrangement = first_child_element(project, "Arrangement");
  if (!arrangement) return {};
  LaneIndex index(entries);
  std::expected<void, std::string> ok;
  // Goes through the whole subtree, so nested Lanes are found too. read_lanes takes only the Clips
  // directly inside its element, so a nested Lanes is not read a second time through the outer
  // one.
  for (pugi::xml_node n = next_in_document(arrangement, arrangement); n && ok;
       n = next_in_document(n, arrangement)) {
    if (is_element(n, "Lanes") && attr_text(n, "track")) ok = read_lanes(n, tempo, index, ctx);
  }
  return ok;
}

// Adds up the declared sizes of archive audio that no clip staged. A path in ctx.staged also has
// an audible clip and isn't counted, so this must run after the whole arrangement is read. Three
// muted clips of one 10 MB file add 10 MB, because left_out is a set.
uint64_t left_out_bytes(const ClipReadContext& ctx) {
  uint64_t total = 0;
  for (const std::string& path : ctx.left_out) {
    if (ctx.staged.contains(path)) continue;
    if (std::optional<uint64_t> index = ctx.archive.find(path))
      total += ctx.archive.declared_size(*index).value_or(0);
  }
  return total;
}

}  // namespace

std::string missing_audio_error(std::string_view path) {
  return fmt::format("Audio {} is missing from the DAWproject.", path);
}

std::expected<DawProject, std::string> read_dawproject(const fs::path& path,
                                                       const fs::path& staging_dir,
                                                       std::optional<double> host_tempo,
                                                       const Env& env) {
  auto archive = ZipReader::open(path);
  if (!archive) return std::unexpected(archive.error());
  std::optional<uint64_t> project_index = archive->find("project.xml");
  if (!project_index)
    return std::unexpected(std::string("This DAWproject has no project.xml inside."));
  auto text = archive->read_all(*project_index, "project.xml", PROJECT_XML_MAX_BYTES);
  if (!text) return std::unexpected(text.error());
  if (!is_valid_utf8(*text))
    return std::unexpected(std::string("project.xml isn't valid UTF-8 text."));
  std::optional<std::string> title = metadata_title(*archive);
  pugi::xml_document doc;
  if (auto parsed = parse_xml(doc, *text); !parsed)
    return std::unexpected(fmt::format("project.xml couldn't be read: {}", parsed.error()));
  pugi::xml_node root = doc.document_element();

  DawProject project;
  project.name = project_name(title, path);
  project.tempo = chosen_tempo(file_tempo(root), host_tempo, env);
  pugi::xml_node sig = first_descendant_element(root, "TimeSignature");
  project.time_sig_numerator = time_sig_value(sig, "numerator");
  project.time_sig_denominator = time_sig_value(sig, "denominator");

  std::vector<TrackEntry> entries = read_tracks(root);
  // The values go by position: the five empty braces are staged through name_counters, so a member
  // added to ClipReadContext needs its value at the same place here.
  ClipReadContext ctx{*archive, staging_dir, path.parent_path(), {}, {}, {}, {}, {}, text->size()};
  // The floor of 1 applies to the conversions only, where warp_markers divides by the tempo;
  // project.tempo keeps the value chosen.
  if (auto ok = read_arrangement(root, std::max(project.tempo, 1.0), entries, ctx); !ok)
    return std::unexpected(ok.error());
  project.left_out_audio_bytes = left_out_bytes(ctx);
  project.tracks.reserve(entries.size());
  for (TrackEntry& e : entries) project.tracks.push_back(std::move(e.track));
  return project;
}

}  // namespace quenlo
