/*
 * Turns a DawProject into Live Set XML, line by line, and collects the audio files it refers to.
 * write_live_set builds a LiveSetWriter, whose write() goes through the tracks in order, then the
 * main track; a track writes its mixer and clips, and a clip ends in a MIDI or audio body. The
 * text passes through line(), which appends to one buffer and hands it to the sink, if there is
 * one, about a megabyte at a time. Once the sink answers false, stopped_ makes further line()
 * calls do nothing. Mixer, clip and main-track ids share one counter, so call order decides the
 * numbers.
 */
#include "dawproject/live_set.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "base/unicode_text.h"
#include "dawproject/number_text.h"
#include "dawproject/safe_file_name.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;

// The position in this table is the colour number written to the document, so entries can't be
// reordered. The last one, index 13, is also the answer for a track without a colour.
constexpr std::array<uint32_t, 14> PALETTE = {0xFF94A6, 0xFFA529, 0xCC9927, 0xF7F47C, 0xBFFB00,
                                              0x1AFF2F, 0x25FFA8, 0x5CFFE8, 0x8BC5FF, 0x5480E4,
                                              0x92A7FF, 0xD86CE4, 0xE553A0, 0xFFFFFF};

std::string num(double v) {
  return shortest_decimal(v);
}
// A separate overload for float keeps the shortest text at 32 bits: 0.8f prints as 0.8, where
// widening it to double first would print 0.800000011920929.
std::string num(float v) {
  return shortest_decimal(v);
}

// Limited to lo..hi at 32 bits; NaN gives lo.
float limited(float v, float lo, float hi) {
  return v >= lo ? std::min(v, hi) : lo;
}

// Half away from zero, negatives 0, capped at 2^64 - 1.
uint64_t whole_frames(double v) {
  double r = std::round(v);
  // Written as a negated test so that NaN, which is not greater than 0 either, also gives 0.
  if (!(r > 0.0)) return 0;
  // The literal rounds to 2^64 as a double, so that value and all larger ones are caught before a
  // cast that would be undefined for them.
  if (r >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(r);
}

// The path's last component when it is a name ("/a/b/" gives "b"); empty when the path ends in
// ".." or names only the root.
std::string last_normal_component(const fs::path& path) {
  std::string last;
  for (const fs::path& part : path) {
    std::string text = part.string();
    if (text.empty() || text == ".") continue;
    last = part == path.root_directory() ? std::string() : text;
  }
  return last == ".." ? std::string() : last;
}

// The state of one write: the text, the id counter and the samples found so far.
class LiveSetWriter {
 public:
  // The tempo is held to at least 1 for this division: 120 gives 0.5 seconds a beat, and 0 or a
  // negative tempo gives 60.
  LiveSetWriter(const DawProject& project, const LiveSetSink* sink)
      : project_(project), seconds_per_beat_(60.0 / std::max(project.tempo, 1.0)), sink_(sink) {}

  LiveSetDocument write() {
    line(0, R"(<?xml version="1.0" encoding="UTF-8"?>)");
    line(0, R"(<Ableton MajorVersion="5" MinorVersion="12.0_12049" SchemaChangeCount="7" )"
            R"(Creator="Ableton Live 12.0.5" Revision="">)");
    line(1, "<LiveSet>");
    line(2, R"(<NextPointeeId Value="900000" />)");
    line(2, R"(<OverwriteProtectionNumber Value="2816" />)");
    line(2, R"(<LomId Value="0" />)");
    line(2, R"(<LomIdView Value="0" />)");
    line(2, "<Tracks>");
    for (size_t i = 0; i < project_.tracks.size() && !stopped_; ++i) track(i, project_.tracks[i]);
    line(2, "</Tracks>");
    main_track();
    line(1, "</LiveSet>");
    line(0, "</Ableton>");
    // Hands over the last piece, which is below the usual size. Without a sink nothing happens
    // here, and xml_ is returned whole.
    hand_out(0);
    return {std::move(xml_), std::move(samples_)};
  }

 private:
  static constexpr size_t PIECE_BYTES = 1u << 20;

  void line(int tabs, std::string_view text) {
    if (stopped_) return;
    xml_.append(static_cast<size_t>(tabs), '\t');
    xml_.append(text);
    xml_.push_back('\n');
    hand_out(PIECE_BYTES);
  }
  template <class... Args>
  void line(int tabs, fmt::format_string<Args...> format, Args&&... args) {
    if (stopped_) return;
    xml_.append(static_cast<size_t>(tabs), '\t');
    fmt::format_to(std::back_inserter(xml_), format, std::forward<Args>(args)...);
    xml_.push_back('\n');
    hand_out(PIECE_BYTES);
  }
  // Gives the text so far to the sink once it holds at least `at_least` bytes.
  void hand_out(size_t at_least) {
    if (sink_ == nullptr || stopped_ || xml_.size() < at_least || xml_.empty()) return;
    // The sink sees a view of xml_, which is cleared right after, so it must use or copy the text
    // before it returns.
    stopped_ = !(*sink_)(xml_);
    xml_.clear();
  }
  uint64_t new_id() { return ++id_counter_; }

  void track(size_t index, const DawTrack& t);
  void mixer(const DawTrack& t);
  void clip(const DawClip& c, bool midi_track, int color);
  void midi_body(const DawMidiContent& midi);
  void audio_body(const DawAudioContent& audio);
  const std::string& sample_path(const std::string& source_path);
  void main_track();

  const DawProject& project_;
  double seconds_per_beat_;
  uint64_t id_counter_ = 100;
  const LiveSetSink* sink_;
  bool stopped_ = false;
  std::string xml_;
  std::vector<SampleEntry> samples_;
  // Maps a source path to its index in samples_; an index stays right when the vector grows, a
  // pointer would not.
  std::map<fs::path, size_t> sample_by_source_;  // paths compare component by component
  NumberedNames sample_names_;
};

void LiveSetWriter::track(size_t index, const DawTrack& t) {
  bool midi = t.kind == TrackKind::Midi;
  const char* element = midi ? "MidiTrack" : "AudioTrack";
  const char* container = midi ? "ClipTimeable" : "Sample";
  int color = live_color_index(t.color);
  std::string name = xml_escape(t.name);
  line(3, R"(<{} Id="{}">)", element, index + 8);
  line(4, R"(<LomId Value="0" />)");
  line(4, R"(<LomIdView Value="0" />)");
  line(4, R"(<IsContentSelectedInDocument Value="false" />)");
  line(4, R"(<PreferredContentViewMode Value="0" />)");
  line(4, "<Name>");
  line(5, R"(<EffectiveName Value="{}" />)", name);
  line(5, R"(<UserName Value="{}" />)", name);
  line(5, R"(<Annotation Value="" />)");
  line(5, R"(<MemorizedFirstClipName Value="" />)");
  line(4, "</Name>");
  line(4, R"(<Color Value="{}" />)", color);
  line(4, R"(<TrackGroupId Value="-1" />)");
  line(4, R"(<TrackUnfolded Value="true" />)");
  line(4, "<DeviceChain>");
  mixer(t);
  line(5, "<MainSequencer>");
  line(6, "<{}>", container);
  line(7, "<ArrangerAutomation>");
  line(8, "<Events>");
  for (const DawClip& c : t.clips) {
    if (stopped_) break;
    clip(c, midi, color);
  }
  line(8, "</Events>");
  line(7, "</ArrangerAutomation>");
  line(6, "</{}>", container);
  line(5, "</MainSequencer>");
  line(5, "<Devices />");
  line(4, "</DeviceChain>");
  line(3, "</{}>", element);
}

void LiveSetWriter::mixer(const DawTrack& t) {
  uint64_t s = new_id();
  uint64_t v = new_id();
  uint64_t p = new_id();
  // The target is formatted apart and passed in as a value, so the braces in TARGET are filled
  // there and the outer format string never parses them.
  constexpr const char* TARGET =
      R"(<AutomationTarget Id="{}"><LockEnvelope Value="0" /></AutomationTarget>)";
  line(5, "<Mixer>");
  line(6, R"(<On><Manual Value="true" /></On>)");
  line(6, R"(<Speaker><LomId Value="0" /><Manual Value="{}" />{}</Speaker>)",
       t.muted ? "false" : "true", fmt::format(fmt::runtime(TARGET), s));
  // The gain is kept within 0.0003 to 1.99, so a track at 0 is written as 0.0003 and a gain of 2.5
  // as 1.99.
  line(6, R"(<Volume><LomId Value="0" /><Manual Value="{}" />{}</Volume>)",
       num(limited(t.volume, 0.0003f, 1.99f)), fmt::format(fmt::runtime(TARGET), v));
  line(6, R"(<Pan><LomId Value="0" /><Manual Value="{}" />{}</Pan>)",
       num(limited(t.pan, -1.0f, 1.0f)), fmt::format(fmt::runtime(TARGET), p));
  line(5, "</Mixer>");
}

void LiveSetWriter::clip(const DawClip& c, bool midi_track, int color) {
  uint64_t id = new_id();
  const DawAudioContent* audio = audio_content(c);
  double start = c.start_beats;
  double end = start + c.length_beats;
  // An audio clip begins offset_beats into its material, a MIDI clip at 0. An audio clip at beat
  // 16, 8 beats long, with an offset of 2, gets Time 16, CurrentEnd 24, LoopStart 2 and LoopEnd
  // 10.
  double loop_start = audio != nullptr ? audio->offset_beats : 0.0;
  double loop_end = loop_start + c.length_beats;
  const char* element = midi_track ? "MidiClip" : "AudioClip";
  line(9, R"(<{} Id="{}" Time="{}">)", element, id, num(start));
  line(10, R"(<LomId Value="0" />)");
  line(10, R"(<CurrentStart Value="{}" />)", num(start));
  line(10, R"(<CurrentEnd Value="{}" />)", num(end));
  line(10, "<Loop>");
  line(11, R"(<LoopStart Value="{}" />)", num(loop_start));
  line(11, R"(<LoopEnd Value="{}" />)", num(loop_end));
  line(11, R"(<StartRelative Value="0" />)");
  line(11, R"(<LoopOn Value="false" />)");
  line(11, R"(<OutMarker Value="{}" />)", num(loop_end));
  line(11, R"(<HiddenLoopStart Value="{}" />)", num(loop_start));
  line(11, R"(<HiddenLoopEnd Value="{}" />)", num(loop_end));
  line(10, "</Loop>");
  line(10, R"(<Name Value="{}" />)", xml_escape(c.name));
  line(10, R"(<Annotation Value="" />)");
  line(10, R"(<Color Value="{}" />)", color);
  line(10, R"(<LaunchMode Value="0" />)");
  line(10, R"(<Disabled Value="false" />)");
  line(10, "<TimeSignature>");
  line(11, "<TimeSignatures>");
  line(12, R"(<RemoteableTimeSignature Id="0">)");
  line(13, R"(<Numerator Value="{}" />)", project_.time_sig_numerator);
  line(13, R"(<Denominator Value="{}" />)", project_.time_sig_denominator);
  line(13, R"(<Time Value="0" />)");
  line(12, "</RemoteableTimeSignature>");
  line(11, "</TimeSignatures>");
  line(10, "</TimeSignature>");
  // The content is one of two types, so when it isn't audio, midi_content gives a non-null
  // pointer.
  if (audio != nullptr)
    audio_body(*audio);
  else
    midi_body(*midi_content(c));
  line(9, "</{}>", element);
}

void LiveSetWriter::midi_body(const DawMidiContent& midi) {
  line(10, "<Notes>");
  line(11, "<KeyTracks>");
  // Notes are grouped by key, and the set gives each key once in ascending order. Keys 64, 60, 64
  // become KeyTrack 0 for key 60 with NoteId 1, then KeyTrack 1 for key 64 with NoteIds 2 and 3:
  // note ids run on across keys.
  std::set<uint8_t> keys;
  for (const DawNote& n : midi.notes) keys.insert(n.key);
  uint64_t note_id = 0;
  int key_track = 0;
  for (uint8_t key : keys) {
    line(12, R"(<KeyTrack Id="{}">)", key_track++);
    line(13, "<Notes>");
    for (const DawNote& n : midi.notes) {
      // The elements can stay open here: after a stop, line() would drop the closing tags too.
      if (stopped_) return;
      if (n.key != key) continue;
      line(14,
           R"(<MidiNoteEvent Time="{}" Duration="{}" Velocity="{}" OffVelocity="64" )"
           R"(IsEnabled="true" NoteId="{}" />)",
           num(n.time_beats), num(n.duration_beats), n.velocity, ++note_id);
    }
    line(13, "</Notes>");
    line(13, R"(<MidiKey Value="{}" />)", key);
    line(12, "</KeyTrack>");
  }
  line(11, "</KeyTracks>");
  line(10, "</Notes>");
}

// Gives the package path for a source file, making a SampleEntry the first time the source is met,
// so clips that share a file share one entry. The reference points into samples_ and holds until
// the next entry is added.
const std::string& LiveSetWriter::sample_path(const std::string& source_path) {
  fs::path source(source_path);
  if (auto found = sample_by_source_.find(source); found != sample_by_source_.end())
    return samples_[found->second].relative_path;
  std::string file = last_normal_component(source);
  // A path without a usable last name, such as one ending in "..", falls back to audio.wav.
  std::string name = file.empty() ? std::string("audio.wav") : safe_file_name(to_valid_utf8(file));
  std::string relative = "Samples/Imported/" + sample_names_.take(name);
  // Must come before the push_back: size() is at this point the index the new entry will get.
  sample_by_source_.emplace(source, samples_.size());
  samples_.push_back({source_path, std::move(relative)});
  return samples_.back().relative_path;
}

void LiveSetWriter::audio_body(const DawAudioContent& audio) {
  std::string relative = xml_escape(sample_path(audio.source_path));
  std::error_code ec;
  // With an error_code, file_size reports failure instead of throwing; its return value is then
  // the largest uintmax_t, hence the reset to 0.
  uintmax_t size = fs::file_size(audio.source_path, ec);
  if (ec) size = 0;
  // 2.5 seconds at 48000 Hz give 120000 frames; an unknown length, held as 0, gives 0.
  uint64_t frames = whole_frames(audio.file_seconds * audio.sample_rate);
  line(10, "<SampleRef>");
  line(11, "<FileRef>");
  line(12, R"(<RelativePathType Value="1" />)");
  line(12, R"(<RelativePath Value="{}" />)", relative);
  line(12, R"(<Path Value="{}" />)", xml_escape(to_valid_utf8(audio.source_path)));
  line(12, R"(<Type Value="1" />)");
  line(12, R"(<LivePackName Value="" />)");
  line(12, R"(<LivePackId Value="" />)");
  line(12, R"(<OriginalFileSize Value="{}" />)", size);
  line(12, R"(<OriginalCrc Value="0" />)");
  line(11, "</FileRef>");
  line(11, R"(<LastModDate Value="0" />)");
  line(11, "<SourceContext />");
  line(11, R"(<SampleUsageHint Value="0" />)");
  line(11, R"(<DefaultDuration Value="{}" />)", frames);
  line(11, R"(<DefaultSampleRate Value="{}" />)", audio.sample_rate);
  line(10, "</SampleRef>");
  line(10, "<WarpMarkers>");
  // One marker or none fixes no rate between beats and seconds, so two points at the project's
  // tempo are used instead: at 120, beat 0 at 0 s and beat 1 at 0.5 s.
  std::vector<WarpMarker> defaults = {{0.0, 0.0}, {1.0, seconds_per_beat_}};
  const std::vector<WarpMarker>& markers =
      audio.warp_markers.size() >= 2 ? audio.warp_markers : defaults;
  for (size_t j = 0; j < markers.size(); ++j) {
    line(11, R"(<WarpMarker Id="{}" SecTime="{}" BeatTime="{}" />)", j, num(markers[j].seconds),
         num(markers[j].beats));
  }
  line(10, "</WarpMarkers>");
  line(10, R"(<IsWarped Value="true" />)");
  line(10, R"(<WarpMode Value="0" />)");
  line(10, R"(<SampleVolume Value="1" />)");
}

// 99 x log2(denominator) + numerator - 1, as the main track's time-signature value holds it.
int64_t time_signature_code(uint32_t numerator, uint32_t denominator) {
  // 4/4 gives 99 x 2 + 4 - 1 = 201 and 6/8 gives 99 x 3 + 6 - 1 = 302. Zero counts as 1 in either
  // part, and a denominator that is no power of two goes to the nearest exponent: 6 has a log2 of
  // about 2.58 and is coded like 8.
  int64_t n = std::max<uint32_t>(numerator, 1);
  double d = std::max<uint32_t>(denominator, 1);
  auto l = static_cast<int64_t>(std::round(std::log2(d)));
  return 99 * l + n - 1;
}

void LiveSetWriter::main_track() {
  // Drawn after the tracks have taken theirs: with one track of two clips, the mixer has 101 to
  // 103, the clips 104 and 105, and these become 106 and 107.
  uint64_t t = new_id();
  uint64_t g = new_id();
  line(2, "<MainTrack>");
  line(3, R"(<LomId Value="0" />)");
  line(3, "<Name>");
  line(4, R"(<EffectiveName Value="Main" />)");
  line(4, R"(<UserName Value="" />)");
  line(3, "</Name>");
  line(3, "<DeviceChain>");
  line(4, "<Mixer>");
  line(5, R"(<Volume><Manual Value="1" /></Volume>)");
  line(5, R"(<Pan><Manual Value="0" /></Pan>)");
  line(5, "<Tempo>");
  line(6, R"(<LomId Value="0" />)");
  line(6, R"(<Manual Value="{}" />)", num(project_.tempo));
  line(6, R"(<MidiControllerRange><Min Value="60" /><Max Value="200" /></MidiControllerRange>)");
  line(6, R"(<AutomationTarget Id="{}"><LockEnvelope Value="0" /></AutomationTarget>)", t);
  line(5, "</Tempo>");
  line(5, "<TimeSignature>");
  line(6, R"(<LomId Value="0" />)");
  line(6, R"(<Manual Value="{}" />)",
       time_signature_code(project_.time_sig_numerator, project_.time_sig_denominator));
  line(6, R"(<AutomationTarget Id="{}"><LockEnvelope Value="0" /></AutomationTarget>)", g);
  line(5, "</TimeSignature>");
  line(4, "</Mixer>");
  line(4, "<Devices />");
  line(3, "</DeviceChain>");
  line(2, "</MainTrack>");
}

}  // namespace

LiveSetDocument write_live_set(const DawProject& project) {
  return LiveSetWriter(project, nullptr).write();
}

LiveSetDocument write_live_set(const DawProject& project, const LiveSetSink& sink) {
  return LiveSetWriter(project, &sink).write();
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // i moves on by the step's length, so the text is cut at character boundaries and a multi-byte
    // character is tested as one scalar.
    Utf8Step step = utf8_next(text, i);
    char32_t c = step.scalar;
    switch (c) {
      case U'&':
        out += "&amp;";
        break;
      case U'<':
        out += "&lt;";
        break;
      case U'>':
        out += "&gt;";
        break;
      case U'"':
        out += "&quot;";
        break;
      case U'\'':
        out += "&apos;";
        break;
      default:
        // The document is UTF-8 throughout: a broken sequence becomes U+FFFD. U+FFFE and
        // U+FFFF are no XML characters at all; kept, they would leave the document unreadable.
        if (!step.valid)
          append_utf8(out, c);
        else if (c == U'\t' || c == U'\n' || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF))
          out.append(text.substr(i, step.length));
    }
    i += step.length;
  }
  return out;
}

int live_color_index(const std::optional<RgbColor>& color) {
  if (!color) return 13;
  int best = 0;
  int64_t best_distance = INT64_MAX;
  for (size_t i = 0; i < PALETTE.size(); ++i) {
    auto diff = [](uint32_t palette, int shift, uint8_t value) {
      int64_t d = static_cast<int64_t>((palette >> shift) & 0xFF) - value;
      return d * d;
    };
    int64_t distance = diff(PALETTE[i], 16, color->red) + diff(PALETTE[i], 8, color->green) +
                       diff(PALETTE[i], 0, color->blue);
    // Strictly less, so on a tie the lower index wins. Pure red (255, 0, 0) gives index 2,
    // 0xCC9927, with 51 x 51 + 153 x 153 + 39 x 39 = 27531, just under index 1 with 28906.
    if (distance < best_distance) {
      best = static_cast<int>(i);
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace quenlo
