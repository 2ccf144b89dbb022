// The reader on whole projects: a minimal MIDI project, the format's own README example and a
// project shaped like a host's export.
#include "dawproject/read_dawproject.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "dawproject_fixtures.h"
#include "map_env.h"
#include "test_files.h"

namespace quenlo {
namespace {

using test::TempDir;

// The count is checked without ending the test, because a function that returns a value cannot use
// ASSERT. On a track without clips, at() then throws instead of reading past the end. The result
// refers into the track, so the project must outlive it.
const DawClip& only_clip(const DawTrack& track) {
  EXPECT_EQ(track.clips.size(), 1u) << track.name;
  return track.clips.at(0);
}

std::vector<std::string> track_names(const DawProject& p) {
  std::vector<std::string> names;
  for (const DawTrack& t : p.tracks) names.push_back(t.name);
  return names;
}

TEST(ReadDawproject, MinimalMidiProject) {
  TempDir tmp;
  ASSERT_TRUE(test::write_dawproject(tmp / "Minimal.dawproject",
                                     test::dawproject_fixture_text("minimal-midi.xml")));
  auto project =
      read_dawproject(tmp / "Minimal.dawproject", tmp / "staging", std::nullopt, MapEnv{});
  ASSERT_TRUE(project.has_value()) << project.error();
  // The archive has no metadata entry here, so the name is the file name without its extension.
  EXPECT_EQ(project->name, "Minimal");
  EXPECT_EQ(project->tempo, 100.0);
  EXPECT_EQ(project->time_sig_numerator, 4u);
  EXPECT_EQ(project->time_sig_denominator, 4u);
  EXPECT_EQ(project->left_out_audio_bytes, 0u);
  ASSERT_EQ(project->tracks.size(), 1u);
  const DawTrack& piano = project->tracks[0];
  EXPECT_EQ(piano.name, "Piano");
  EXPECT_EQ(piano.kind, TrackKind::Midi);
  EXPECT_EQ(piano.color, (RgbColor{0x40, 0x80, 0xC0}));
  EXPECT_FLOAT_EQ(piano.volume, 0.8f);
  EXPECT_FLOAT_EQ(piano.pan, 0.0f);
  EXPECT_FALSE(piano.muted);
  const DawClip& clip = only_clip(piano);
  EXPECT_EQ(clip.name, "Chords");
  EXPECT_EQ(clip.start_beats, 4.0);
  EXPECT_EQ(clip.length_beats, 4.0);
  const DawMidiContent* midi = midi_content(clip);
  ASSERT_NE(midi, nullptr);
  ASSERT_EQ(midi->notes.size(), 3u);
  EXPECT_EQ(midi->notes[0].key, 60);
  EXPECT_EQ(midi->notes[1].key, 64);
  EXPECT_EQ(midi->notes[2].key, 67);
  EXPECT_EQ(midi->notes[2].time_beats, 1.0);
  EXPECT_EQ(midi->notes[2].duration_beats, 2.0);
  EXPECT_EQ(midi->notes[0].velocity, 102);  // 0.8 x 127 = 101.6
  EXPECT_EQ(midi->notes[2].velocity, 64);   // 0.5 x 127 = 63.5, half away from zero
  EXPECT_FALSE(std::filesystem::exists(tmp / "staging")) << "nothing to stage";
}

TEST(ReadDawproject, TheFormatsReadmeExample) {
  TempDir tmp;
  // The example names this audio file without shipping it: 2.823541666... s at 48 kHz.
  ASSERT_TRUE(
      test::write_dawproject(tmp / "readme-example.dawproject",
                             test::dawproject_fixture_text("format/readme-example-project.xml"),
                             {test::wav_entry("audio/Drumfunk3 170bpm.wav", 48000, 2, 135530)}));
  auto project =
      read_dawproject(tmp / "readme-example.dawproject", tmp / "staging", std::nullopt, MapEnv{});
  // A fatal check, because the lines below dereference the project, which holds an error text
  // instead when reading fails.
  ASSERT_TRUE(project.has_value()) << project.error();
  EXPECT_EQ(project->name, "readme-example");
  EXPECT_EQ(project->tempo, 149.0);
  EXPECT_EQ(track_names(*project), (std::vector<std::string>{"Bass", "Drumloop"}))
      << "the master track is left out";

  const DawTrack& bass = project->tracks[0];
  EXPECT_EQ(bass.kind, TrackKind::Midi);
  EXPECT_EQ(bass.color, (RgbColor{0xa2, 0xea, 0xbf}));
  EXPECT_FLOAT_EQ(bass.volume, 0.659140f);
  EXPECT_FLOAT_EQ(bass.pan, 0.0f);
  const DawMidiContent* notes = midi_content(only_clip(bass));
  ASSERT_NE(notes, nullptr);
  ASSERT_EQ(notes->notes.size(), 9u);
  EXPECT_EQ(notes->notes[4].time_beats, 0.5) << "notes stay in document order";
  EXPECT_EQ(notes->notes[4].key, 64);
  EXPECT_EQ(notes->notes[6].duration_beats, 2.5);
  for (const DawNote& n : notes->notes) EXPECT_EQ(n.velocity, 100);

  const DawTrack& drums = project->tracks[1];
  EXPECT_EQ(drums.kind, TrackKind::Audio);
  EXPECT_EQ(drums.color, (RgbColor{0xb5, 0x3b, 0xba}));
  EXPECT_FLOAT_EQ(drums.volume, 0.177125f);
  const DawClip& loop = only_clip(drums);
  EXPECT_EQ(loop.name, "Drumfunk3 170bpm") << "the nested clip is named by its file";
  EXPECT_EQ(loop.start_beats, 0.0);
  EXPECT_EQ(loop.length_beats, 8.00003433227539);
  const DawAudioContent* audio = audio_content(loop);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->source_path, (tmp / "staging" / "Drumfunk3 170bpm.wav").string());
  EXPECT_EQ(audio->sample_rate, 48000u);
  EXPECT_EQ(audio->channels, 2u);
  // The length is worked out from the WAV header as frames over rate, 135530 / 48000, so it is
  // compared with a tolerance. The markers below are numbers read from the project text and must
  // match exactly.
  EXPECT_DOUBLE_EQ(audio->file_seconds, 135530.0 / 48000.0);
  EXPECT_EQ(audio->warp_markers,
            (std::vector<WarpMarker>{{0.0, 0.0}, {8.00003433227539, 2.823541666666667}}));
  // The file is staged under its bare name: the audio folder it has inside the archive is not
  // recreated.
  EXPECT_EQ(test::folder_names(tmp / "staging"), std::vector<std::string>{"Drumfunk3 170bpm.wav"});
}

TEST(ReadDawproject, AProjectShapedLikeAHostsExport) {
  TempDir tmp;
  // The frame counts are chosen for round lengths: 441000 / 44100 = 10 s for the guitar and 110250
  // / 44100 = 2.5 s for the voice. Only a disabled clip refers to Unused.wav.
  ASSERT_TRUE(test::write_dawproject(
      tmp / "Night Drive.dawproject", test::dawproject_fixture_text("host-shaped.xml"),
      {test::text_entry("metadata.xml", test::dawproject_fixture_text("host-shaped-metadata.xml")),
       test::wav_entry("audio/Guitar.wav", 44100, 2, 441000),
       test::wav_entry("audio/Unused.wav", 22050, 1, 1000),
       test::wav_entry("audio/Vox Take.wav", 44100, 1, 110250)}));
  auto project =
      read_dawproject(tmp / "Night Drive.dawproject", tmp / "staging", std::nullopt, MapEnv{});
  ASSERT_TRUE(project.has_value()) << project.error();
  // The title takes precedence over the archive's file name, which would have given Night Drive.
  EXPECT_EQ(project->name, "Night Drive (v2)") << "the metadata title";
  EXPECT_EQ(project->tempo, 96.0);
  EXPECT_EQ(project->time_sig_numerator, 3u);
  EXPECT_EQ(project->time_sig_denominator, 4u);
  EXPECT_EQ(track_names(*project), (std::vector<std::string>{"Guitar", "Keys & Pads", "Vox"}))
      << "inner tracks of the folder and the channel-less track, no folder, no master";
  // The disabled clip's file: 44 header bytes and 1000 mono 16-bit frames.
  EXPECT_EQ(project->left_out_audio_bytes, 2044u);

  const DawTrack& guitar = project->tracks[0];
  EXPECT_EQ(guitar.kind, TrackKind::Audio);
  EXPECT_EQ(guitar.color, (RgbColor{255, 136, 0})) << "alpha ignored";
  // The comparison allows a small error because the expected gain is rounded to six decimals.
  EXPECT_NEAR(guitar.volume, 0.501187f, 1e-6);
  EXPECT_FLOAT_EQ(guitar.pan, -0.5f);
  EXPECT_FALSE(guitar.muted);
  const DawClip& take = only_clip(guitar);  // the disabled clip is not placed
  EXPECT_EQ(take.name, "Guitar Take");
  // Clip positions given in seconds are converted with the project's tempo: 2.5 x 96 / 60 = 4
  // beats. A change to how the tempo is read would therefore move clips as well.
  EXPECT_DOUBLE_EQ(take.start_beats, 4.0);  // 2.5 s at 96 bpm
  EXPECT_DOUBLE_EQ(take.length_beats, 8.0);
  const DawAudioContent* audio = audio_content(take);
  ASSERT_NE(audio, nullptr);
  EXPECT_DOUBLE_EQ(audio->offset_beats, 0.8);
  EXPECT_EQ(audio->sample_rate, 44100u) << "the WAV header wins over the element";
  EXPECT_EQ(audio->channels, 2u);
  EXPECT_EQ(audio->file_seconds, 10.0);

  const DawTrack& keys = project->tracks[1];
  EXPECT_EQ(keys.kind, TrackKind::Midi);
  EXPECT_TRUE(keys.muted);
  EXPECT_EQ(keys.color, (RgbColor{0x11, 0x22, 0x33}));
  EXPECT_FLOAT_EQ(keys.volume, 1.0f);
  const DawMidiContent* pad = midi_content(only_clip(keys));
  ASSERT_NE(pad, nullptr) << "MIDI on a muted track stays";
  ASSERT_EQ(pad->notes.size(), 2u);
  EXPECT_DOUBLE_EQ(pad->notes[1].time_beats, 4.0);
  EXPECT_DOUBLE_EQ(pad->notes[1].duration_beats, 4.0);

  const DawTrack& vox = project->tracks[2];
  // A track without a channel has nowhere to take mixer settings from, so it gets no colour, full
  // volume and centre pan.
  EXPECT_FALSE(vox.color.has_value());
  EXPECT_FLOAT_EQ(vox.volume, 1.0f);
  EXPECT_FLOAT_EQ(vox.pan, 0.0f);
  const DawClip& vox_clip = only_clip(vox);
  EXPECT_EQ(vox_clip.name, "Vox Take");
  EXPECT_DOUBLE_EQ(vox_clip.start_beats, 8.0);
  const DawAudioContent* vox_audio = audio_content(vox_clip);
  ASSERT_NE(vox_audio, nullptr);
  // At 96 bpm four beats last 2.5 s, so the 2.4 shows that the marker's own time is kept and not
  // recomputed from the tempo.
  EXPECT_EQ(vox_audio->warp_markers, (std::vector<WarpMarker>{{0.0, 0.0}, {4.0, 2.4}}));
  EXPECT_EQ(vox_audio->channels, 1u);
  EXPECT_EQ(vox_audio->file_seconds, 2.5);

  // Just the audio of placed clips is staged. The disabled clip's file stays in the archive and
  // shows up only in the count of bytes left out.
  EXPECT_EQ(test::folder_names(tmp / "staging"),
            (std::vector<std::string>{"Guitar.wav", "Vox Take.wav"}));
}

// Keeps the fixtures honest: a reader test proves little if its input breaks the format. The
// metadata document has a schema of its own, so it is checked in a separate call.
TEST(ReadDawproject, FixturesClaimingValidityPassTheFormatsSchema) {
  EXPECT_TRUE(test::valid_against_schema(
      {test::dawproject_fixture("minimal-midi.xml"), test::dawproject_fixture("host-shaped.xml"),
       test::dawproject_fixture("format/readme-example-project.xml")}));
  EXPECT_TRUE(test::valid_against_schema({test::dawproject_fixture("host-shaped-metadata.xml")},
                                         "MetaData.xsd"));
}

// The host's tempo wins only when it is plausible and clearly different. 120.005 is too close to
// the file's 120 to count, and 1.0 and 0.5 are too low to be believed, with 1.0 itself already
// refused. In those cases, and when there is no host tempo, the file's value stays and nothing is
// logged.
TEST(ReadDawproject, HostTempoReplacesTheFilesOnlyWhenFreshAndApart) {
  TempDir tmp;
  // Points the data folder into the temporary folder, so the log that the test reads and deletes
  // is its own.
  MapEnv env{{DATA_DIR_VAR, (tmp / "data").string()}};
  ASSERT_TRUE(test::write_dawproject(
      tmp / "t.dawproject", test::project_xml("", "", R"(<Tempo unit="bpm" value="120"/>)")));
  struct Case {
    std::optional<double> host;
    double tempo;
    bool logged;
  } cases[] = {
      {std::nullopt, 120.0, false}, {120.005, 120.0, false}, {1.0, 120.0, false},
      {0.5, 120.0, false},          {96.0, 96.0, true},      {92.5, 92.5, true},
  };
  for (const Case& c : cases) {
    // Starting without a log makes whatever is found afterwards the work of this case alone. If
    // nothing was logged the file does not exist, and the read below turns that into an empty
    // string.
    std::filesystem::remove(tmp / "data" / "quenlo.log");
    auto project = read_dawproject(tmp / "t.dawproject", tmp / "staging", c.host, env);
    ASSERT_TRUE(project.has_value()) << project.error();
    EXPECT_EQ(project->tempo, c.tempo) << c.host.value_or(-1);
    std::string log = test::read_bytes(tmp / "data" / "quenlo.log").value_or("");
    if (c.logged) {
      // The message writes tempos in their shortest form, so 96.0 appears as 96. The expected text
      // is spelled out here so that it does not depend on the formatter the reader uses.
      std::string host = c.tempo == 96.0 ? "96" : "92.5";
      EXPECT_NE(log.find("dawproject: tempo 120 in the file, " + host +
                         " playing in Cubase; using " + host + "\n"),
                std::string::npos)
          << log;
      // Exactly one line feed means that the replacement is reported once per read.
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    } else {
      EXPECT_EQ(log, "") << c.host.value_or(-1);
    }
  }
}

}  // namespace
}  // namespace quenlo
