/*
 * Checks how the chat history is written to chats.json and read back, and how the lookups search
 * it in memory. Small builders make takes, requests and chats, and job_of wraps a list of chats
 * into a save job that draws its place in the save order at that moment. Most tests pass such jobs
 * to write_chats_file_to in a fresh temp folder, then read the folder with load_chats_from or
 * compare bytes. The order of the job_of calls decides which save ends up on disk, whatever order
 * the writes run in.
 */
#include "engine/chats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "platform/threads.h"
#include "recording_spawner.h"
#include "test_files.h"

namespace quenlo {
namespace {

using namespace test;  // temp folders, file bytes, golden files

// Paths, peaks, wave and gains stay at their defaults; a test that needs them sets them on the
// result.
Take make_take(std::string clip, uint32_t number, uint32_t batch, std::string name,
               TakeStatus status) {
  Take t;
  t.clip_id = std::move(clip);
  t.number = number;
  t.batch = batch;
  t.name = std::move(name);
  t.status = std::move(status);
  return t;
}

// Marks the request as done and leaves takes, stage and error at their defaults. A running request
// has to clear `done` afterwards, as golden_history does for its third one.
Request make_request(std::string id, std::string instrument, std::string styles, double start,
                     double end, double tempo, int64_t created_at) {
  Request r;
  r.id = std::move(id);
  r.instrument = std::move(instrument);
  r.styles = std::move(styles);
  r.start_beats = start;
  r.end_beats = end;
  r.tempo = tempo;
  r.created_at = created_at;
  r.done = true;
  return r;
}

// The history that golden/chats-history.json holds.
Chats golden_history() {
  // Together the three requests hold all five take states, an error with its action, and text that
  // needs escaping. Changing any value here means changing golden/chats-history.json as well,
  // since the first test compares the two byte for byte.
  Request failed =
      make_request(std::string(32, 'a'), "Synth", "warm", 8.0, 24.5, 120.0, 1767225600000);
  failed.takes = {
      make_take("clip-1", 1, 0, "Synth — warm · Take 1", TakeStatus::failed("Stopped"))};

  Request errored =
      make_request(std::string(32, 'b'), "Backing_Vocals", "soft", 0.0, 16.0, 92.5, 1767225700000);
  // The quotes and the line break have to be escaped in JSON, so the golden bytes pin the escaping
  // too.
  errored.lyrics = "la \"la\"\nla";
  Take ready = make_take("clip-2", 1, 0, "Backing Vocals — soft · Take 1", {TakeStatus::Ready});
  ready.wav_path = "/Users/ana/Songs/Audio/a.wav";
  ready.midi_path = "/Users/ana/Songs/MIDI/a.mid";
  ready.peaks = {0.5f, 1.0f};
  ready.wave = {0.25f, 0.1f, 1.0f, 0.0f};
  ready.gain_db = -3.5f;
  // 0.1f has no exact binary form. Widened to double it is 0.10000000149011612, so this value pins
  // how many digits a float gets in the file.
  ready.wav_gain_db = 0.1f;
  Take added = make_take("clip-3", 2, 1, "Backing Vocals — soft · Take 2", {TakeStatus::Added});
  added.gain_db = 6.0f;
  errored.takes = {ready, added};
  errored.error = "Lyvo is busy right now.";
  errored.error_action = ErrorAction{"create-again", "Try again"};
  errored.origin = "editor";

  Request running = make_request(std::string(32, 'c'), "Bass", "", -4.0, 4.0, 140.0, 1767225800000);
  running.takes = {make_take("clip-4", 1, 0, "Bass · Take 1", {TakeStatus::Pending}),
                   make_take("clip-5", 2, 0, "Bass · Take 2", {TakeStatus::Adding})};
  running.done = false;
  running.stage = "Thinking…";

  Chat song{"0123456789abcdef0123456789abcdef",
            "Synth — warm",
            "/Users/ana/Songs/Song.cpr",
            "Song",
            "oauth:user-1",
            1767225600123,
            {failed, errored, running}};
  // A chat without requests, with an empty owner and a negative number, must come back as it is
  // rather than be dropped or filled in.
  Chat empty{"fedcba9876543210fedcba9876543210",
             "Empty",
             "/Users/ana/Songs/Other.cpr",
             "Other",
             "",
             -1,
             {}};
  // Version 1 is what the file holds after a save through job_of, so a loaded history can be
  // compared with this one as a whole.
  return Chats{1, {song, empty}};
}

// The sequence number is drawn here, not when the job is written. Once a later job has been made,
// an earlier one that is still unwritten writes nothing, so make a job only when its save is meant
// to count.
ChatsSaveJob job_of(std::vector<Chat> chats) {
  return ChatsSaveJob{std::move(chats), CHATS_FILE_VERSION, next_chats_save_seq()};
}

// Checks the bytes as well as the round trip: a writer and a reader that agreed on a wrong format
// would pass the load comparison alone.
TEST(ChatsFile, GoldenHistoryByteForByteAndBack) {
  TempFolder dir;
  write_chats_file_to(dir.path(), job_of(golden_history().chats));
  EXPECT_EQ(read_bytes(dir / "chats.json"), golden("chats-history.json"));
  // Owner may read and write, nobody else has access.
  EXPECT_EQ(permission_bits(dir / "chats.json"), 0600u);
  // Any helper file used during the write must be gone once it returns.
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"chats.json"});
  EXPECT_EQ(load_chats_from(dir.path()), golden_history());
}

TEST(ChatsFile, AGeneratedHistoryReadsBackAndSavesByteForByte) {
  // The fixed seed repeats the same values from run to run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 gen(9);
  std::uniform_real_distribution<float> level(0.0f, 1.0f);
  Chats h{CHATS_FILE_VERSION, {}};
  for (int c = 0; c < 5; ++c) {
    Chat chat{"chat-" + std::to_string(c),
              "Song \"" + std::to_string(c) + "\" \u00e9",
              "/p/Song.cpr",
              "Song",
              "owner",
              1'765'800'000 + c,
              {}};
    for (int r = 0; r < 10; ++r) {
      Request q;
      q.id = "run-" + std::to_string(r);
      q.tempo = 97.25 + r;
      // For r = 0 this gives -0.0, which compares equal to 0.0. Comparing the histories cannot
      // notice a sign lost in reading; the byte comparison at the end can.
      q.start_beats = -0.5 * r;
      q.created_at = -r;
      // The two conditions give every mix: r = 0 has both an error and an action, 3, 6 and 9 only
      // an error, 4 and 8 only an action, and 1, 2, 5 and 7 neither.
      if (r % 3 == 0) q.error = "Lyvo is busy.";
      if (r % 4 == 0) q.error_action = ErrorAction{"sign_in", "Sign in"};
      for (uint32_t t = 1; t <= 3; ++t) {
        Take take;
        take.clip_id = "clip-" + std::to_string(t);
        take.number = t;
        take.status = t == 3 ? TakeStatus::failed("No audio.") : TakeStatus(TakeStatus::Ready);
        // The power of ten runs from 1 down to 1e-8 and starts again every nine samples, so the
        // wave holds numbers of very different size. Sample 10, for example, is a level times 0.1.
        for (int k = 0; k < 960; ++k)
          take.wave.push_back(level(gen) * static_cast<float>(std::pow(10.0, -(k % 9))));
        // The ends of the float range: 1e-40f is subnormal, below the smallest normal float of
        // about 1.18e-38, and 3.4e38f lies just under the maximum of about 3.403e38.
        take.peaks = {1e-40f, 3.4e38f, 0.0f, 1.0f};
        take.gain_db = -level(gen) * 12.0f;
        q.takes.push_back(std::move(take));
      }
      chat.requests.push_back(std::move(q));
    }
    h.chats.push_back(std::move(chat));
  }
  TempFolder dir;
  write_chats_file_to(dir.path(), job_of(h.chats));
  const std::string saved = read_bytes(dir / "chats.json").value_or("");
  const Chats read = load_chats_from(dir.path());
  EXPECT_EQ(read, h);
  // Writing out what was read must give the file's bytes again, which also catches differences
  // that `==` treats as equal.
  EXPECT_EQ(chats_document(read).value(), saved);
}

// Version 0 tells a history that was never saved from a saved one that is empty, which carries
// version 1.
TEST(ChatsFile, MissingFileIsAnEmptyHistoryAndTheFirstSaveWritesVersionOne) {
  TempFolder dir;
  Chats empty = load_chats_from(dir.path());
  EXPECT_EQ(empty.version, 0u);
  EXPECT_TRUE(empty.chats.empty());
  write_chats_file_to(dir.path(), job_of({}));
  EXPECT_EQ(read_bytes(dir / "chats.json"), R"({"version":1,"chats":[]})");
}

// A long history (some 21 MB per thousand runs with their waveforms) is read past the cap of the
// small records, up to a cap of its own.
TEST(ChatsFile, AHistoryLargerThanOtherRecordsIsStillRead) {
  TempFolder dir;
  const std::string doc = R"({"version":7,"chats":[{"id":"long"}]})";
  // Spaces after the object are valid JSON, so they change only the size: 64 MiB plus one byte of
  // padding, on top of the document itself.
  write_bytes(dir / "chats.json", doc + std::string((64u << 20) + 1, ' '));
  Chats long_history = load_chats_from(dir.path());
  EXPECT_EQ(long_history.version, 7u);
  ASSERT_EQ(long_history.chats.size(), 1u);
  EXPECT_EQ(long_history.chats[0].id, "long");
}

TEST(ChatsFile, MissingKeysTakeTheirDefaults) {
  TempFolder dir;
  // A null error must read the same as a missing one. The unknown key may even appear twice,
  // whereas a known key given twice counts as damage in the damaged files test below.
  write_bytes(dir / "chats.json",
              R"({"chats": [{"requests": [{"id": "r", "error": null, "takes": [{"clip_id": "c"}]},)"
              R"( {"id": "s", "unknown": 1, "unknown": 2}]}], "extra": true})");
  Chats read = load_chats_from(dir.path());
  EXPECT_EQ(read.version, 0u);
  ASSERT_EQ(read.chats.size(), 1u);
  ASSERT_EQ(read.chats[0].requests.size(), 2u);
  const Request& r = read.chats[0].requests[0];
  EXPECT_FALSE(r.error.has_value());
  EXPECT_FALSE(read.chats[0].requests[1].error.has_value());
  ASSERT_EQ(r.takes.size(), 1u);
  // Comparing with a fresh Take would still pass if a default changed, so the lines after it also
  // state the values, such as number 1 and batch 0.
  Take expected;
  expected.clip_id = "c";
  EXPECT_EQ(r.takes[0], expected);
  EXPECT_EQ(r.takes[0].number, 1u);
  EXPECT_EQ(r.takes[0].batch, 0u);
  EXPECT_EQ(r.takes[0].status, TakeStatus{TakeStatus::Pending});
  EXPECT_TRUE(r.takes[0].peaks.empty());

  // Both forms of "no error" are written back as null.
  write_chats_file_to(dir.path(), job_of(read.chats));
  std::string bytes = read_bytes(dir / "chats.json").value_or("");
  // The pair must occur twice, once for the request that had null and once for the one without the
  // key, so the second search starts one character past the first hit.
  size_t first = bytes.find(R"("error":null,"error_action":null)");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(bytes.find(R"("error":null,"error_action":null)", first + 1), std::string::npos);
}

// Only Failed carries a text, so it is stored as an object with that one key, while the other four
// states are plain strings.
TEST(ChatsFile, FailedStatusIsAnObjectWithItsText) {
  TempFolder dir;
  write_bytes(
      dir / "chats.json",
      R"({"chats":[{"requests":[{"takes":[{"status":{"Failed":"Couldn’t download"}},)"
      R"({"status":"Ready"},{"status":"Adding"},{"status":"Added"},{"status":"Pending"}]}]}]})");
  Chats read = load_chats_from(dir.path());
  ASSERT_EQ(read.chats.size(), 1u);
  const auto& takes = read.chats[0].requests.at(0).takes;
  ASSERT_EQ(takes.size(), 5u);
  EXPECT_EQ(takes[0].status, TakeStatus::failed("Couldn’t download"));
  EXPECT_EQ(takes[1].status.kind, TakeStatus::Ready);
  EXPECT_EQ(takes[2].status.kind, TakeStatus::Adding);
  EXPECT_EQ(takes[3].status.kind, TakeStatus::Added);
  EXPECT_EQ(takes[4].status.kind, TakeStatus::Pending);
}

// One bad value deep inside a take or request gives up the whole history rather than just that
// entry.
TEST(ChatsFile, DamagedFilesGiveAnEmptyHistoryAndWriteNothing) {
  const std::string take_ok = R"({"clip_id":"c","status":"Ready"})";
  // Both helpers wrap a fragment in an otherwise readable document. with_request already supplies
  // `id`, so a fragment that repeats it would add a second kind of damage, a known key given
  // twice.
  auto with_take = [](const std::string& take) {
    return R"({"version":1,"chats":[{"id":"x","requests":[{"id":"r","takes":[)" + take + "]}]}]}";
  };
  auto with_request = [](const std::string& fields) {
    return R"({"version":1,"chats":[{"id":"x","requests":[{"id":"r",)" + fields + "}]}]}";
  };
  // Several numbers sit just past a limit: 4294967296 is 2^32, one more than 32 unsigned bits
  // hold, 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds, and 1e39
  // exceeds the largest float. An integer field also refuses 2.0, although its value is whole.
  const std::vector<DamagedFile> cases = {
      {"unknown status name", with_take(R"({"status":"Done"})")},
      {"status name in other case", with_take(R"({"status":"ready"})")},
      {"Failed as a plain string", with_take(R"({"status":"Failed"})")},
      {"Failed without text", with_take(R"({"status":{"Failed":null}})")},
      {"Failed object with a second key", with_take(R"({"status":{"Failed":"x","Other":"y"}})")},
      {"other state in object form", with_take(R"({"status":{"Ready":"x"}})")},
      {"error_action of three strings", with_request(R"("error_action":["a","b","c"])")},
      {"error_action of one string", with_request(R"("error_action":["a"])")},
      {"error_action holding a number", with_request(R"("error_action":["a",1])")},
      {"error a number", with_request(R"("error":5)")},
      {"negative take number", with_take(R"({"number":-1})")},
      {"fractional batch", with_take(R"({"batch":0.5})")},
      {"take number 2.0", with_take(R"({"number":2.0})")},
      {"take number beyond 32 bits", with_take(R"({"number":4294967296})")},
      {"version negative", R"({"version":-1,"chats":[]})"},
      {"null for a text", with_take(R"({"clip_id":null})")},
      {"null for a float", with_request(R"("tempo":null)")},
      {"null for a list", with_take(R"({"peaks":null})")},
      {"string in the wave", with_take(R"({"wave":[0.5,"1"]})")},
      {"gain beyond float range", with_take(R"({"gain_db":1e39})")},
      {"created_at beyond 64 bits", with_request(R"("created_at":9223372036854775808)")},
      {"done as a number", with_request(R"("done":1)")},
      {"known key twice in a take", with_take(R"({"clip_id":"a","clip_id":"b"})")},
      {"known key twice in a request", with_request(R"("done":true,"done":true)")},
      {"chats twice", R"({"chats":[],"chats":[]})"},
      {"text after the object", with_take(take_ok) + "x"},
      {"empty file", ""},
      {"invalid JSON", R"({"chats":[)"},
      {"chats not a list", R"({"chats":{}})"},
  };
  expect_damaged_files_fall_back("chats.json", cases, load_chats_from, Chats{});
  // The cases differ from a readable file only in the damage.
  TempFolder dir;
  write_bytes(dir / "chats.json", with_take(take_ok));
  EXPECT_EQ(load_chats_from(dir.path()).chats.size(), 1u);
}

// JSON has no form for NaN or infinity, and the loader refuses null for a number, so writing null
// would cost the user the whole history. Zero loses only the one value.
TEST(ChatsFile, NonFiniteNumbersAreWrittenAsZeroAndTheHistorySurvives) {
  TempFolder dir;
  Chats history = golden_history();
  Request& r = history.chats[0].requests[1];
  r.start_beats = std::numeric_limits<double>::quiet_NaN();
  r.tempo = std::numeric_limits<double>::infinity();
  r.takes[0].gain_db = std::numeric_limits<float>::quiet_NaN();
  r.takes[0].wav_gain_db = -std::numeric_limits<float>::infinity();
  // A bad sample is replaced in place, not removed: the list keeps its length and the finite 0.5
  // keeps its position.
  r.takes[0].peaks = {0.5f, std::numeric_limits<float>::quiet_NaN()};
  r.takes[0].wave = {std::numeric_limits<float>::infinity(), 0.25f};
  write_chats_file_to(dir.path(), job_of(history.chats));

  Chats read = load_chats_from(dir.path());
  ASSERT_EQ(read.chats.size(), 2u) << "the history reads back whole";
  const Request& back = read.chats[0].requests[1];
  EXPECT_EQ(back.start_beats, 0.0);
  EXPECT_EQ(back.tempo, 0.0);
  EXPECT_EQ(back.takes[0].gain_db, 0.0f);
  EXPECT_EQ(back.takes[0].wav_gain_db, 0.0f);
  EXPECT_EQ(back.takes[0].peaks, (std::vector<float>{0.5f, 0.0f}));
  EXPECT_EQ(back.takes[0].wave, (std::vector<float>{0.0f, 0.25f}));
  // The request next to the changed one must be untouched.
  EXPECT_EQ(read.chats[0].requests[0], history.chats[0].requests[0]);
}

// A history whose only chat carries the given title, to tell snapshots apart.
std::vector<Chat> snapshot(const std::string& title) {
  Chat c;
  c.title = title;
  return {c};
}

// The numbers are drawn in the order first, second, third, but the writes run third, second,
// first. The third is written; the other two then find that a newer save was asked for and leave
// the file alone.
TEST(ChatsSaveOrder, ThreeSavesFinishingInReverseLeaveTheThird) {
  TempFolder dir;
  ChatsSaveJob first = job_of(snapshot("first"));
  ChatsSaveJob second = job_of(snapshot("second"));
  ChatsSaveJob third = job_of(snapshot("third"));
  ASSERT_LT(first.seq, second.seq);
  ASSERT_LT(second.seq, third.seq);

  RecordingSpawner spawner(RecordingSpawner::Mode::Keep);
  for (ChatsSaveJob* job : {&third, &second, &first}) {
    // The kept bodies hold a reference to `dir` and pointers to the local jobs, so they have to
    // run before this test returns.
    ASSERT_TRUE(
        spawner.spawn("", [&dir, job] { write_chats_file_to(dir.path(), std::move(*job)); }));
  }
  EXPECT_EQ(spawner.run_kept(), 3u);  // the third job's thread runs first, the first job's last
  Chats on_disk = load_chats_from(dir.path());
  ASSERT_EQ(on_disk.chats.size(), 1u);
  EXPECT_EQ(on_disk.chats[0].title, "third");
}

// What counts is which save was asked for last, not what is on disk: the older job finds no file
// at all and still writes nothing.
TEST(ChatsSaveOrder, AnOvertakenJobWritesNothingEvenWhenItRunsFirst) {
  TempFolder dir;
  ChatsSaveJob older = job_of(snapshot("older"));
  ChatsSaveJob newer = job_of(snapshot("newer"));
  write_chats_file_to(dir.path(), std::move(older));
  EXPECT_FALSE(std::filesystem::exists(dir / "chats.json")) << "a newer save was already asked for";
  write_chats_file_to(dir.path(), std::move(newer));
  EXPECT_EQ(load_chats_from(dir.path()).chats.at(0).title, "newer");
}

TEST(ChatsSaveOrder, TenConcurrentWritersLeaveTheTenthSnapshot) {
  TempFolder dir;
  std::vector<ChatsSaveJob> jobs;
  for (int i = 1; i <= 10; ++i) jobs.push_back(job_of(snapshot("save " + std::to_string(i))));
  // Releases the writers together so that they really compete. The count must equal the number of
  // threads started; with fewer threads none would get past the barrier and the joins would hang.
  std::barrier start(10);
  std::vector<std::thread> threads;
  // Started newest first so the older ones tend to run late.
  for (size_t i = jobs.size(); i-- > 0;) {
    // `i` is captured by value, so each thread moves from its own element and the vector needs no
    // lock.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      write_chats_file_to(dir.path(), std::move(jobs[i]));
    });
  }
  // The threads use `start`, `jobs` and `dir` by reference, so they must end before the file is
  // read and before those locals go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(load_chats_from(dir.path()).chats.at(0).title, "save 10");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"chats.json"});
}

// ---- queries --------------------------------------------------------------------------------

TEST(FindTakeFile, FirstRequestWithTheIdDecides) {
  std::vector<Chat> chats = golden_history().chats;
  auto found = find_take_file(chats, std::string(32, 'b'), "clip-2");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->label, "Backing Vocals — soft · Take 1");
  EXPECT_EQ(found->instrument, "Backing_Vocals");
  EXPECT_EQ(found->tempo, 92.5);
  EXPECT_EQ(found->wav_path, "/Users/ana/Songs/Audio/a.wav");

  // A take without a file is still found, with an empty wav_path. No result at all means that the
  // request or the clip is unknown.
  auto no_file = find_take_file(chats, std::string(32, 'c'), "clip-5");
  ASSERT_TRUE(no_file.has_value());
  EXPECT_EQ(no_file->label, "Bass · Take 2");
  EXPECT_EQ(no_file->wav_path, "");

  // A second chat repeats request id b with a clip only it has: the first request decides.
  Chat other;
  Request twin = make_request(std::string(32, 'b'), "Keys", "", 0, 4, 100, 0);
  twin.takes = {make_take("only-in-second", 1, 0, "x", {TakeStatus::Ready})};
  other.requests = {twin};
  chats.push_back(other);
  // The search stops at the first request with the id even though that one lacks the clip; it does
  // not go on to the twin.
  EXPECT_FALSE(find_take_file(chats, std::string(32, 'b'), "only-in-second").has_value());
  EXPECT_FALSE(find_take_file(chats, "no-such-request", "clip-2").has_value());
  EXPECT_FALSE(find_take_file(chats, std::string(32, 'B'), "clip-2").has_value());
}

TEST(RequestsForProject, MatchesPathAndOwnerByteForByte) {
  Chats history = golden_history();
  Chat second_song;
  second_song.project_path = "/Users/ana/Songs/Song.cpr";
  second_song.owner_key = "oauth:user-1";
  second_song.requests = {make_request("later", "Keys", "", 0, 4, 100, 0)};
  history.chats.push_back(second_song);

  auto ids = [&](std::string_view path, std::string_view owner) {
    std::vector<std::string> out;
    for (const Request* r : requests_for_project(history.chats, path, owner)) out.push_back(r->id);
    return out;
  };
  // Two chats share this project and owner, and both contribute: chats in their stored order, and
  // requests in order within each.
  EXPECT_EQ(ids("/Users/ana/Songs/Song.cpr", "oauth:user-1"),
            (std::vector<std::string>{std::string(32, 'a'), std::string(32, 'b'),
                                      std::string(32, 'c'), "later"}));
  EXPECT_TRUE(ids("/Users/ana/Songs/Song.cpr/", "oauth:user-1").empty()) << "trailing slash";
  EXPECT_TRUE(ids("/users/ana/songs/song.cpr", "oauth:user-1").empty()) << "letter case";
  EXPECT_TRUE(ids("/Users/ana/Songs/Song.cpr", "oauth:user-2").empty()) << "other user";
  EXPECT_TRUE(ids("/Users/ana/Songs/Other.cpr", "").empty()) << "a matching chat without runs";
}

}  // namespace
}  // namespace quenlo
