// Audio copied out of the archive into the staging folder: one copy per archive path, safe and
// numbered names, nothing overwritten, left-out audio counted instead of copied.
#include <gtest/gtest.h>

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

// The arguments go into the XML unescaped, so a path must not hold a quote, an ampersand or a
// less-than sign. The declared duration is always one second, whatever the real length of the WAV,
// which lets tests tell a value read from the file from one read from the XML.
std::string audio_clip(const std::string& path, const std::string& clip_attributes = R"(time="0")",
                       const std::string& file_attributes = "") {
  return "<Clip " + clip_attributes +
         R"(><Audio channels="1" sampleRate="8000" duration="1"><File path=")" + path + "\" " +
         file_attributes + "/></Audio></Clip>";
}

// The track and its lane share the id t, which ties the clips to the track.
std::string one_track(const std::string& clips, const std::string& channel = "") {
  return project_xml(track_xml("t", "T", "audio", channel), lanes_xml(lane_xml("t", clips)));
}

// Each test gets a temporary folder of its own, with the project and the staging folder side by
// side in it. A test usually calls write_project, then read, and compares the staged files with
// the plain WAV files the archive was built from.
class Staging : public ::testing::Test {
 protected:
  // Writes WAV files of distinct lengths as plain files, then the archive with them as entries.
  void write_project(const std::string& xml, const std::vector<std::pair<std::string, int>>& wavs,
                     const std::string& method = "deflate") {
    json files = json::array(), entries = json::array();
    entries.push_back(test::text_entry("project.xml", xml));
    for (size_t i = 0; i < wavs.size(); ++i) {
      // Sources are numbered instead of named after their entries, because entry names here hold
      // slashes and may share their last part.
      auto source = tmp / ("source-" + std::to_string(i) + ".wav");
      // Keyed by the full archive path, the same text that expect_staged_copy takes as its second
      // argument.
      sources[wavs[i].first] = source;
      files.push_back({{"path", source.string()},
                       {"wav", {{"rate", 8000}, {"channels", 1}, {"frames", wavs[i].second}}}});
      entries.push_back({{"name", wavs[i].first}, {"file", source.string()}, {"method", method}});
    }
    // A failed assertion leaves only this helper; the test body that called it runs on.
    ASSERT_TRUE(test::write_archives(
        {{"files", files}, {"zips", {{{"path", file().string()}, {"entries", entries}}}}}));
  }
  std::filesystem::path file() const { return tmp / "project" / "Song.dawproject"; }
  std::filesystem::path staging() const { return tmp / "staging"; }
  std::expected<DawProject, std::string> read() {
    return read_dawproject(file(), staging(), std::nullopt, MapEnv{});
  }
  // A clip that isn't audio gives a marker text, so the comparison in the test fails with a
  // readable message instead of following a null pointer. A missing track or clip throws from
  // at().
  std::string source_of(const DawProject& p, size_t clip) {
    const DawAudioContent* audio = audio_content(p.tracks.at(0).clips.at(clip));
    return audio != nullptr ? audio->source_path : "<not audio>";
  }
  // Comparing whole files shows a mix-up of two entries only if their contents differ, which is
  // why the tests give clashing entries different frame counts. The entry must have gone through
  // write_project, or the lookup throws.
  void expect_staged_copy(const std::string& staged_name, const std::string& entry) {
    EXPECT_EQ(test::read_bytes(staging() / staged_name), test::read_bytes(sources.at(entry)))
        << staged_name;
    EXPECT_EQ(test::permission_bits(staging() / staged_name), 0600u) << staged_name;
  }

  // The staging folder is left out on purpose: tests that need something in it create it
  // themselves, and one expects it to be absent after the read.
  void SetUp() override { std::filesystem::create_directories(tmp / "project"); }

  test::TempDir tmp;
  std::map<std::string, std::filesystem::path> sources;
};

TEST_F(Staging, OneCopyPerArchivePathAndNumberedNamesOnClashes) {
  // Five clips but four archive paths. The first kick.wav keeps its plain name, those from a/ and
  // b/ become 2 and 3, and the colon and question mark of the last turn into underscores.
  write_project(one_track(audio_clip("audio/kick.wav") + audio_clip("audio/kick.wav") +
                          audio_clip("a/kick.wav") + audio_clip("b/kick.wav") +
                          audio_clip("c/My: Take?.wav")),
                {{"audio/kick.wav", 100},
                 {"a/kick.wav", 200},
                 {"b/kick.wav", 300},
                 {"c/My: Take?.wav", 400}});
  auto p = read();
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_EQ(source_of(*p, 0), (staging() / "kick.wav").string());
  EXPECT_EQ(source_of(*p, 1), (staging() / "kick.wav").string()) << "the first copy is reused";
  EXPECT_EQ(source_of(*p, 2), (staging() / "2 kick.wav").string());
  EXPECT_EQ(source_of(*p, 3), (staging() / "3 kick.wav").string());
  EXPECT_EQ(source_of(*p, 4), (staging() / "My_ Take_.wav").string());
  // Listing the whole folder shows that the repeated audio/kick.wav left no extra copy. The order
  // is by byte: digits, capitals, then small letters.
  EXPECT_EQ(test::folder_names(staging()),
            (std::vector<std::string>{"2 kick.wav", "3 kick.wav", "My_ Take_.wav", "kick.wav"}));
  expect_staged_copy("kick.wav", "audio/kick.wav");
  expect_staged_copy("2 kick.wav", "a/kick.wav");
  expect_staged_copy("3 kick.wav", "b/kick.wav");
  expect_staged_copy("My_ Take_.wav", "c/My: Take?.wav");
}

TEST_F(Staging, StoredEntriesCopyAsWell) {
  write_project(one_track(audio_clip("kick.wav")), {{"kick.wav", 1000}}, "store");
  auto p = read();
  ASSERT_TRUE(p.has_value()) << p.error();
  expect_staged_copy("kick.wav", "kick.wav");
  // 1000 frames at 8000 a second last 0.125 seconds, while the clip's XML says 1, so the value has
  // to come from the WAV itself.
  EXPECT_EQ(audio_content(p->tracks[0].clips[0])->file_seconds, 1000.0 / 8000.0);
}

TEST_F(Staging, NothingAlreadyInTheFolderIsOverwritten) {
  // A folder occupies the name just as a file would, so snare.wav has to move on to number 2.
  std::filesystem::create_directories(staging() / "snare.wav");
  test::write_bytes(tmp / "elsewhere.txt", "keep me");
  // Writing through this link would change elsewhere.txt, so its unchanged text below shows that
  // the name was treated as taken.
  std::filesystem::create_symlink(tmp / "elsewhere.txt", staging() / "kick.wav");
  write_project(one_track(audio_clip("kick.wav") + audio_clip("snare.wav")),
                {{"kick.wav", 100}, {"snare.wav", 200}});
  auto p = read();
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_EQ(source_of(*p, 0), (staging() / "2 kick.wav").string());
  EXPECT_EQ(source_of(*p, 1), (staging() / "2 snare.wav").string());
  EXPECT_EQ(test::read_bytes(tmp / "elsewhere.txt"), "keep me") << "a link is never followed";
  expect_staged_copy("2 kick.wav", "kick.wav");
}

// Many archive paths ending in one file name, with a taken number among them: each copy gets the
// next free number, and the numbering goes on past the names already in the folder.
TEST_F(Staging, ManyClashingNamesEachGetTheNextFreeNumber) {
  constexpr int COPIES = 40;
  std::filesystem::create_directories(staging());
  test::write_bytes(staging() / "5 kick.wav", "already here");
  // This clip comes first and is staged under its own name, so it uses up the name that number 3
  // of kick.wav would have had.
  std::string clips = audio_clip("x/3 kick.wav");
  std::vector<std::pair<std::string, int>> wavs = {{"x/3 kick.wav", 1}};
  for (int i = 0; i < COPIES; ++i) {
    std::string path = "d" + std::to_string(i) + "/kick.wav";
    clips += audio_clip(path);
    // Frame counts run from 2 to 8 and repeat. The two copies compared at the end differ: d0 has 2
    // frames and d39 has 2 + 39 % 7 = 6.
    wavs.emplace_back(path, 2 + i % 7);
  }
  write_project(one_track(clips), wavs);
  auto p = read();
  ASSERT_TRUE(p.has_value()) << p.error();
  ASSERT_EQ(p->tracks.at(0).clips.size(), static_cast<size_t>(COPIES + 1));
  EXPECT_EQ(source_of(*p, 0), (staging() / "3 kick.wav").string());
  // kick.wav, then 2, 4, 6, 7 ... : 3 and 5 are taken.
  std::vector<int> numbers = {1, 2, 4};
  // Three numbers are listed already, so this adds 37 more, 6 to 42, for 40 in all.
  for (int n = 6; numbers.size() < static_cast<size_t>(COPIES); ++n) numbers.push_back(n);
  for (int i = 0; i < COPIES; ++i) {
    int n = numbers[static_cast<size_t>(i)];
    std::string name = n == 1 ? "kick.wav" : std::to_string(n) + " kick.wav";
    // Clip 0 is the one named 3 kick.wav, so the copy from folder d0 is clip 1.
    ASSERT_EQ(source_of(*p, static_cast<size_t>(i) + 1), (staging() / name).string()) << i;
  }
  EXPECT_EQ(test::read_bytes(staging() / "5 kick.wav"), "already here");
  expect_staged_copy("kick.wav", "d0/kick.wav");
  expect_staged_copy(std::to_string(numbers.back()) + " kick.wav",
                     "d" + std::to_string(COPIES - 1) + "/kick.wav");
}

TEST_F(Staging, LeftOutAudioIsCountedNotCopied) {
  // off.wav is used twice, both times disabled. both.wav is used disabled and enabled, so it must
  // be copied and not counted. The missing entry is disabled and must not fail the read.
  // nested.wav is enabled itself but sits in a disabled clip, and muted.wav is on a muted track:
  // both are left out.
  std::string xml = project_xml(
      track_xml("t", "T", "audio") + track_xml("m", "Muted", "audio", R"(<Mute value="true"/>)"),
      lanes_xml(lane_xml("t", audio_clip("off.wav", R"(time="0" enable="false")") +
                                  audio_clip("both.wav", R"(time="1" enable="false")") +
                                  audio_clip("both.wav", R"(time="2")") +
                                  audio_clip("off.wav", R"(time="3" enable="false")") +
                                  audio_clip("not-in-archive.wav", R"(time="4" enable="false")") +
                                  R"(<Clip time="5" enable="false"><Clips>)" +
                                  audio_clip("nested.wav", R"(time="0" enable="true")") +
                                  "</Clips></Clip>") +
                lane_xml("m", audio_clip("muted.wav"))));
  write_project(xml,
                {{"off.wav", 100}, {"both.wav", 200}, {"nested.wav", 300}, {"muted.wav", 400}});
  auto p = read();
  ASSERT_TRUE(p.has_value()) << p.error();
  ASSERT_EQ(p->tracks.at(0).clips.size(), 1u) << "only the enabled clip is placed";
  // Beat 2 identifies the surviving clip as the enabled use of both.wav, not the disabled one at
  // beat 1.
  EXPECT_EQ(p->tracks[0].clips[0].start_beats, 2.0);
  // A muted track stays in the list and just loses its clips.
  EXPECT_TRUE(p->tracks.at(1).clips.empty());
  EXPECT_EQ(test::folder_names(staging()), std::vector<std::string>{"both.wav"});
  // WAV sizes: 44 header bytes and two bytes a frame; off.wav, nested.wav and muted.wav once each.
  EXPECT_EQ(p->left_out_audio_bytes, (44u + 200u) + (44u + 600u) + (44u + 800u));
}

TEST_F(Staging, ExternalFilesStayWhereTheyAre) {
  std::filesystem::create_directories(tmp / "project" / "Audio");
  // One path relative to the project, one absolute, and one on a disabled clip.
  std::string xml =
      one_track(audio_clip("Audio/outside.wav", R"(time="0")", R"(external="true")") +
                audio_clip((tmp / "absolute.wav").string(), R"(time="1")", R"(external="true")") +
                audio_clip("gone.wav", R"(time="2" enable="false")", R"(external="true")"));
  ASSERT_TRUE(
      test::write_archives({{"files",
                             {{{"path", (tmp / "project" / "Audio" / "outside.wav").string()},
                               {"wav", {{"rate", 8000}, {"channels", 1}, {"frames", 800}}}},
                              {{"path", (tmp / "absolute.wav").string()},
                               {"wav", {{"rate", 16000}, {"channels", 2}, {"frames", 1600}}}}}}}));
  // The archive holds gone.wav, but a left-out external reference counts for nothing.
  write_project(xml, {{"gone.wav", 100}});
  auto p = read();
  ASSERT_TRUE(p.has_value()) << p.error();
  ASSERT_EQ(p->tracks.at(0).clips.size(), 2u);
  EXPECT_EQ(source_of(*p, 0), (tmp / "project" / "Audio" / "outside.wav").string())
      << "resolved against the DAWproject's own folder";
  EXPECT_EQ(source_of(*p, 1), (tmp / "absolute.wav").string());
  // The XML claims 8000 samples a second and one second of audio; 16000 and 1600 / 16000 = 0.1
  // show that the external file was opened and measured.
  EXPECT_EQ(audio_content(p->tracks[0].clips[1])->sample_rate, 16000u);
  EXPECT_EQ(audio_content(p->tracks[0].clips[1])->file_seconds, 0.1);
  // With nothing to copy, the reader doesn't even create the folder.
  EXPECT_FALSE(std::filesystem::exists(staging()));
  EXPECT_EQ(p->left_out_audio_bytes, 0u);
}

}  // namespace
}  // namespace quenlo
