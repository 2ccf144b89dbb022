// The reader's rules, one row per rule: each row is a small project, its archive written by
// Python's zipfile, and what the model must then say.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "dawproject/read_dawproject.h"
#include "dawproject_fixtures.h"
#include "map_env.h"

namespace quenlo {
namespace {

using nlohmann::json;
using test::lane_xml;
using test::lanes_xml;
using test::project_xml;
using test::track_xml;

// Reads small projects and checks the values in the model that comes back. The functions returning
// rows pair project XML with a check, building the XML from the string helpers here and in the
// fixtures. run_rules writes a whole table's archives in one batch, reads each from its own folder
// and hands the model to the row's check. Rows claiming to be valid are gathered on the way and
// checked against the schema together at the end. Rows are filled by position, so one that sets
// schema_valid must also spell out entries and file_name, even at their defaults.
struct Rule {
  const char* what;
  std::string xml;
  std::function<void(const DawProject&)> check;
  json entries = json::array();
  std::string file_name = "Song.dawproject";
  bool schema_valid = true;  // whether the row's project.xml claims to be valid DAWproject
};

// One MIDI track "t" whose lane holds the clips, in a beats or seconds lane.
std::string midi_project(
    const std::string& clips, const std::string& unit = "beats",
    const std::string& transport =
        R"(<Tempo unit="bpm" value="120"/><TimeSignature numerator="4" denominator="4"/>)") {
  // Track and lane must carry the same id, since clips in a lane that names no taken track are
  // skipped. At the default 120 bpm a second is two beats, so in a "seconds" lane the expected
  // values are twice those written.
  return project_xml(track_xml("t", "T", "notes"), lanes_xml(lane_xml("t", clips), unit),
                     transport);
}

// The attributes must not include a channel, as XML forbids the same attribute twice. Rows that
// need a note without one write the element out themselves.
std::string note(const std::string& attributes) {
  return "<Note channel=\"0\" " + attributes + "/>";
}

// Empty notes still leave a Notes element, and that alone makes the clip a MIDI clip.
std::string notes_clip(const std::string& clip_attributes, const std::string& notes) {
  return "<Clip " + clip_attributes + "><Notes>" + notes + "</Notes></Clip>";
}

// Reports a missing or non-MIDI clip as a test failure and returns an empty list, because gtest's
// fatal checks can't be used in a function that returns a value. A caller that then uses at(0)
// throws, so checks that index with [] assert the size first. The result refers into p and lives
// only as long as p does.
const std::vector<DawNote>& notes_of(const DawProject& p, size_t track = 0, size_t clip = 0) {
  // Static because a reference to it is returned; a local list would be gone by the time the
  // caller looked at it.
  static const std::vector<DawNote> none;
  if (track >= p.tracks.size() || clip >= p.tracks[track].clips.size()) {
    ADD_FAILURE() << "no clip " << clip << " on track " << track;
    return none;
  }
  const DawMidiContent* midi = midi_content(p.tracks[track].clips[clip]);
  if (midi == nullptr) {
    ADD_FAILURE() << "not a MIDI clip";
    return none;
  }
  return midi->notes;
}

// Keeps the model's order, so comparing with a list checks the order of the tracks as well as
// which were taken.
std::vector<std::string> names(const DawProject& p) {
  std::vector<std::string> out;
  for (const DawTrack& t : p.tracks) out.push_back(t.name);
  return out;
}

// Takes the whole Title element rather than its text, so that a row controls the blanks inside it.
std::string title_metadata(const std::string& title_element) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MetaData>" + title_element + "</MetaData>";
}

// The name rows vary the file's name and metadata.xml, the others the Transport values. A value
// that reads as a number is cut and limited, while one that doesn't read gets the default; the
// rows keep these two cases apart.
std::vector<Rule> project_rules() {
  // For rows about the name alone, where tracks and lanes don't matter.
  const std::string no_tracks = project_xml("", "");
  return {
      {"name from the file without metadata", no_tracks,
       [](const DawProject& p) { EXPECT_EQ(p.name, "My Song"); }, json::array(),
       "My Song.dawproject"},
      {"only the last extension goes", no_tracks,
       [](const DawProject& p) { EXPECT_EQ(p.name, "my.song.final"); }, json::array(),
       "my.song.final.dawproject"},
      {"a name with its only dot first stays whole", no_tracks,
       [](const DawProject& p) { EXPECT_EQ(p.name, ".dawproject"); }, json::array(), ".dawproject"},
      {"a blank title gives the file's name",
       no_tracks,
       [](const DawProject& p) { EXPECT_EQ(p.name, "My Song"); },
       {test::text_entry("metadata.xml", title_metadata("<Title>  </Title>"))},
       "My Song.dawproject"},
      {"a title is taken whole, blanks included",
       no_tracks,
       [](const DawProject& p) { EXPECT_EQ(p.name, " Night "); },
       {test::text_entry("metadata.xml", title_metadata("<Title> Night </Title>"))}},
      {"a title whose first child isn't text is none",
       no_tracks,
       [](const DawProject& p) { EXPECT_EQ(p.name, "Song"); },
       {test::text_entry("metadata.xml", "<MetaData><Title><!--c-->Late</Title></MetaData>")}},
      {"unreadable metadata is ignored",
       no_tracks,
       [](const DawProject& p) { EXPECT_EQ(p.name, "Song"); },
       {test::text_entry("metadata.xml", "<MetaData><Title>Broken</MetaData>")}},
      {"no Tempo gives 120 and 4/4", project_xml("", "", ""),
       [](const DawProject& p) {
         // The empty third argument removes the transport elements, so these are the reader's own
         // defaults and not values from the XML.
         EXPECT_EQ(p.tempo, 120.0);
         EXPECT_EQ(p.time_sig_numerator, 4u);
         EXPECT_EQ(p.time_sig_denominator, 4u);
       }},
      {"7/8", project_xml("", "", R"(<TimeSignature numerator="7" denominator="8"/>)"),
       [](const DawProject& p) {
         EXPECT_EQ(p.time_sig_numerator, 7u);
         EXPECT_EQ(p.time_sig_denominator, 8u);
       }},
      {"fractions cut, negatives 0, huge capped, unreadable 4",
       project_xml("", "", R"(<TimeSignature numerator=" 6.9 " denominator="-3"/>)"),
       [](const DawProject& p) {
         // The blanks around 6.9 are accepted, and the fraction is cut, not rounded: 6 rather than
         // 7.
         EXPECT_EQ(p.time_sig_numerator, 6u);
         // -3 is readable, so it becomes 0 and does not fall back to 4.
         EXPECT_EQ(p.time_sig_denominator, 0u);
       },
       json::array(), "Song.dawproject", false},
      {"huge and unreadable time signature values",
       project_xml("", "", R"(<TimeSignature numerator="1e12" denominator="four"/>)"),
       [](const DawProject& p) {
         // 1e12 doesn't fit 32 unsigned bits and stops at their largest value, 2^32 - 1. The
         // denominator "four" is no number at all and takes the default 4.
         EXPECT_EQ(p.time_sig_numerator, 4294967295u);
         EXPECT_EQ(p.time_sig_denominator, 4u);
       },
       json::array(), "Song.dawproject", false},
      {"an unreadable tempo gives 120", project_xml("", "", R"(<Tempo unit="bpm" value="fast"/>)"),
       [](const DawProject& p) { EXPECT_EQ(p.tempo, 120.0); }},
      {"a tempo with blanks and an exponent",
       project_xml("", "", R"(<Tempo unit="bpm" value=" 1.25e2 "/>)"),
       [](const DawProject& p) { EXPECT_EQ(p.tempo, 125.0); }},
      {"a tempo of infinity counts as unreadable",
       project_xml("", "", R"(<Tempo unit="bpm" value="inf"/>)"),
       [](const DawProject& p) { EXPECT_EQ(p.tempo, 120.0); }},
      {"a tempo of 0 is stored, lanes convert at 1",
       midi_project(R"(<Clip time="60" duration="120"/>)", "seconds",
                    R"(<Tempo unit="bpm" value="0"/>)"),
       [](const DawProject& p) {
         EXPECT_EQ(p.tempo, 0.0);
         // The clip has no content, so it adds nothing; the conversion shows on a note below.
         EXPECT_TRUE(p.tracks.at(0).clips.empty());
       }},
      {"at tempo 0 a seconds lane converts at 1 bpm",
       midi_project(
           notes_clip(R"(time="60" duration="120")", note(R"(time="60" duration="30" key="60")")),
           "seconds", R"(<Tempo unit="bpm" value="0"/>)"),
       [](const DawProject& p) {
         // At 1 bpm a beat lasts 60 seconds, so the start of 60 becomes 1 beat and the length of
         // 120 becomes 2; the note's 60 and 30 become 1 and 0.5. Converting with the stored tempo
         // of 0 would put everything at beat 0.
         const DawClip& c = p.tracks.at(0).clips.at(0);
         EXPECT_DOUBLE_EQ(c.start_beats, 1.0);
         EXPECT_DOUBLE_EQ(c.length_beats, 2.0);
         EXPECT_DOUBLE_EQ(notes_of(p).at(0).time_beats, 1.0);
         EXPECT_DOUBLE_EQ(notes_of(p).at(0).duration_beats, 0.5);
       }},
  };
}

// These rows settle which Track elements become tracks of the model and how their attributes and
// Channel settings are read. Most have no lanes, so kinds come from contentType alone, without
// clips changing them.
std::vector<Rule> track_rules() {
  return {
      {"master, folder and content-less tracks: only the folder's inner tracks",
       project_xml(
           R"(<Track contentType="audio" id="m" name="Master"><Channel role="master"/></Track>)"
           R"(<Track contentType="tracks" id="f" name="Folder">)" +
               track_xml("a", "Inner A", "audio") + track_xml("b", "Inner B", "notes") +
               R"(</Track><Track id="x" name="No content"/>)",
           ""),
       [](const DawProject& p) {
         // Master goes because of its role, and "No content" because it has no contentType. The
         // folder adds no track of its own, yet its inner tracks are found and keep their order.
         EXPECT_EQ(names(p), (std::vector<std::string>{"Inner A", "Inner B"}));
       }},
      {"a Channel without a role counts as regular; an empty role doesn't",
       project_xml(R"(<Track contentType="audio" id="a" name="A"><Channel/></Track>)"
                   R"(<Track contentType="audio" id="b" name="B"><Channel role=""/></Track>)",
                   ""),
       [](const DawProject& p) { EXPECT_EQ(names(p), std::vector<std::string>{"A"}); },
       json::array(), "Song.dawproject", false},
      {"content types",
       project_xml(track_xml("a", "Both", "audio notes") + track_xml("b", "Audio", "audio") +
                       R"(<Track contentType="automation" id="c"/>)",
                   ""),
       [](const DawProject& p) {
         // Fatal, because the lines below index without a bounds check.
         ASSERT_EQ(p.tracks.size(), 3u);
         // "audio notes" names both, and notes decides.
         EXPECT_EQ(p.tracks[0].kind, TrackKind::Midi);
         EXPECT_EQ(p.tracks[1].kind, TrackKind::Audio);
         // A contentType naming neither audio nor notes still gives a track, and it counts as
         // audio.
         EXPECT_EQ(p.tracks[2].kind, TrackKind::Audio);
         EXPECT_EQ(p.tracks[2].name, "Track") << "the default name";
       }},
      {"colours",
       project_xml(track_xml("a", "A", "audio", "", R"(color="#FF8800")") +
                       track_xml("b", "B", "audio", "", R"(color="##ff8800cc")") +
                       track_xml("c", "C", "audio", "", R"(color="#F80")") +
                       track_xml("d", "D", "audio", "", R"(color="#GG8800")") +
                       track_xml("e", "E", "audio", "", R"(color="00ff00")"),
                   ""),
       [](const DawProject& p) {
         ASSERT_EQ(p.tracks.size(), 5u);
         EXPECT_EQ(p.tracks[0].color, (RgbColor{255, 136, 0}));
         // Both leading hashes are dropped and eight digits are accepted, with the last two, cc,
         // ignored. The first six give ff = 255, 88 = 136 and 00 = 0.
         EXPECT_EQ(p.tracks[1].color, (RgbColor{255, 136, 0}));
         // Three-digit shorthand isn't expanded, and in the next track G is no hex digit. Both
         // give no colour instead of a failed read.
         EXPECT_FALSE(p.tracks[2].color.has_value());
         EXPECT_FALSE(p.tracks[3].color.has_value());
         // The hash is optional.
         EXPECT_EQ(p.tracks[4].color, (RgbColor{0, 255, 0}));
       }},
      {"channel settings",
       project_xml(
           track_xml(
               "a", "A", "audio",
               R"(<Pan unit="normalized" value="0.25"/><Volume unit="decibel" value="-6"/>)") +
               track_xml(
                   "b", "B", "audio",
                   R"(<Mute value="true"/><Pan unit="linear"/><Volume unit="linear" value="0.7"/>)") +
               track_xml("c", "C", "audio",
                         R"(<Mute value="TRUE"/><Pan unit="percent" value="40"/>)") +
               track_xml(
                   "d", "D", "audio",
                   R"(<Volume unit="decibel" value="0"/><Volume unit="linear" value="0.3"/>)"),
           ""),
       [](const DawProject& p) {
         ASSERT_EQ(p.tracks.size(), 4u);
         // Decibels become a linear factor: 10^(-6 / 20) = 0.501187.
         EXPECT_NEAR(p.tracks[0].volume, 0.501187f, 1e-6);
         // A normalized pan runs from 0 to 1 and is stretched to -1 to 1: 0.25 * 2 - 1 = -0.5.
         EXPECT_FLOAT_EQ(p.tracks[0].pan, -0.5f);
         EXPECT_TRUE(p.tracks[1].muted);
         EXPECT_FLOAT_EQ(p.tracks[1].pan, 0.5f) << "no value, not normalised: 0.5 stays";
         EXPECT_FLOAT_EQ(p.tracks[1].volume, 0.7f);
         EXPECT_FALSE(p.tracks[2].muted) << "only \"true\" mutes";
         EXPECT_FLOAT_EQ(p.tracks[2].pan, 40.0f) << "other units pass through";
         // The first Volume, 0 dB, would have given 1.0.
         EXPECT_FLOAT_EQ(p.tracks[3].volume, 0.3f) << "a later element wins";
       },
       json::array(), "Song.dawproject", false},
      {"namespace prefixes: elements match by local name, prefixed attributes don't count",
       R"(<?xml version="1.0"?><d:Project xmlns:d="urn:x" xmlns:o="urn:o"><d:Structure>)"
       R"(<d:Track contentType="audio" id="a" name="A" o:color="#FF0000"/>)"
       R"(<d:Track o:contentType="audio" id="b" name="B"/></d:Structure></d:Project>)",
       [](const DawProject& p) {
         // B's contentType carries a prefix and so doesn't count, which leaves B a track without a
         // content type, and such a track is not taken. The d: prefix on the elements does no
         // harm.
         ASSERT_EQ(names(p), std::vector<std::string>{"A"});
         EXPECT_FALSE(p.tracks[0].color.has_value());
       },
       json::array(), "Song.dawproject", false},
  };
}

// Enough tracks, lanes and attributes that looking through all of them again for every lane
// would take many minutes.
constexpr int MANY = 200'000;

// MANY tracks "t0" ... and as many lanes naming no track, then one lane of the last track.
std::string many_tracks_and_lanes() {
  std::string tracks;
  std::string lanes;
  for (int i = 0; i < MANY; ++i) {
    tracks += "<Track contentType=\"notes\" id=\"t" + std::to_string(i) + "\"/>";
    // No track has the id "none", so a search through the list could never stop early: 200,000
    // lanes times 200,000 tracks is 40 billion comparisons. A reader that looks ids up directly
    // barely notices.
    lanes += "<Lanes track=\"none\"/>";
  }
  // Ids start at 0, so the last is "t199999", the farthest from the front of the list. Its clip
  // shows that the lookup still finds the right track after all the misses.
  lanes += "<Lanes track=\"t" + std::to_string(MANY - 1) +
           "\"><Clips><Clip time=\"3\"><Notes/></Clip></Clips></Lanes>";
  return project_xml(tracks, lanes);
}

// MANY lanes of one track inside a Lanes of MANY other attributes that ends with its time unit;
// a lane of seconds, then one inside a Lanes of beats.
std::string lanes_under_many_attributes() {
  std::string attributes;
  std::string lanes;
  for (int i = 0; i < MANY; ++i) {
    // Numbered because attribute names must differ within one element.
    attributes += " a" + std::to_string(i) + "=\"\"";
    // These lanes have no time unit of their own, so each depends on the outer element, where
    // timeUnit comes after the 200,000 other attributes. Scanning them again for each lane would
    // be the slow way this row catches.
    lanes += "<Lanes track=\"t\"/>";
  }
  // Used twice without a unit of its own, so the same time="2" must come out differently under the
  // two parents.
  const std::string clip =
      R"(<Lanes track="t"><Clips><Clip time="2"><Notes/></Clip></Clips></Lanes>)";
  return project_xml(track_xml("t", "T", "notes"),
                     "<Lanes" + attributes + " timeUnit=\"seconds\">" + lanes + clip +
                         "<Lanes timeUnit=\"beats\">" + clip + "</Lanes></Lanes>");
}

// Clip positions, notes and the track's final kind. Beats are the default unit and the tempo is
// 120, so seconds double. In the nested row the container starts at 4 and plays its content from
// 2, so a clip at 1 inside it lands at 4 + 1 - 2 = 3, before the container's own start.
std::vector<Rule> lane_rules() {
  // For rows where the clip matters and its note doesn't.
  const std::string one_note = note(R"(time="0" duration="1" key="60")");
  return {
      {"many lanes each find their track at once", many_tracks_and_lanes(),
       [](const DawProject& p) {
         // Tracks stay in the model even when no lane gives them a clip.
         ASSERT_EQ(p.tracks.size(), static_cast<size_t>(MANY));
         ASSERT_EQ(p.tracks.back().clips.size(), 1u);
         EXPECT_EQ(p.tracks.back().clips[0].start_beats, 3.0);
       },
       json::array(), "Song.dawproject", false},
      {"many lanes each find their time unit at once", lanes_under_many_attributes(),
       [](const DawProject& p) {
         const std::vector<DawClip>& clips = p.tracks.at(0).clips;
         ASSERT_EQ(clips.size(), 2u);
         EXPECT_EQ(clips[0].start_beats, 4.0) << "seconds from the outer Lanes";
         EXPECT_EQ(clips[1].start_beats, 2.0) << "beats from the nearer Lanes";
       },
       json::array(), "Song.dawproject", false},
      {"a lane naming no taken track is skipped",
       project_xml(
           track_xml("t", "T", "notes") +
               R"(<Track contentType="notes" id="m" name="M"><Channel role="master"/></Track>)",
           lanes_xml(lane_xml("m", notes_clip(R"(time="0")", one_note)) +
                     lane_xml("t", notes_clip(R"(time="1")", one_note)))),
       [](const DawProject& p) {
         ASSERT_EQ(p.tracks.size(), 1u);
         ASSERT_EQ(p.tracks[0].clips.size(), 1u);
         // The two clips start at 0 and 1, so the start tells them apart: this is the clip from
         // t's own lane, not one moved over from the master's.
         EXPECT_EQ(p.tracks[0].clips[0].start_beats, 1.0);
       }},
      {"seconds only on the outer Lanes",
       midi_project(notes_clip(R"(time="2" duration="1")", one_note), "seconds"),
       [](const DawProject& p) {
         // 2 seconds at 120 bpm are 2 * 120 / 60 = 4 beats; the length of 1 second becomes 2 beats
         // the same way.
         EXPECT_DOUBLE_EQ(p.tracks.at(0).clips.at(0).start_beats, 4.0);
         EXPECT_DOUBLE_EQ(p.tracks.at(0).clips.at(0).length_beats, 2.0);
       }},
      {"the inner Lanes' own unit comes first",
       project_xml(
           track_xml("t", "T", "notes"),
           lanes_xml(lane_xml("t", notes_clip(R"(time="2")", one_note), R"(timeUnit="beats")"),
                     "seconds")),
       [](const DawProject& p) { EXPECT_DOUBLE_EQ(p.tracks.at(0).clips.at(0).start_beats, 2.0); }},
      {"nested clip starts count from the container's content",
       midi_project(R"(<Clip time="4" playStart="2"><Clips>)" +
                    notes_clip(R"(time="1")", one_note) + "</Clips></Clip>"),
       [](const DawProject& p) { EXPECT_DOUBLE_EQ(p.tracks.at(0).clips.at(0).start_beats, 3.0); }},
      {"notes relative to playStart, placed by the clip's length",
       midi_project(notes_clip(R"(time="0" duration="8" playStart="1")",
                               note(R"(time="0.5" duration="1" key="60")") +
                                   note(R"(time="0" duration="0.5" key="61")") +
                                   note(R"(time="9" duration="1" key="62")") +
                                   note(R"(time="4" duration="0.001" key="63")"))),
       [](const DawProject& p) {
         // With playStart 1 each note moves back by 1. Key 60 lands at -0.5 but still sounds past
         // 0, so it is kept. Key 61 runs from -1 to -0.5 and is dropped. Key 62 lands at 8,
         // exactly the clip's length, and is dropped too, so the end is exclusive. Key 63 lands at
         // 3.
         const auto& n = notes_of(p);
         ASSERT_EQ(n.size(), 2u);
         EXPECT_EQ(n[0].key, 60);
         EXPECT_EQ(n[0].time_beats, 0.0);
         EXPECT_EQ(n[0].duration_beats, 1.0) << "the start moves to 0, the duration stays";
         EXPECT_EQ(n[1].time_beats, 3.0);
         EXPECT_EQ(n[1].duration_beats, 0.01) << "at least 0.01";
       }},
      {"a clip without a length keeps late notes",
       midi_project(
           notes_clip(R"(time="0" playStart="1")", note(R"(time="9" duration="1" key="62")"))),
       [](const DawProject& p) {
         ASSERT_EQ(notes_of(p).size(), 1u);
         // The same note at 9 that was dropped in the row above: moved to 8, it stays here because
         // no length sets an end.
         EXPECT_EQ(notes_of(p)[0].time_beats, 8.0);
       }},
      {"a note without a duration lasts a quarter of the lane's unit",
       midi_project(notes_clip(R"(time="0")", R"(<Note time="1" key="60"/>)"), "seconds"),
       [](const DawProject& p) {
         ASSERT_EQ(notes_of(p).size(), 1u);
         EXPECT_DOUBLE_EQ(notes_of(p)[0].time_beats, 2.0);
         // A quarter of a second, not of a beat: 0.25 s at 120 bpm is 0.5 beats.
         EXPECT_DOUBLE_EQ(notes_of(p)[0].duration_beats, 0.5);
       },
       json::array(), "Song.dawproject", false},
      {"velocities and keys",
       midi_project(
           notes_clip(R"(time="0")", note(R"(time="0" duration="1" key="60" vel="0.8")") +
                                         note(R"(time="0" duration="1" key="60" vel="0")") +
                                         note(R"(time="0" duration="1" key="60" vel="1")") +
                                         note(R"(time="0" duration="1" key="60")") +
                                         note(R"(time="0" duration="1" key="60" vel="loud")") +
                                         note(R"(time="0" duration="1" key="60" vel="3")") +
                                         R"(<Note time="0" duration="1" channel="0" key="60.7"/>)" +
                                         R"(<Note time="0" duration="1" channel="0" key="200"/>)" +
                                         R"(<Note time="0" duration="1" channel="0" key="-4"/>)" +
                                         R"(<Note time="0" duration="1" channel="0"/>)" +
                                         R"(<Note duration="1" channel="0" key="60"/>)")),
       [](const DawProject& p) {
         // Eleven notes go in. The last two, one without a key and one without a time, are
         // dropped; a value that is present but out of range or unreadable doesn't cost a note its
         // place.
         const auto& n = notes_of(p);
         ASSERT_EQ(n.size(), 9u) << "no key or no time drops the note";
         std::vector<int> velocities, keys;
         for (const DawNote& x : n) velocities.push_back(x.velocity);
         for (const DawNote& x : n) keys.push_back(x.key);
         // Velocities are scaled by 127 and rounded: 0.8 gives 101.6, so 102. 0 is raised to 1,
         // and 3 is held at 127. A missing or unreadable value gives 102, the same as 0.8.
         EXPECT_EQ(velocities, (std::vector<int>{102, 1, 127, 102, 102, 127, 102, 102, 102}));
         // 60.7 is cut to 60, and 200 and -4 are held to the range 0 to 127.
         EXPECT_EQ(keys, (std::vector<int>{60, 60, 60, 60, 60, 60, 60, 127, 0}));
       },
       json::array(), "Song.dawproject", false},
      {"MIDI clips on a muted track and disabled MIDI clips stay",
       project_xml(
           track_xml("t", "T", "notes", R"(<Mute value="true"/>)") + track_xml("u", "U", "notes"),
           lanes_xml(lane_xml("t", notes_clip(R"(time="0")", one_note)) +
                     lane_xml("u", notes_clip(R"(time="0" enable="false")", one_note)))),
       [](const DawProject& p) {
         // The muted track and the disabled clip are on separate tracks, so a failure tells which
         // of the two lost its notes.
         EXPECT_EQ(notes_of(p, 0).size(), 1u);
         EXPECT_EQ(notes_of(p, 1).size(), 1u);
       }},
      {"a MIDI clip without usable notes is still a clip",
       midi_project(notes_clip(R"(time="0" name="Empty")", "")),
       [](const DawProject& p) {
         // An empty Notes element is enough to make a clip. The clip in the project rules that has
         // no content element at all adds none.
         EXPECT_EQ(p.tracks.at(0).clips.at(0).name, "Empty");
         EXPECT_TRUE(notes_of(p).empty());
       }},
      {"an audio track of MIDI clips only becomes MIDI",
       project_xml(track_xml("t", "T", "audio"),
                   lanes_xml(lane_xml("t", notes_clip(R"(time="0")", one_note)))),
       [](const DawProject& p) { EXPECT_EQ(p.tracks.at(0).kind, TrackKind::Midi); }},
      {"once MIDI, a track stays MIDI when audio follows",
       project_xml(
           track_xml("t", "T", "audio"),
           lanes_xml(lane_xml(
               "t", notes_clip(R"(time="0")", one_note) +
                        R"(<Clip time="4"><Audio channels="1" sampleRate="8000" duration="1">)"
                        R"(<File path="a.wav"/></Audio></Clip>)"))),
       [](const DawProject& p) {
         // The first clip in the document settles the kind, not the earliest in time. The next row
         // shows it: its audio clip starts at 4 but is written before the MIDI clip at 0, and the
         // track stays audio.
         EXPECT_EQ(p.tracks.at(0).kind, TrackKind::Midi);
         EXPECT_EQ(p.tracks.at(0).clips.size(), 2u);
       },
       {test::wav_entry("a.wav", 8000, 1, 100)}},
      {"an audio clip first keeps the track audio",
       project_xml(track_xml("t", "T", "audio"),
                   lanes_xml(lane_xml(
                       "t", R"(<Clip time="4"><Audio channels="1" sampleRate="8000" duration="1">)"
                            R"(<File path="a.wav"/></Audio></Clip>)" +
                                notes_clip(R"(time="0")", one_note)))),
       [](const DawProject& p) { EXPECT_EQ(p.tracks.at(0).kind, TrackKind::Audio); },
       {test::wav_entry("a.wav", 8000, 1, 100)}},
  };
}

// warps packs two things into one string: the attributes of the Warps element, a bar, then its
// Warp children. It must contain the bar, and the attributes can't use that character themselves.
// When it is empty, the Audio element stands directly in the clip.
std::string audio_clip(const std::string& clip_attributes, const std::string& audio_attributes,
                       const std::string& path, const std::string& warps = "") {
  std::string audio = "<Audio " + audio_attributes + "><File path=\"" + path + "\"/></Audio>";
  // The Warps element wraps the Audio and puts the Warp points after it.
  if (!warps.empty())
    audio = "<Warps " + warps.substr(0, warps.find('|')) + ">" + audio +
            warps.substr(warps.find('|') + 1) + "</Warps>";
  return "<Clip " + clip_attributes + ">" + audio + "</Clip>";
}

// Every row supplies the audio its File elements name, because a missing entry would fail the
// whole read before any check ran.
std::vector<Rule> audio_rules() {
  // Rows using these values check warps, names and offsets, so they don't depend on the numbers
  // here.
  const std::string std_audio = R"(channels="2" sampleRate="44100" duration="1")";
  return {
      {"warps with content in beats at 120",
       project_xml(
           track_xml("t", "T", "audio"),
           lanes_xml(lane_xml(
               "t",
               audio_clip(
                   R"(time="0")", std_audio, "a.wav",
                   R"(contentTimeUnit="beats"|<Warp time="0" contentTime="0"/><Warp time="4" contentTime="2"/>)")))),
       [](const DawProject& p) {
         const DawAudioContent* a = audio_content(p.tracks.at(0).clips.at(0));
         ASSERT_NE(a, nullptr);
         // A marker pairs a place in beats with one in seconds of audio. The lane is in beats, so
         // time 4 stays 4; the content is in beats too, so 2 becomes 2 * 60 / 120 = 1 second.
         EXPECT_EQ(a->warp_markers, (std::vector<WarpMarker>{{0, 0}, {4, 1}}));
       },
       {test::wav_entry("a.wav", 8000, 1, 100)}},
      {"warps in a seconds lane, unreadable warps skipped, document order kept",
       project_xml(
           track_xml("t", "T", "audio"),
           lanes_xml(
               lane_xml(
                   "t",
                   audio_clip(
                       R"(time="0")", std_audio, "a.wav",
                       R"(contentTimeUnit="seconds"|<Warp time="2" contentTime="1.5"/><Warp time="x" contentTime="0"/><Warp time="1" contentTime="0.5"/>)")),
               "seconds")),
       [](const DawProject& p) {
         const DawAudioContent* a = audio_content(p.tracks.at(0).clips.at(0));
         ASSERT_NE(a, nullptr);
         // Here the lane is in seconds, so times 2 and 1 become 4 and 2 beats, while the content
         // times are already seconds and stay. The markers aren't sorted by time, and the
         // unreadable one leaves no gap.
         EXPECT_EQ(a->warp_markers, (std::vector<WarpMarker>{{4, 1.5}, {2, 0.5}}));
       },
       {test::wav_entry("a.wav", 8000, 1, 100)},
       "Song.dawproject",
       false},
      {"an AIFF file takes the element's values",
       project_xml(
           track_xml("t", "T", "audio"),
           lanes_xml(lane_xml(
               "t", audio_clip(R"(time="0")", R"(channels="1" sampleRate="48000" duration="3.5")",
                               "audio/take.aif")))),
       [](const DawProject& p) {
         const DawAudioContent* a = audio_content(p.tracks.at(0).clips.at(0));
         ASSERT_NE(a, nullptr);
         // Nothing else in the row gives these numbers: they are the Audio element's attributes,
         // passed through unchanged.
         EXPECT_EQ(a->sample_rate, 48000u);
         EXPECT_EQ(a->channels, 1u);
         EXPECT_EQ(a->file_seconds, 3.5);
         // The clip has no name of its own, so it gets the file's, without folder or extension.
         EXPECT_EQ(p.tracks[0].clips[0].name, "take");
       },
       {{{"name", "audio/take.aif"}, {"hex", "464f524d0000002e41494646" + std::string(100, '0')}}}},
      {"element values: fractions cut, negatives 0, capped, defaults",
       project_xml(
           track_xml("t", "T", "audio"),
           lanes_xml(lane_xml(
               "t", audio_clip(R"(time="0")", R"(channels="70000.5" sampleRate="-5" duration="x")",
                               "a.mp3") +
                        audio_clip(R"(time="1")", "", "b.mp3")))),
       [](const DawProject& p) {
         const DawAudioContent* a = audio_content(p.tracks.at(0).clips.at(0));
         const DawAudioContent* b = audio_content(p.tracks.at(0).clips.at(1));
         // Both pointers are checked at once, since the lines below read through each of them.
         ASSERT_TRUE(a && b);
         // 70000.5 is cut and then held at 65535, the largest 16-bit value.
         EXPECT_EQ(a->channels, 65535u);
         EXPECT_EQ(a->sample_rate, 0u);
         // An unreadable duration gives 0 seconds; it doesn't refuse the clip.
         EXPECT_EQ(a->file_seconds, 0.0);
         // The second clip's Audio element has no attributes, so these are the defaults: 2
         // channels at 44100.
         EXPECT_EQ(b->channels, 2u);
         EXPECT_EQ(b->sample_rate, 44100u);
       },
       {{{"name", "a.mp3"}, {"hex", "494433"}}, {{"name", "b.mp3"}, {"hex", "494433"}}},
       "Song.dawproject",
       false},
      {"clip names: the Clip's, else the file's stem",
       project_xml(
           track_xml("t", "T", "audio"),
           lanes_xml(lane_xml("t", audio_clip(R"(time="0" name="Named")", std_audio, "x/kick.wav") +
                                       audio_clip(R"(time="1")", std_audio, "x/kick.wav")))),
       [](const DawProject& p) {
         ASSERT_EQ(p.tracks.at(0).clips.size(), 2u);
         EXPECT_EQ(p.tracks[0].clips[0].name, "Named");
         // Both clips use the same entry, and the name given to the first doesn't carry over to
         // the second.
         EXPECT_EQ(p.tracks[0].clips[1].name, "kick");
       },
       {test::wav_entry("x/kick.wav", 8000, 1, 100)}},
      {"a playStart is the audio's offset",
       project_xml(track_xml("t", "T", "audio"),
                   lanes_xml(lane_xml("t", audio_clip(R"(time="8" duration="4" playStart="2")",
                                                      std_audio, "a.wav")))),
       [](const DawProject& p) {
         const DawClip& c = p.tracks.at(0).clips.at(0);
         // playStart leaves an audio clip's start at 8 and is kept as the offset. In a MIDI clip
         // it moves the notes instead, and in a container the clips inside.
         EXPECT_EQ(c.start_beats, 8.0);
         EXPECT_EQ(c.length_beats, 4.0);
         EXPECT_EQ(audio_content(c)->offset_beats, 2.0);
         EXPECT_EQ(audio_content(c)->warp_markers.size(), 0u);
       },
       {test::wav_entry("a.wav", 8000, 1, 100)}},
  };
}

// Works in two passes: all archives are written first in one call, then read row by row. Each
// row's folder is named by its index, so rows may share a file name such as Song.dawproject and
// have separate staging folders.
void run_rules(const std::vector<Rule>& rules) {
  test::TempDir tmp;
  json zips = json::array();
  for (size_t i = 0; i < rules.size(); ++i) {
    // A copy, since the rows are const.
    json entries = rules[i].entries;
    // Puts project.xml ahead of the row's own entries, which therefore must not bring one
    // themselves. Inserting works on a JSON array and throws on null, which is why entries
    // defaults to an empty array.
    entries.insert(entries.begin(), test::text_entry("project.xml", rules[i].xml));
    std::filesystem::create_directories(tmp / std::to_string(i));
    zips.push_back(
        {{"path", (tmp / std::to_string(i) / rules[i].file_name).string()}, {"entries", entries}});
  }
  // Fatal: without the archives each read below would fail and hide the real cause.
  ASSERT_TRUE(test::write_archives({{"zips", zips}}));
  std::vector<std::filesystem::path> claimed_valid;
  for (size_t i = 0; i < rules.size(); ++i) {
    // Adds the row's description to any failure until the end of this pass, including those raised
    // inside its check, which doesn't know which row it belongs to.
    SCOPED_TRACE(rules[i].what);
    auto dir = tmp / std::to_string(i);
    auto project =
        read_dawproject(dir / rules[i].file_name, dir / "staging", std::nullopt, MapEnv{});
    // Leaves run_rules altogether, so one row that can't be read also stops the rows after it and
    // the schema check.
    ASSERT_TRUE(project.has_value()) << project.error();
    // A fatal check inside the row's lambda returns from the lambda only. The loop goes on, and
    // the other rows are still tested.
    rules[i].check(*project);
    // Rows with values the format doesn't allow set this to false and are left out of the schema
    // check.
    if (rules[i].schema_valid) {
      // The XML is inside the archive, so a loose copy is written for the schema check, which is
      // given file paths.
      test::write_bytes(dir / "project.xml", rules[i].xml);
      claimed_valid.push_back(dir / "project.xml");
    }
  }
  // Keeps a mistake in a fixture from passing as a rule of the reader: a row that claims validity
  // must really have it.
  EXPECT_TRUE(test::valid_against_schema(claimed_valid)) << "the fixtures themselves are right";
}

// One test per table, so a fatal failure in one leaves the others to run.
TEST(ReadDawprojectRules, ProjectValues) {
  run_rules(project_rules());
}
TEST(ReadDawprojectRules, Tracks) {
  run_rules(track_rules());
}
// Holds the two projects with 200,000 lanes, so a sudden slowdown here points to a lookup that has
// turned into a scan.
TEST(ReadDawprojectRules, LanesClipsAndNotes) {
  run_rules(lane_rules());
}
TEST(ReadDawprojectRules, AudioClips) {
  run_rules(audio_rules());
}

}  // namespace
}  // namespace quenlo
