// The Live Set document: golden text for whole documents, then one row per rule.
#include "dawproject/live_set.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "dawproject_fixtures.h"

namespace quenlo {
namespace {

// The braces fill DawClip by position, so this helper and audio_clip depend on its members staying
// in the order name, content, start, length. Start and length are in beats.
DawClip midi_clip(std::string name, double start, double length, std::vector<DawNote> notes) {
  return {std::move(name), DawMidiContent{std::move(notes)}, start, length};
}

DawClip audio_clip(std::string name, double start, double length, DawAudioContent audio) {
  return {std::move(name), std::move(audio), start, length};
}

// The fixed length, rate and channel count describe 1.0 x 44100 = 44100 frames, which lets a test
// use a path that names no real file. A test that cares about the frame count overwrites these
// fields on the returned value.
DawAudioContent audio_from(std::string source, double offset = 0.0,
                           std::vector<WarpMarker> markers = {}) {
  DawAudioContent a;
  a.source_path = std::move(source);
  a.offset_beats = offset;
  a.warp_markers = std::move(markers);
  a.file_seconds = 1.0;
  a.sample_rate = 44100;
  a.channels = 2;
  return a;
}

DawTrack track_of(TrackKind kind, std::vector<DawClip> clips = {}, std::string name = "T") {
  DawTrack t;
  t.name = std::move(name);
  t.kind = kind;
  t.clips = std::move(clips);
  return t;
}

// Whether the document holds the line: its tabs, its text and the line feed.
::testing::AssertionResult has_line(const std::string& xml, int tabs, const std::string& text) {
  // The line feeds at both ends make the match cover whole lines, so the tab count is exact: a
  // line with 7 tabs does not satisfy a request for 6. The document's very first line can never
  // match, as no line feed comes before it. The text may contain line feeds of its own to require
  // several lines in a row.
  std::string line = "\n" + std::string(static_cast<size_t>(tabs), '\t') + text + "\n";
  if (xml.find(line) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no line " << tabs << " tabs + " << text;
}

TEST(LiveSet, GoldenDocumentWithoutTracks) {
  DawProject p;
  LiveSetDocument doc = write_live_set(p);
  EXPECT_EQ(doc.xml, test::dawproject_golden("live-set-no-tracks.xml"));
  EXPECT_TRUE(doc.samples.empty());
  EXPECT_TRUE(test::well_formed_xml(doc.xml));
}

TEST(LiveSet, GoldenDocumentOfOneTrackWithTwoClips) {
  DawProject p;
  p.time_sig_numerator = 3;
  // The carriage return in the clip name and the ampersand and quotes in the track name put
  // escaping into the golden text. Key 64 comes both before and after key 60, so grouping the
  // notes by key takes more than comparing neighbours.
  DawTrack keys = track_of(
      TrackKind::Midi,
      {midi_clip("Chords\r", 4, 4, {{0, 1, 64, 100}, {1, 0.5, 60, 90}, {2, 1.25, 64, 127}})},
      "Keys & \"Lead\"");
  // One warp marker is fewer than the two needed for markers to be kept, so this clip gets the
  // default ones although its list is not empty.
  DawAudioContent loop = audio_from("/nonexistent/Loop & Fill.wav", 2, {{0, 0}});
  loop.file_seconds = 2.5;
  keys.clips.push_back(audio_clip("Loop", 8, 4, loop));
  keys.color = RgbColor{0, 0, 255};
  keys.muted = true;
  keys.volume = 0.5f;
  // Outside the range on purpose: a pan of -3 is written as -1.
  keys.pan = -3.0f;
  p.tracks.push_back(keys);
  LiveSetDocument doc = write_live_set(p);
  EXPECT_EQ(doc.xml, test::dawproject_golden("live-set-one-track-two-clips.xml"));
  ASSERT_EQ(doc.samples.size(), 1u);
  EXPECT_EQ(doc.samples[0].source_path, "/nonexistent/Loop & Fill.wav");
  // Only the path inside the set has the ampersand replaced. The source path above stays exactly
  // as given, since it is what finds the file on disk.
  EXPECT_EQ(doc.samples[0].relative_path, "Samples/Imported/Loop _ Fill.wav");
  EXPECT_TRUE(test::well_formed_xml(doc.xml));
}

// A project whose document is many megabytes goes out in pieces that make the same text, and
// the writer ends as soon as the sink asks it to.
TEST(LiveSet, WrittenInPiecesToASink) {
  // The bulk comes from 4000 clips of one note each. The modulo keeps the keys within 0 to 127.
  DawProject p;
  DawTrack keys = track_of(TrackKind::Midi);
  for (int i = 0; i < 4000; ++i)
    keys.clips.push_back(midi_clip("c", i, 1, {{0, 1, static_cast<uint8_t>(i % 128), 100}}));
  p.tracks.push_back(keys);
  p.tracks.push_back(track_of(TrackKind::Audio, {audio_clip("a", 0, 4, audio_from("/x/a.wav"))}));
  LiveSetDocument whole = write_live_set(p);
  // Guards the test itself: with less than 3 MiB of text the writer might send too few pieces for
  // the checks below to mean much.
  ASSERT_GT(whole.xml.size(), size_t{3} << 20);

  std::string joined;
  size_t largest = 0;
  // The sink gets a view of each piece, so the text is copied into the joined string before
  // returning. Returning true asks for more. In this mode the document comes back with empty xml,
  // but its sample list is still filled.
  LiveSetDocument streamed = write_live_set(p, [&](std::string_view piece) {
    joined += piece;
    largest = std::max(largest, piece.size());
    return true;
  });
  EXPECT_TRUE(streamed.xml.empty());
  EXPECT_EQ(joined, whole.xml);
  // A piece may pass 1 MiB by less than 4096 bytes, which leaves room to finish the text being
  // added before the buffer is handed over.
  EXPECT_LT(largest, (size_t{1} << 20) + 4096);
  ASSERT_EQ(streamed.samples.size(), 1u);
  EXPECT_EQ(streamed.samples[0].relative_path, whole.samples[0].relative_path);

  // A refusal on the first piece must also suppress any last flush of what is still buffered, so
  // the count stays at exactly 1.
  int calls = 0;
  write_live_set(p, [&](std::string_view) {
    ++calls;
    return false;
  });
  EXPECT_EQ(calls, 1);
}

// The rows mix colours that must land on a given index with the case of no colour at all, which
// gives 13, the same index as white.
TEST(LiveSet, ColourIndexIsTheNearestPaletteColour) {
  struct Case {
    std::optional<RgbColor> color;
    int index;
  } cases[] = {
      {RgbColor{255, 148, 166}, 0}, {RgbColor{0, 0, 0}, 2},        {RgbColor{0, 0, 255}, 9},
      {std::nullopt, 13},           {RgbColor{255, 255, 255}, 13}, {RgbColor{0xBF, 0xFB, 0x00}, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(live_color_index(c.color), c.index);
}

// Tab and line feed stay while other control characters, carriage return included, are dropped
// without a replacement. A byte that is not valid UTF-8 becomes U+FFFD instead. U+FFFE and U+FFFF
// are dropped, but U+1FFFE in the last row stays although its encoding also ends in BF BE, so the
// check has to look at whole characters and not at trailing bytes.
TEST(LiveSet, XmlEscape) {
  struct Case {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"a & b", "a &amp; b"},
      {"<\"'>", "&lt;&quot;&apos;&gt;"},
      {"tab\there\nline", "tab\there\nline"},
      {"cr\r\x01\x1f gone", "cr gone"},
      {"del \x7f stays", "del \x7f stays"},
      {"Ça \xE2\x80\x94 ok", "Ça \xE2\x80\x94 ok"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"no\xEF\xBF\xBE xml\xEF\xBF\xBF char", "no xml char"},
      {"\xEF\xBF\xBD and \xF0\x9F\xBF\xBE stay", "\xEF\xBF\xBD and \xF0\x9F\xBF\xBE stay"},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_escape(c.text), c.escaped) << c.text;
}

// Enough files of one name that numbering each from 2 again would take many minutes.
constexpr int MANY_SOURCES = 20000;

// One row of the table: the label shown when a check fails, a function that builds the input and
// one that inspects the result. The project is built only when its row runs. The check returns
// void because the ASSERT macros need that in the function that holds them.
struct Rule {
  const char* what;
  std::function<DawProject()> project;
  std::function<void(const LiveSetDocument&)> check;
};

DawProject with_tracks(std::vector<DawTrack> tracks, double tempo = 120.0) {
  DawProject p;
  p.tracks = std::move(tracks);
  p.tempo = tempo;
  return p;
}

DawTrack mixer_track(float volume, float pan) {
  DawTrack t = track_of(TrackKind::Audio);
  t.volume = volume;
  t.pan = pan;
  return t;
}

std::vector<Rule> rules() {
  return {
      {"volume and pan limits",
       [] {
         return with_tracks(
             {mixer_track(0.0f, -3.0f), mixer_track(4.0f, 3.0f), mixer_track(0.5f, 0.25f)});
       },
       [](const LiveSetDocument& d) {
         // Each track takes three target ids counting from 101, in the order speaker, volume, pan.
         // The third track therefore starts at 101 + 2 x 3 = 107, which puts its volume at 108 and
         // its pan at 109.
         auto target = [](int id) {
           return "<AutomationTarget Id=\"" + std::to_string(id) +
                  "\"><LockEnvelope Value=\"0\" /></AutomationTarget>";
         };
         // Silence is not written as 0: volume is held between 0.0003 and 1.99 and pan between -1
         // and 1. The third track lies inside both ranges and keeps its values.
         EXPECT_TRUE(has_line(d.xml, 6,
                              "<Volume><LomId Value=\"0\" /><Manual Value=\"0.0003\" />" +
                                  target(102) + "</Volume>"));
         EXPECT_TRUE(has_line(
             d.xml, 6,
             "<Pan><LomId Value=\"0\" /><Manual Value=\"-1\" />" + target(103) + "</Pan>"));
         EXPECT_TRUE(has_line(
             d.xml, 6,
             "<Volume><LomId Value=\"0\" /><Manual Value=\"1.99\" />" + target(105) + "</Volume>"));
         EXPECT_TRUE(
             has_line(d.xml, 6,
                      "<Pan><LomId Value=\"0\" /><Manual Value=\"1\" />" + target(106) + "</Pan>"));
         EXPECT_TRUE(has_line(
             d.xml, 6,
             "<Volume><LomId Value=\"0\" /><Manual Value=\"0.5\" />" + target(108) + "</Volume>"));
         EXPECT_TRUE(has_line(
             d.xml, 6,
             "<Pan><LomId Value=\"0\" /><Manual Value=\"0.25\" />" + target(109) + "</Pan>"));
         EXPECT_TRUE(has_line(d.xml, 6,
                              "<Speaker><LomId Value=\"0\" /><Manual Value=\"true\" />" +
                                  target(101) + "</Speaker>"));
       }},
      {"track elements, containers and ids",
       [] {
         return with_tracks(
             {track_of(TrackKind::Audio), track_of(TrackKind::Midi), track_of(TrackKind::Audio)});
       },
       [](const LiveSetDocument& d) {
         // Track ids run on by position from 8 whatever the kind, and they are counted apart from
         // the target ids that start at 101.
         EXPECT_TRUE(has_line(d.xml, 3, "<AudioTrack Id=\"8\">"));
         EXPECT_TRUE(has_line(d.xml, 3, "<MidiTrack Id=\"9\">"));
         EXPECT_TRUE(has_line(d.xml, 3, "<AudioTrack Id=\"10\">"));
         EXPECT_TRUE(has_line(d.xml, 6, "<Sample>"));
         EXPECT_TRUE(has_line(d.xml, 6, "</ClipTimeable>"));
         EXPECT_TRUE(has_line(
             d.xml, 6,
             "<AutomationTarget Id=\"110\"><LockEnvelope Value=\"0\" /></AutomationTarget>"))
             << "three tracks take 101..109, the main track 110 and 111";
         EXPECT_TRUE(has_line(
             d.xml, 6,
             "<AutomationTarget Id=\"111\"><LockEnvelope Value=\"0\" /></AutomationTarget>"));
       }},
      {"audio and MIDI clip placement",
       [] {
         return with_tracks(
             {track_of(TrackKind::Audio, {audio_clip("A", 8, 4, audio_from("/x/a.wav", 2)),
                                          midi_clip("M", 8, 4, {})})});
       },
       [](const LiveSetDocument& d) {
         // Clip ids come from the same counter as the targets: the single track uses 101 to 103,
         // so its clips get 104 and 105. The end on the timeline is 8 + 4 = 12, while the loop
         // runs inside the content from the offset 2 to 2 + 4 = 6.
         EXPECT_TRUE(has_line(d.xml, 9, "<AudioClip Id=\"104\" Time=\"8\">"));
         EXPECT_TRUE(has_line(d.xml, 10, "<CurrentEnd Value=\"12\" />"));
         EXPECT_TRUE(has_line(d.xml, 11, "<LoopStart Value=\"2\" />"));
         EXPECT_TRUE(has_line(d.xml, 11, "<LoopEnd Value=\"6\" />"));
         EXPECT_TRUE(has_line(d.xml, 11, "<OutMarker Value=\"6\" />"));
         EXPECT_TRUE(has_line(d.xml, 11, "<HiddenLoopEnd Value=\"6\" />"));
         // A MIDI clip on an audio track is still written as an AudioClip, since the track's kind
         // picks the element. Its loop starts at 0 and ends at its length, 4.
         EXPECT_TRUE(has_line(d.xml, 9, "<AudioClip Id=\"105\" Time=\"8\">")) << "element by track";
         EXPECT_TRUE(has_line(d.xml, 11, "<LoopStart Value=\"0\" />"));
         EXPECT_TRUE(has_line(d.xml, 11, "<LoopEnd Value=\"4\" />"));
         EXPECT_TRUE(has_line(d.xml, 10, "<Notes>"))
             << "a clip without notes keeps the outer lines";
         // The closing tag on the very next line shows that the element is empty. Its tabs are
         // spelled out because has_line indents only the first line.
         EXPECT_TRUE(has_line(d.xml, 11, "<KeyTracks>\n\t\t\t\t\t\t\t\t\t\t\t</KeyTracks>"));
       }},
      {"samples shared by path, numbered by name",
       [] {
         // Nine clips give seven samples. The doubled slash in clip 2 is normalised away, so clips
         // 1, 2 and 5 share one entry. Clips 3 and 4 have the same file name in other folders and
         // get numbers in front.
         return with_tracks(
             {track_of(TrackKind::Audio, {audio_clip("1", 0, 1, audio_from("/s/kick.wav")),
                                          audio_clip("2", 1, 1, audio_from("/s//kick.wav")),
                                          audio_clip("3", 2, 1, audio_from("/t/kick.wav")),
                                          audio_clip("4", 3, 1, audio_from("/u/kick.wav")),
                                          audio_clip("5", 4, 1, audio_from("/s/kick.wav")),
                                          audio_clip("6", 5, 1, audio_from("/v/My: Take?.wav")),
                                          audio_clip("7", 6, 1, audio_from("/w/..")),
                                          audio_clip("8", 7, 1, audio_from("/x/")),
                                          audio_clip("9", 8, 1, audio_from("/"))})});
       },
       [](const LiveSetDocument& d) {
         std::vector<std::pair<std::string, std::string>> got;
         for (const SampleEntry& s : d.samples) got.emplace_back(s.source_path, s.relative_path);
         // The order counts too: entries stand in order of first use. The colon and question mark
         // turn into underscores, and a trailing slash still yields the folder's name, x. Neither
         // ".." nor "/" gives a usable file name, so both fall back to audio.wav and the second of
         // them is numbered 2.
         EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                            {"/s/kick.wav", "Samples/Imported/kick.wav"},
                            {"/t/kick.wav", "Samples/Imported/2 kick.wav"},
                            {"/u/kick.wav", "Samples/Imported/3 kick.wav"},
                            {"/v/My: Take?.wav", "Samples/Imported/My_ Take_.wav"},
                            {"/w/..", "Samples/Imported/audio.wav"},
                            {"/x/", "Samples/Imported/x"},
                            {"/", "Samples/Imported/2 audio.wav"},
                        }));
         EXPECT_TRUE(has_line(d.xml, 12, "<RelativePath Value=\"Samples/Imported/2 kick.wav\" />"));
       }},
      {"many sources of one name each take the next free number",
       [] {
         // This clip comes first so that its literal name occupies the number 3 before any
         // kick.wav asks for one.
         std::vector<DawClip> clips = {audio_clip("x", 0, 1, audio_from("/x/3 kick.wav"))};
         for (int i = 0; i < MANY_SOURCES; ++i)
           clips.push_back(audio_clip("", 0, 1, audio_from(fmt::format("/d{}/kick.wav", i))));
         return with_tracks({track_of(TrackKind::Audio, std::move(clips))});
       },
       [](const LiveSetDocument& d) {
         ASSERT_EQ(d.samples.size(), static_cast<size_t>(MANY_SOURCES) + 1);
         EXPECT_EQ(d.samples[0].relative_path, "Samples/Imported/3 kick.wav");
         // kick.wav, then 2, 4, 5 ...: 3 is taken.
         for (int i = 0; i < MANY_SOURCES; ++i) {
           // From the third source on, the number skips the taken 3: index 2 gives 4 and the last
           // index, 19999, gives 20001. An n of 1 stands for the plain name without a number.
           int n = i == 0 ? 1 : i == 1 ? 2 : i + 2;
           std::string name = n == 1 ? "kick.wav" : fmt::format("{} kick.wav", n);
           // The index is one higher because entry 0 is the clip named 3 kick.wav. A fatal
           // assertion ends the loop at the first mismatch instead of reporting thousands.
           ASSERT_EQ(d.samples[static_cast<size_t>(i) + 1].relative_path,
                     "Samples/Imported/" + name)
               << i;
         }
       }},
      {"warp markers: two or more kept, else the defaults",
       [] {
         // The beats 0, 8, 4 are out of order to show that markers are written as given, not
         // sorted. The tempo of 0 matters for the second track, whose clip has no markers and
         // needs default ones worked out from the tempo.
         DawProject p = with_tracks(
             {track_of(
                 TrackKind::Audio,
                 {audio_clip("A", 0, 1, audio_from("/a.wav", 0, {{0, 0.1}, {8, 0.2}, {4, 0.3}}))})},
             0.0);
         p.tracks.push_back(
             track_of(TrackKind::Audio, {audio_clip("B", 0, 1, audio_from("/b.wav"))}));
         return p;
       },
       [](const LiveSetDocument& d) {
         EXPECT_TRUE(has_line(
             d.xml, 11,
             "<WarpMarker Id=\"0\" SecTime=\"0.1\" BeatTime=\"0\" />\n\t\t\t\t\t\t\t\t\t\t\t"
             "<WarpMarker Id=\"1\" SecTime=\"0.2\" BeatTime=\"8\" />\n\t\t\t\t\t\t\t\t\t\t\t"
             "<WarpMarker Id=\"2\" SecTime=\"0.3\" BeatTime=\"4\" />"));
         // With the tempo counted as 1, beat 1 falls at 60 / 1 = 60 seconds, so there is no
         // division by zero.
         EXPECT_TRUE(has_line(d.xml, 11, "<WarpMarker Id=\"1\" SecTime=\"60\" BeatTime=\"1\" />"))
             << "tempo 0 counts as 1";
         EXPECT_TRUE(has_line(d.xml, 6, "<Manual Value=\"0\" />")) << "the tempo itself unchanged";
       }},
      {"frames round half away from zero; negatives give 0; a readable file's size",
       [] {
         // 1.25 s x 2 Hz = 2.5 frames, which becomes 3. Rounding half to even would give 2, so
         // this value tells the two apart.
         DawAudioContent half = audio_from("/half.wav");
         half.file_seconds = 1.25;
         half.sample_rate = 2;
         DawAudioContent negative = audio_from("/negative.wav");
         negative.file_seconds = -3;
         // This source is a real file, though not audio: its size is taken from the disk, while
         // the frame count still comes from the fields above. The check asks the file system
         // again, so the fixture may change length freely.
         DawAudioContent real = audio_from(test::dawproject_fixture("minimal-midi.xml").string());
         return with_tracks({track_of(TrackKind::Audio,
                                      {audio_clip("H", 0, 1, half), audio_clip("N", 0, 1, negative),
                                       audio_clip("R", 0, 1, real)})});
       },
       [](const LiveSetDocument& d) {
         EXPECT_TRUE(has_line(d.xml, 11, "<DefaultDuration Value=\"3\" />"));
         EXPECT_TRUE(has_line(d.xml, 11, "<DefaultDuration Value=\"0\" />"));
         auto size = std::filesystem::file_size(test::dawproject_fixture("minimal-midi.xml"));
         EXPECT_TRUE(
             has_line(d.xml, 12, "<OriginalFileSize Value=\"" + std::to_string(size) + "\" />"));
       }},
      {"names and paths drop what XML forbids",
       [] {
         // U+FFFE, the control character 1 and U+FFFF must all vanish, leaving only the letter A
         // in the track name, the clip name and the path.
         const std::string bad = "A\xEF\xBF\xBE\x01\xEF\xBF\xBF";
         return with_tracks({track_of(
             TrackKind::Audio, {audio_clip(bad, 0, 1, audio_from("/s/" + bad + ".wav"))}, bad)});
       },
       [](const LiveSetDocument& d) {
         EXPECT_TRUE(has_line(d.xml, 5, "<EffectiveName Value=\"A\" />"));
         EXPECT_TRUE(has_line(d.xml, 10, "<Name Value=\"A\" />"));
         EXPECT_TRUE(has_line(d.xml, 12, "<Path Value=\"/s/A.wav\" />"));
       }},
      {"numbers never in exponent form",
       [] {
         DawProject p = with_tracks(
             {track_of(TrackKind::Midi, {midi_clip("M", 1e20, 0.0003, {{1e-7, 0.01, 1, 1}})})},
             92.5);
         return p;
       },
       [](const LiveSetDocument& d) {
         EXPECT_TRUE(has_line(d.xml, 10, "<CurrentStart Value=\"100000000000000000000\" />"));
         EXPECT_TRUE(has_line(d.xml, 11, "<LoopEnd Value=\"0.0003\" />"));
         EXPECT_TRUE(has_line(d.xml, 14,
                              "<MidiNoteEvent Time=\"0.0000001\" Duration=\"0.01\" Velocity=\"1\" "
                              "OffVelocity=\"64\" IsEnabled=\"true\" NoteId=\"1\" />"));
         EXPECT_TRUE(has_line(d.xml, 6, "<Manual Value=\"92.5\" />"));
       }},
  };
}

TEST(LiveSet, Rules) {
  for (const Rule& rule : rules()) {
    SCOPED_TRACE(rule.what);
    // An ASSERT that fails inside a check leaves only that function, so the document is still
    // tested for being well formed and the later rows still run.
    LiveSetDocument doc = write_live_set(rule.project());
    rule.check(doc);
    EXPECT_TRUE(test::well_formed_xml(doc.xml));
  }
}

// The code is numerator - 1 plus 99 times the base-2 logarithm of the denominator: 6/8 gives 5 +
// 99 x 3 = 302. A denominator that is no power of two still gets a code, as 2/3 gives 199, the
// value for 2/4. The zeros in 0/0 give 0 and not a negative number.
TEST(LiveSet, TimeSignatureCodes) {
  struct Case {
    uint32_t numerator, denominator;
    int code;
  } cases[] = {{4, 4, 201}, {3, 4, 200},  {6, 8, 302}, {7, 8, 303},
               {0, 0, 0},   {5, 16, 400}, {2, 3, 199}};
  for (const Case& c : cases) {
    DawProject p;
    p.time_sig_numerator = c.numerator;
    p.time_sig_denominator = c.denominator;
    EXPECT_TRUE(
        has_line(write_live_set(p).xml, 6, "<Manual Value=\"" + std::to_string(c.code) + "\" />"))
        << c.numerator << "/" << c.denominator;
  }
}

}  // namespace
}  // namespace quenlo
