// Every way a DAWproject can fail to read, each with the sentence the user sees.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dawproject/read_dawproject.h"
#include "dawproject_fixtures.h"
#include "map_env.h"

namespace quenlo {
namespace {

using nlohmann::json;
using test::TempDir;

// Gives read_dawproject archives and paths it must refuse, and compares the returned error with
// the full sentence expected. The large table describes each archive as JSON; the loop below it
// adds the path, has test::write_archives build the file, then reads it. The other two tests cover
// paths that can't be opened as an archive, and the nesting limit, tried on both sides. Each test
// makes its own temporary folder, so the tests share nothing but the constant text below and the
// helpers.
const std::string MIDI_PROJECT = test::dawproject_fixture_text("minimal-midi.xml");

// Both arguments are pasted into the XML unescaped, so path must hold no quote, ampersand or angle
// bracket, and extra must be whole attributes. With "nowhere.wav" and external="true" the element
// becomes File path="nowhere.wav" external="true".
std::string audio_project(const std::string& path, const std::string& extra = "") {
  return test::project_xml(
      test::track_xml("t", "Audio", "audio"),
      test::lanes_xml(test::lane_xml(
          "t", R"(<Clip time="0" duration="4"><Audio channels="2" sampleRate="44100" duration="1">)"
               R"(<File path=")" +
                   path + "\" " + extra + "/></Audio></Clip>")));
}

// A count of zero or less gives an empty string.
std::string repeated(std::string_view part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// A null zip means no archive at all: the row then writes plain XML under the project's name.
// Otherwise zip holds "entries", and optionally "bad_crc" or "understate" to make the archive
// disagree with its own contents.
struct Fault {
  const char* what;
  json zip;  // the archive's description for make_zip.py, without its path
  std::string error;
};

// The sentences are compared whole, so a change of wording in the reader, down to a full stop, has
// to be made here too.
TEST(ReadDawprojectFaults, EachFailsWithItsUserText) {
  std::string ten_mb_of_zeros_name = "project.xml";
  // Some rows rest on counted bytes. In the malformed XML the tags before the closing one take 9 +
  // 11 = 20 bytes, so byte 22 is the P after its "</". In the rootless file, 22 bytes of
  // declaration line and 14 of comment put byte 36 on the last newline. "understate" can also
  // overstate: 300 MB is above the 256 MB limit, and 536,870,913 is 512 * 1024 * 1024 + 1. The
  // last row asks for 1000 * 4096 bytes of names from a project of roughly 12 KB.
  Fault faults[] = {
      {"a plain XML file, not a zip", json(), "This file isn't a DAWproject (it isn't a zip)."},
      {"a zip without project.xml",
       {{"entries", {test::text_entry("Project.xml", MIDI_PROJECT)}}},
       "This DAWproject has no project.xml inside."},
      {"a DOCTYPE",
       {{"entries",
         {test::text_entry("project.xml",
                           "<?xml version=\"1.0\"?>\n<!DOCTYPE Project [<!ENTITY x \"boom\">]>\n"
                           "<Project version=\"1.0\">&x;</Project>")}}},
       "project.xml couldn't be read: it declares a document type, which isn't allowed"},
      {"malformed XML",
       {{"entries", {test::text_entry("project.xml", "<Project><Structure></Project>")}}},
       "project.xml couldn't be read: Start-end tags mismatch at byte 22"},
      {"no root element",
       {{"entries",
         {test::text_entry("project.xml", "<?xml version=\"1.0\"?>\n<!-- empty -->\n")}}},
       "project.xml couldn't be read: No document element found at byte 36"},
      {"invalid UTF-8",
       {{"entries",
         {{{"name", "project.xml"}, {"hex", "3c50726f6a656374206e616d653d22ff222f3e"}}}}},
       "project.xml isn't valid UTF-8 text."},
      {"a missing audio entry",
       {{"entries", {test::text_entry("project.xml", audio_project("audio/gone.wav"))}}},
       "Audio audio/gone.wav is missing from the DAWproject."},
      {"an audio File without a path",
       {{"entries", {test::text_entry("project.xml", audio_project(""))}}},
       "Audio  is missing from the DAWproject."},
      {"project.xml with a bad CRC",
       {{"entries", {test::text_entry("project.xml", MIDI_PROJECT)}}, {"bad_crc", "project.xml"}},
       "Couldn't read project.xml from the DAWproject: CRC error"},
      {"audio with a bad CRC",
       {{"entries",
         {test::text_entry("project.xml", audio_project("audio/a.wav")),
          test::wav_entry("audio/a.wav", 44100, 1, 500)}},
        {"bad_crc", "audio/a.wav"}},
       "Couldn't read audio/a.wav from the DAWproject: CRC error"},
      {"an entry named ../../x",
       {{"entries",
         {test::text_entry("project.xml", audio_project("../../x")),
          test::wav_entry("../../x", 44100, 1, 500)}}},
       "Audio ../../x is missing from the DAWproject."},
      {"an absolute entry path",
       {{"entries",
         {test::text_entry("project.xml", audio_project("/tmp/x.wav")),
          test::wav_entry("/tmp/x.wav", 44100, 1, 500)}}},
       "Audio /tmp/x.wav is missing from the DAWproject."},
      {"a zip bomb in project.xml",
       {{"entries", {{{"name", "project.xml"}, {"zeros", 10'000'000}}}},
        {"understate", {{"name", "project.xml"}, {"size", 1000}}}},
       "Couldn't read project.xml from the DAWproject: it unpacks to more than its stated size."},
      {"a zip bomb in audio",
       {{"entries",
         {test::text_entry("project.xml", audio_project("audio/bomb.wav")),
          {{"name", "audio/bomb.wav"}, {"zeros", 10'000'000}}}},
        {"understate", {{"name", "audio/bomb.wav"}, {"size", 4096}}}},
       "Couldn't read audio/bomb.wav from the DAWproject: it unpacks to more than its stated "
       "size."},
      {"project.xml declaring more than the reader takes",
       {{"entries", {test::text_entry("project.xml", MIDI_PROJECT)}},
        {"understate", {{"name", "project.xml"}, {"size", 300 * 1024 * 1024}}}},
       "project.xml is larger than 256 MB."},
      {"audio declaring more than the service takes",
       {{"entries",
         {test::text_entry("project.xml", audio_project("audio/huge.wav")),
          test::wav_entry("audio/huge.wav", 44100, 1, 500)}},
        {"understate", {{"name", "audio/huge.wav"}, {"size", 536'870'913}}}},
       "audio/huge.wav is too big or too small for Lyvo."},
      {"an external file that isn't there",
       {{"entries",
         {test::text_entry("project.xml", audio_project("nowhere.wav", "external=\"true\""))}}},
       "Audio nowhere.wav is missing from the DAWproject."},
      {"an external file that isn't audio",
       {{"entries",
         {test::text_entry("project.xml",
                           audio_project("../etc-passwd.wav", "external=\"true\""))}}},
       "Audio ../etc-passwd.wav is missing from the DAWproject."},
      {"one clip's long name handed to a record per content child",
       {{"entries",
         {test::text_entry(
             "project.xml",
             test::project_xml(
                 test::track_xml("t", "Keys", "notes"),
                 test::lanes_xml(test::lane_xml(
                     "t", "<Clip time=\"0\" duration=\"4\" name=\"" + std::string(4096, 'n') +
                              "\">" + repeated("<Notes/>", 1000) + "</Clip>"))))}}},
       "This DAWproject's clips repeat their names past the size of the project."},
  };
  for (const Fault& f : faults) {
    // Made anew for each row, so no archive or staged file of an earlier row can satisfy a later
    // one.
    TempDir tmp;
    // The extra "in" folder matters: from there "../etc-passwd.wav" names the text file written
    // below. Without that level the row would name a file that doesn't exist and get the same
    // sentence, no longer testing a file that isn't audio.
    std::filesystem::path file = tmp / "in" / "Song.dawproject";
    std::filesystem::create_directories(file.parent_path());
    // A text file standing beside the project, named like audio but holding none.
    test::write_bytes(tmp / "etc-passwd.wav", "root:x:0:0:root:/root:/bin/bash\n");
    if (f.zip.is_null()) {
      test::write_bytes(file, MIDI_PROJECT);
    } else {
      // A copy, because the row is const and its path is known only once the temporary folder
      // exists.
      json zip = f.zip;
      zip["path"] = file.string();
      ASSERT_TRUE(test::write_archives({{"zips", {zip}}})) << f.what;
    }
    auto project = read_dawproject(file, tmp / "staging", std::nullopt, MapEnv{});
    // error() may be asked for only when there is no value, so this check is fatal. It ends the
    // whole test, and the rows after the failing one don't run.
    ASSERT_FALSE(project.has_value()) << f.what;
    EXPECT_EQ(project.error(), f.error) << f.what;
  }
}

// These cases stop before any entry is looked up. The empty file differs from the others: it is a
// regular file and opens, so it fails for not being a zip.
TEST(ReadDawprojectFaults, FilesThatCantBeOpened) {
  TempDir tmp;
  std::filesystem::create_directories(tmp / "folder.dawproject");
  // Nothing ever writes to this pipe. A plain blocking open for reading would wait for a writer
  // and hang the test, so the reader has to notice the file's kind without waiting.
  ASSERT_EQ(::mkfifo((tmp / "fifo.dawproject").c_str(), 0600), 0);
  test::write_bytes(tmp / "empty.dawproject", "");
  // Declared inside the test because the expected sentences contain the full path, which depends
  // on the temporary folder.
  struct Case {
    const char* name;
    std::string error;
  } cases[] = {
      {"missing.dawproject",
       "Couldn't open " + (tmp / "missing.dawproject").string() + ": No such file or directory"},
      {"folder.dawproject",
       "Couldn't open " + (tmp / "folder.dawproject").string() + ": it isn't a regular file."},
      {"fifo.dawproject",
       "Couldn't open " + (tmp / "fifo.dawproject").string() + ": it isn't a regular file."},
      {"empty.dawproject", "This file isn't a DAWproject (it isn't a zip)."},
  };
  for (const Case& c : cases) {
    auto project = read_dawproject(tmp / c.name, tmp / "staging", std::nullopt, MapEnv{});
    ASSERT_FALSE(project.has_value()) << c.name;
    EXPECT_EQ(project.error(), c.error);
  }
}

TEST(ReadDawprojectFaults, ClipsNestedTooDeeplyAreRefused) {
  // Builds exactly depth Clip elements: depth - 1 containers around one clip with a note. For 64
  // the loop runs 63 times; for 1 it doesn't run and the note's clip stands alone.
  auto nested = [](int depth) {
    std::string open, close;
    for (int i = 0; i < depth - 1; ++i) {
      open += R"(<Clip time="0"><Clips>)";
      close = "</Clips></Clip>" + close;
    }
    return open +
           R"(<Clip time="0"><Notes><Note time="0" duration="1" channel="0" key="60"/></Notes></Clip>)" +
           close;
  };
  TempDir tmp;
  // The last depth accepted and the first one refused, so a limit moved by one in either direction
  // fails here.
  for (int depth : {64, 65}) {
    std::string xml = test::project_xml(test::track_xml("t", "Deep", "notes"),
                                        test::lanes_xml(test::lane_xml("t", nested(depth))));
    ASSERT_TRUE(test::write_dawproject(tmp / "deep.dawproject", xml));
    auto project =
        read_dawproject(tmp / "deep.dawproject", tmp / "staging", std::nullopt, MapEnv{});
    if (depth == 64) {
      ASSERT_TRUE(project.has_value()) << project.error();
      // The 63 containers add no clips of their own; the track gets just the innermost one, which
      // holds the note.
      EXPECT_EQ(project->tracks.at(0).clips.size(), 1u);
    } else {
      ASSERT_FALSE(project.has_value());
      EXPECT_EQ(project.error(), "This DAWproject nests clips more than 64 deep.");
    }
  }
}

}  // namespace
}  // namespace quenlo
