// The upload package, read back by Python's zipfile: entry names, methods, times, the gzip
// stream of the Live Set, the MIDI files and the audio map.
#include "dawproject/upload_package.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "dawproject/live_set.h"
#include "dawproject/package_parts.h"
#include "dawproject/zip_writer.h"
#include "midi/midi_file.h"
#include "package_fixtures.h"

namespace quenlo {
namespace {

using nlohmann::json;
using test::audio_clip_of;
using test::midi_clip_of;
using test::track_with;

// The method numbers of the ZIP format, as zipfile reports them.
constexpr int STORED = 0;
constexpr int DEFLATED = 8;
// General-purpose bits 1 and 2 of a deflated entry: 2 for the strongest level, 4 for the fastest.
constexpr int DEFLATE_LEVEL_BITS = 6;
constexpr int BEST = 2;
constexpr int FAST = 4;

std::string bytes_of(const std::vector<uint8_t>& v) {
  return std::string(v.begin(), v.end());
}

// sha256_file takes a path, so the bytes pass through a temporary file that is gone once the
// digest is returned.
std::string sha256_text(const std::string& bytes) {
  test::TempDir tmp;
  test::write_bytes(tmp / "x", bytes);
  return sha256_file(tmp / "x");
}

TEST(UploadPackage, LayoutMethodsTimesAndTheGzippedLiveSet) {
  test::PackageWorld w;
  // The capital extension checks that WAV is recognised whatever its case, and that the entry
  // keeps the spelling of the file.
  test::sized_file(w.tmp / "kick.WAV", 1000, 'k');
  test::sized_file(w.tmp / "loop.mp3", 2000, 'l');
  test::sized_file(w.tmp / "noext", 3000, 'n');
  DawProject p;
  p.name = "My Song: take/final";
  p.tempo = 90;
  p.time_sig_numerator = 6;
  p.time_sig_denominator = 8;
  // kick.WAV is placed twice but must be packed once. Clip B has no notes, so it gets no file and
  // uses up no number: C becomes 02. The audio track isn't counted either, which makes Bass track
  // 01.
  p.tracks = {
      track_with("Drums", TrackKind::Audio,
                 {audio_clip_of(w.tmp / "kick.WAV"), audio_clip_of(w.tmp / "loop.mp3", 4),
                  audio_clip_of(w.tmp / "noext", 8), audio_clip_of(w.tmp / "kick.WAV", 12)}),
      track_with("Bass", TrackKind::Midi, {midi_clip_of("Line", 0, {{0, 1, 40, 100}})}),
      track_with("Keys", TrackKind::Midi,
                 {midi_clip_of("A", 0, {{0, 1, 60, 90}}), midi_clip_of("B", 4, {}),
                  midi_clip_of("C", 8, {{1, 2, 64, 80}})}),
  };
  auto path = w.write(p);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(path->parent_path(), w.out);
  EXPECT_TRUE(
      std::regex_match(path->filename().string(), std::regex("lyvo-link-[0-9a-f]{16}\\.zip")))
      << path->filename();
  EXPECT_EQ(test::permission_bits(*path), 0600u);

  json zip = test::inspect_zip(*path);
  ASSERT_FALSE(zip.is_null());
  // The order matters in this comparison: the Live Set, then the samples by first use, then the
  // MIDI files by track and clip.
  EXPECT_EQ(test::entry_names(zip),
            (std::vector<std::string>{
                "My Song_ take_final.als", "Samples/Imported/kick.WAV", "Samples/Imported/loop.mp3",
                "Samples/Imported/noext", "MIDI/Tracks/01-Bass/clips/01-Line.mid",
                "MIDI/Tracks/02-Keys/clips/01-A.mid", "MIDI/Tracks/02-Keys/clips/02-C.mid"}))
      << "no audio map without held audio, no consolidated file under 3 note clips";
  for (const json& e : zip["entries"]) {
    // 1980 is the earliest year a ZIP entry can hold. A fixed time keeps the moment of packing out
    // of the entries.
    EXPECT_EQ(e["date_time"], json({1980, 1, 1, 0, 0, 0})) << e["name"];
    bool midi = e["name"].get<std::string>().ends_with(".mid");
    if (midi || e["name"] == "Samples/Imported/kick.WAV") {
      EXPECT_EQ(e["method"], DEFLATED) << e["name"];
      // Both are deflated, but at different levels: the small MIDI files at the strongest, the WAV
      // at the fastest.
      EXPECT_EQ(e["flags"].get<int>() & DEFLATE_LEVEL_BITS, midi ? BEST : FAST) << e["name"];
    } else {
      // This branch gets the Live Set, which is gzipped already, the mp3, and the file without an
      // extension.
      EXPECT_EQ(e["method"], STORED) << e["name"];
    }
  }
  const json& als = test::entry(zip, "My Song_ take_final.als");
  // The whole ten-byte gzip header is pinned, so a header that took in the current time or a file
  // name would fail here.
  EXPECT_EQ(als["head"], "1f8b08000000000002ff");
  // The document is generated a second time for this comparison, so write_live_set must give the
  // same text for the same project.
  EXPECT_EQ(als["gunzipped"], write_live_set(p).xml);
  EXPECT_EQ(test::entry(zip, "Samples/Imported/kick.WAV")["sha256"],
            sha256_file(w.tmp / "kick.WAV"));
  EXPECT_EQ(test::entry(zip, "Samples/Imported/noext")["sha256"], sha256_file(w.tmp / "noext"));
  // The file carries the track's name, not the clip's. Mind the argument order: the tempo, 90,
  // stands between the 6 and the 8 of the time signature.
  EXPECT_EQ(test::entry(zip, "MIDI/Tracks/02-Keys/clips/02-C.mid")["sha256"],
            sha256_text(bytes_of(encode_midi_file("Keys", {{1, 2, 64, 80}}, 6, 90, 8))));
}

TEST(UploadPackage, HeldAudioStaysOutAndTheMapListsEverySample) {
  test::PackageWorld w;
  // b.wav is placed before a.wav, so the archive's order of first use can't be mistaken for the
  // map's order by name.
  test::sized_file(w.tmp / "b.wav", 300, 'b');
  test::sized_file(w.tmp / "a.wav", 400, 'a');
  DawProject p;
  p.name = "Held";
  p.tracks = {track_with("T", TrackKind::Audio,
                         {audio_clip_of(w.tmp / "b.wav"), audio_clip_of(w.tmp / "a.wav")})};
  std::string sha_a = sha256_file(w.tmp / "a.wav");
  std::string sha_b = sha256_file(w.tmp / "b.wav");

  auto without = w.write(p);
  ASSERT_TRUE(without.has_value()) << without.error();
  EXPECT_EQ(
      test::entry_names(test::inspect_zip(*without)),
      (std::vector<std::string>{"Held.als", "Samples/Imported/b.wav", "Samples/Imported/a.wav"}));

  // Held audio is matched by the digest of its content, not by file name.
  auto with = w.write(p, {{sha_a, "lyvo-a"}});
  ASSERT_TRUE(with.has_value()) << with.error();
  json zip = test::inspect_zip(*with);
  // a.wav has no entry of its own any more, and the map comes last.
  EXPECT_EQ(test::entry_names(zip), (std::vector<std::string>{"Held.als", "Samples/Imported/b.wav",
                                                              ".lyvo-link-audio.json"}));
  const json& map = test::entry(zip, ".lyvo-link-audio.json");
  // Both samples are listed, the packed one as well as the held one, each entry name with its
  // digest. The value given for the held digest, lyvo-a, doesn't appear.
  EXPECT_EQ(map["text"], "{\"Samples/Imported/a.wav\":\"" + sha_a +
                             "\",\"Samples/Imported/b.wav\":\"" + sha_b + "\"}")
      << "compact, sorted by name";
  EXPECT_EQ(map["method"], DEFLATED);
  EXPECT_EQ(map["flags"].get<int>() & DEFLATE_LEVEL_BITS, BEST);

  // Held audio but no audio in the project: no map.
  DawProject midi_only;
  // The project and the clip have no name, so the entries fall back to Untitled and clip.
  midi_only.tracks = {track_with("M", TrackKind::Midi, {midi_clip_of("", 0, {{0, 1, 60, 100}})})};
  auto no_audio = w.write(midi_only, {{sha_a, "lyvo-a"}});
  ASSERT_TRUE(no_audio.has_value()) << no_audio.error();
  EXPECT_EQ(test::entry_names(test::inspect_zip(*no_audio)),
            (std::vector<std::string>{"Untitled.als", "MIDI/Tracks/01-M/clips/01-clip.mid"}));
}

TEST(UploadPackage, MidiFilesPerClipAndConsolidatedPerTrack) {
  test::PackageWorld w;
  // The note sits one beat into its clip wherever the clip starts, which separates times relative
  // to the clip from times in the arrangement.
  auto one_note_at = [](double start) { return midi_clip_of("", start, {{1, 0.5, 60, 100}}); };
  DawProject p;
  p.name = "....";
  p.tempo = 128;
  // Three tracks have three clips with notes, enough for a consolidated file. Lead? and Lead*
  // differ until their last character becomes an underscore. Their folders stay apart through the
  // track number, but the consolidated files share one folder, so the second needs a number in
  // front.
  p.tracks = {
      track_with("Lead", TrackKind::Midi, {one_note_at(0), one_note_at(16), one_note_at(32)}),
      track_with("Empty", TrackKind::Midi, {midi_clip_of("Silent", 0, {})}),
      track_with("Audio", TrackKind::Audio, {}),
      track_with("Lead?", TrackKind::Midi, {one_note_at(0), one_note_at(4), one_note_at(8)}),
      track_with("Lead*", TrackKind::Midi, {one_note_at(0), one_note_at(4), one_note_at(8)}),
  };
  auto path = w.write(p);
  ASSERT_TRUE(path.has_value()) << path.error();
  json zip = test::inspect_zip(*path);
  // Each consolidated file follows the clip files of its own track.
  EXPECT_EQ(test::entry_names(zip),
            (std::vector<std::string>{
                "Untitled.als", "MIDI/Tracks/01-Lead/clips/01-clip.mid",
                "MIDI/Tracks/01-Lead/clips/02-clip.mid", "MIDI/Tracks/01-Lead/clips/03-clip.mid",
                "MIDI/consolidated_midi/Lead.mid", "MIDI/Tracks/03-Lead_/clips/01-clip.mid",
                "MIDI/Tracks/03-Lead_/clips/02-clip.mid", "MIDI/Tracks/03-Lead_/clips/03-clip.mid",
                "MIDI/consolidated_midi/Lead_.mid", "MIDI/Tracks/04-Lead_/clips/01-clip.mid",
                "MIDI/Tracks/04-Lead_/clips/02-clip.mid", "MIDI/Tracks/04-Lead_/clips/03-clip.mid",
                "MIDI/consolidated_midi/2 Lead_.mid"}))
      << "the empty MIDI track takes number 2; clashing consolidated names are numbered";
  // Clip starts 0, 16 and 32 plus the note's own beat 1 give 1, 17 and 33.
  std::vector<DawNote> moved = {{1, 0.5, 60, 100}, {17, 0.5, 60, 100}, {33, 0.5, 60, 100}};
  EXPECT_EQ(test::entry(zip, "MIDI/consolidated_midi/Lead.mid")["sha256"],
            sha256_text(bytes_of(encode_midi_file("Lead", moved, 4, 128, 4))));
  // This clip starts at beat 16, yet its file has the note at 1.
  EXPECT_EQ(test::entry(zip, "MIDI/Tracks/01-Lead/clips/02-clip.mid")["sha256"],
            sha256_text(bytes_of(encode_midi_file("Lead", {{1, 0.5, 60, 100}}, 4, 128, 4))))
      << "clip files keep times relative to their clip";
}

// Made entries (the MIDI files) cost no memory until the archive is written; each reads back as
// made, and a make that fails fails the archive instead of writing a short entry.
TEST(ZipWriterMade, EntriesAreMadeOnlyAsTheArchiveIsWritten) {
  test::TempDir tmp;
  int made = 0;
  // Each maker holds its own copy of the bytes but counts through a reference, so made has to
  // outlive the writer. It does, being declared first.
  auto maker = [&made](std::string bytes) {
    return [&made, bytes] {
      ++made;
      return bytes;
    };
  };
  test::write_bytes(tmp / "made.zip", "");  // the writer takes a new, empty file
  auto zip = ZipWriter::create(tmp / "made.zip");
  ASSERT_TRUE(zip.has_value()) << zip.error();
  const std::string big(200000, 'x');
  ASSERT_TRUE(zip->add_made("a.mid", maker("first"), ZipMethod::BestDeflate).has_value());
  ASSERT_TRUE(zip->add_made("b.mid", maker(big), ZipMethod::BestDeflate).has_value());
  // An empty result is a valid entry, unlike a make that throws.
  ASSERT_TRUE(zip->add_made("empty.mid", maker(""), ZipMethod::Store).has_value());
  // Still zero after three additions: adding keeps the function without calling it.
  EXPECT_EQ(made, 0);
  ASSERT_TRUE(zip->close().has_value());
  EXPECT_GE(made, 3);
  // Three entries made once or twice each give 3 to 6 calls.
  EXPECT_LE(made, 6) << "at most twice each: for the size, then for the bytes";
  json read = test::inspect_zip(tmp / "made.zip");
  EXPECT_EQ(test::entry_names(read), (std::vector<std::string>{"a.mid", "b.mid", "empty.mid"}));
  EXPECT_EQ(test::entry(read, "a.mid")["sha256"], sha256_text("first"));
  EXPECT_EQ(test::entry(read, "b.mid")["sha256"], sha256_text(big));
  EXPECT_EQ(test::entry(read, "b.mid")["method"], DEFLATED);
  EXPECT_EQ(test::entry(read, "empty.mid")["size"], 0);

  test::write_bytes(tmp / "failing.zip", "");
  auto failing = ZipWriter::create(tmp / "failing.zip");
  ASSERT_TRUE(failing.has_value());
  ASSERT_TRUE(failing->add_made("a.mid", maker("first"), ZipMethod::Store).has_value());
  // Adding succeeds because the throwing function hasn't run yet. The exception comes up during
  // close, which has to turn it into an error result; the good entry before it doesn't save the
  // archive.
  ASSERT_TRUE(
      failing
          ->add_made(
              "bad.mid", []() -> std::string { throw std::bad_alloc(); }, ZipMethod::BestDeflate)
          .has_value());
  EXPECT_FALSE(failing->close().has_value());
}

// An audio file is read only as the archive is closed, long after it was checked. Whatever took
// its place meanwhile fails the archive instead of blocking it (a FIFO) or filling it with
// something else; a file that grew meanwhile gives the bytes it had when it was added.
TEST(ZipWriterFile, AFileReplacedBeforeTheCloseFailsTheArchive) {
  namespace fs = std::filesystem;
  test::TempDir tmp;
  const std::string audio(5000, 'a');
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> replace;
  };
  // Each replacement runs between add_file and close, on the path that was added.
  const std::vector<Case> cases = {
      {"removed", [](const fs::path& p) { fs::remove(p); }},
      {"a folder", [](const fs::path& p) { fs::remove(p), fs::create_directory(p); }},
      {"a FIFO", [](const fs::path& p) { fs::remove(p), ::mkfifo(p.c_str(), 0600); }},
      {"a link to a device",
       [](const fs::path& p) { fs::remove(p), fs::create_symlink("/dev/zero", p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path source = tmp / "kick.wav";
    // The previous round may have left a folder, a FIFO or a link here. remove_all clears each of
    // them, and removes a link without touching its target.
    fs::remove_all(source);
    test::write_bytes(source, audio);
    test::write_bytes(tmp / "out.zip", "");
    auto zip = ZipWriter::create(tmp / "out.zip");
    ASSERT_TRUE(zip.has_value()) << zip.error();
    ASSERT_TRUE(zip->add_file("Samples/kick.wav", source, ZipMethod::FastDeflate).has_value());
    // add_file has already accepted the regular file, so only a check made during close can notice
    // the change.
    c.replace(source);
    // Should the close wait on the FIFO after all, a writer opening and leaving it ends the wait,
    // so the test fails instead of hanging.
    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
    // From here to the join nothing may leave the scope early: destroying a thread that is still
    // joinable ends the program.
    std::thread unblock([&] {
      std::unique_lock lock(m);
      // True means that close has returned and there is nothing to unblock; false means that 30
      // seconds passed without it.
      if (cv.wait_for(lock, std::chrono::seconds(30), [&] { return closed; })) return;
      // Without O_NONBLOCK this open would itself wait for a reader if the FIFO had none. With it
      // the call fails at once, hence the check before closing.
      int fd = ::open(source.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    });
    auto result = zip->close();
    {
      // Setting the flag under the lock keeps the notification from falling between the waiting
      // thread's test of closed and its going to sleep.
      std::lock_guard lock(m);
      closed = true;
    }
    cv.notify_one();
    // The thread uses the mutex, the flag and the path by reference, so it must end before they go
    // out of scope and before the next round changes the path.
    unblock.join();
    EXPECT_FALSE(result.has_value());
  }

  fs::path source = tmp / "loop.wav";
  test::write_bytes(source, audio);
  test::write_bytes(tmp / "grown.zip", "");
  auto zip = ZipWriter::create(tmp / "grown.zip");
  ASSERT_TRUE(zip.has_value()) << zip.error();
  ASSERT_TRUE(zip->add_file("Samples/loop.wav", source, ZipMethod::Store).has_value());
  // The file grows from 5000 to 10000 bytes after it was added. The close must succeed here,
  // unlike in the cases above.
  test::write_bytes(source, audio + audio);
  ASSERT_TRUE(zip->close().has_value());
  // Both halves hold the same letter, so this digest checks the length: 5000 bytes, not 10000.
  EXPECT_EQ(test::entry(test::inspect_zip(tmp / "grown.zip"), "Samples/loop.wav")["sha256"],
            sha256_text(audio));
}

TEST(UploadPackage, ProjectNamesOfTheLiveSetEntry) {
  struct Case {
    std::string name;
    std::string entry;
  } cases[] = {{"My Song: take/final", "My Song_ take_final.als"},
               {"...", "Untitled.als"},
               {"   ", "Untitled.als"},
               {"Ça va", "Ça va.als"}};
  // One world serves the four projects, so their packages land in the same folder, and each write
  // needs a file name of its own.
  test::PackageWorld w;
  for (const Case& c : cases) {
    // A project without tracks still packs, with the Live Set as its only entry.
    DawProject p;
    p.name = c.name;
    auto path = w.write(p);
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(test::entry_names(test::inspect_zip(*path)), std::vector<std::string>{c.entry});
  }
}

}  // namespace
}  // namespace quenlo
