// The demo session: its synthetic waveforms, the picture each scenario word gives, and that it
// lives only in memory (no record file written, the stored sign-in left alone, no call of the
// service with the demo's token).
#include "engine/demo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "api/session_store.h"
#include "engine/background.h"
#include "engine/engine_start.h"
#include "engine/status.h"
#include "engine_fixture.h"
#include "map_env.h"

namespace quenlo {
namespace {
using namespace test;
using namespace std::chrono_literals;

// The wave is one flat list of pairs, the peak first and the level after it: pair 3 has its peak
// at index 6 and its level at index 7. The index is not checked, so `pair` must stay below half
// the wave's size.
float peak_at(const Take& take, size_t pair) {
  return take.wave[2 * pair];
}
float rms_at(const Take& take, size_t pair) {
  return take.wave[2 * pair + 1];
}

// Reads DEMO_WAVE_PAIRS pairs whatever the wave holds, so a caller must know the wave is full
// before calling. Levels are left out; only the even indices count.
float largest_peak(const Take& take) {
  float most = 0.0f;
  for (size_t j = 0; j < DEMO_WAVE_PAIRS; ++j) most = std::max(most, peak_at(take, j));
  return most;
}

// One row per demo take, shared by the tests of the seeds, the maxima and the differences. The
// clip and number go into build_demo_take as they stand, and `largest` is compared within 0.002.
struct DemoTakeRow {
  const char* clip;
  uint32_t number;
  DemoShape shape;
  uint32_t seed;
  float largest;  // about
};

// The two takes of a shape have different seeds but the same largest peak. For both shapes the
// step from take 1 to take 2 is 2654435769 modulo 2^32: 4055616968 + 2654435769 wraps round to
// 2415085441.
const DemoTakeRow kDemoTakes[] = {
    {"demo-drums-1", 1, DemoShape::Drum, 4055616968u, 0.979f},
    {"demo-drums-2", 2, DemoShape::Drum, 2415085441u, 0.979f},
    {"demo-bass-1", 1, DemoShape::Bass, 4203543597u, 0.888f},
    {"demo-bass-2", 2, DemoShape::Bass, 2563012070u, 0.888f},
};

// Seeds are integers and are compared exactly, so a change in how number and shape are mixed shows
// here plainly, while the wave tests below allow for rounding.
TEST(DemoWave, SeedsOfTheFourTakes) {
  for (const DemoTakeRow& row : kDemoTakes)
    EXPECT_EQ(demo_wave_seed(row.number, row.shape), row.seed) << row.clip;
}

TEST(DemoWave, FirstPairsAreTheKnownOnes) {
  Take drums = build_demo_take("demo-drums-1", 1, DemoShape::Drum, TakeStatus::Ready);
  // The drum envelope is 0.98 at the start, so the peak lies within the random scale of it.
  EXPECT_GE(peak_at(drums, 0), 0.85f * 0.98f);
  // The two bounds are 0.85 * 0.98 = 0.833 and 0.98, so they hold for any random scale from 0.85
  // to 1. The next check pins the value that this seed gives, 0.855, which is a scale of about
  // 0.87.
  EXPECT_LE(peak_at(drums, 0), 0.98f);
  EXPECT_NEAR(peak_at(drums, 0), 0.855f, 0.001f);
  EXPECT_NEAR(rms_at(drums, 0), 0.385f, 0.001f);
  // The level is a fixed share of the peak in the same pair, 0.45 for drums and 0.6 for bass:
  // 0.855 * 0.45 is about 0.385, and 0.404 * 0.6 is about 0.242. This check is nearly exact, so it
  // catches a changed share that the 0.001 tolerance would let through.
  EXPECT_FLOAT_EQ(rms_at(drums, 0), peak_at(drums, 0) * 0.45f);

  Take bass = build_demo_take("demo-bass-1", 1, DemoShape::Bass, TakeStatus::Ready);
  EXPECT_NEAR(peak_at(bass, 0), 0.404f, 0.001f);
  EXPECT_NEAR(rms_at(bass, 0), 0.242f, 0.001f);
  EXPECT_FLOAT_EQ(rms_at(bass, 0), peak_at(bass, 0) * 0.6f);
}

TEST(DemoWave, EveryValueLiesBelowOneAndTheMaximaAreTheKnownOnes) {
  for (const DemoTakeRow& row : kDemoTakes) {
    Take take = build_demo_take(row.clip, row.number, row.shape, TakeStatus::Ready);
    // Ends the test on a wrong size, because largest_peak indexes the wave without a check. The
    // 960 values are 480 pairs.
    ASSERT_EQ(take.wave.size(), 960u) << row.clip;
    // Both bounds are strict and cover peaks and levels alike: a silent pair of zeros would fail
    // as much as a value at full scale.
    for (float v : take.wave) {
      EXPECT_GT(v, 0.0f) << row.clip;
      EXPECT_LT(v, 1.0f) << row.clip;
    }
    EXPECT_NEAR(largest_peak(take), row.largest, 0.002f) << row.clip;
  }
}

TEST(DemoWave, SameArgumentsSameWaveAndTheFourTakesDiffer) {
  std::vector<std::vector<float>> waves;
  for (const DemoTakeRow& row : kDemoTakes) {
    Take a = build_demo_take(row.clip, row.number, row.shape, TakeStatus::Ready);
    // Only the status differs from the first take, so equal waves also show that the status has no
    // part in the waveform.
    Take b = build_demo_take(row.clip, row.number, row.shape, TakeStatus::Added);
    EXPECT_EQ(a.wave, b.wave) << row.clip;
    waves.push_back(a.wave);
  }
  // Compares each pair of takes once, six comparisons for the four takes, so takes of the same
  // shape must differ too.
  for (size_t i = 0; i < waves.size(); ++i)
    for (size_t k = i + 1; k < waves.size(); ++k) EXPECT_NE(waves[i], waves[k]) << i << " " << k;
}

TEST(DemoTake, RecordFieldsAreTheFixedOnes) {
  Take take = build_demo_take("demo-bass-2", 2, DemoShape::Bass, TakeStatus::Ready);
  EXPECT_EQ(take.clip_id, "demo-bass-2");
  EXPECT_EQ(take.number, 2u);
  EXPECT_EQ(take.batch, 0u);
  EXPECT_EQ(take.status, TakeStatus::Ready);
  // These fields belong to a take that has not been placed into a project; the \"files\" and
  // \"listen\" scenarios are the ones that fill in the paths.
  EXPECT_TRUE(take.name.empty() && take.wav_path.empty() && take.midi_path.empty());
  EXPECT_TRUE(take.peaks.empty());
  EXPECT_EQ(take.gain_db, 0.0f);
  EXPECT_EQ(take.wav_gain_db, 0.0f);

  // The request is built around the take made above and a creation time of 1234, which must come
  // back unchanged. Beats and tempo are not arguments: every demo request spans beats 0 to 32 at
  // 96, the same length and tempo as the demo's linked project.
  Request r = build_demo_request("demo-r2", "Bass", "warm funky bass", {take}, 1234);
  EXPECT_EQ(r.id, "demo-r2");
  EXPECT_EQ(r.instrument, "Bass");
  EXPECT_EQ(r.styles, "warm funky bass");
  EXPECT_TRUE(r.lyrics.empty() && r.origin.empty() && r.stage.empty());
  EXPECT_EQ(r.start_beats, 0.0);
  EXPECT_EQ(r.end_beats, 32.0);
  EXPECT_EQ(r.tempo, 96.0);
  EXPECT_EQ(r.created_at, 1234);
  // A demo request is finished from the beginning. A test that needs a running one has to clear
  // this flag itself.
  EXPECT_TRUE(r.done);
  EXPECT_FALSE(r.error || r.error_action);
  EXPECT_EQ(r.takes, std::vector<Take>{take});
}

// A demo engine in a fresh data folder, on a fake clock.
struct DemoWorld : EngineWorld {
  // The wall clock is set before any engine is built, so the creation times in the demo's history
  // can be compared as exact numbers.
  DemoWorld() { clock.set_wall(WallTime(std::chrono::milliseconds(1'800'000'000'000))); }
  // Repeats the constructor's value and does not read the clock, so it stays the start time even
  // after a test has moved the clock on. The two numbers must be changed together.
  int64_t now_ms() const { return 1'800'000'000'000; }
  // Only names the folder. It does not exist until the demo is built or a test lays something
  // there.
  std::filesystem::path project() const { return data() / "Demo Song"; }
};

// One flag stands for several checks: `signed_in` also decides the credits and the studio access,
// and `prepared` decides both the link and the two requests. The worlds for these rows start
// without a stored session, so `signed_in` is false for \"signin\" here.
struct ScenarioRow {
  std::string word;
  bool signed_in;
  bool terms_accepted;
  bool prepared;
  bool stopped;
  // Looked at only when `prepared` is true. In the rows without requests there is no take to
  // compare, and the Ready there has no effect.
  TakeStatus::Kind bass_one;
  size_t downloads;
  bool status;
};

// Words are matched with their case: \"SIGNIN\" gives the full demo while \"signin\" gives the
// signed-out one. \"files\" and \"listen\" place the same take and differ here only in the status
// line.
const ScenarioRow kScenarios[] = {
    // The full demo, for any word that is not one of the scenarios.
    {"", true, true, true, false, TakeStatus::Ready, 0, false},
    {"full", true, true, true, false, TakeStatus::Ready, 0, false},
    {"SIGNIN", true, true, true, false, TakeStatus::Ready, 0, false},
    {"controls", true, true, true, false, TakeStatus::Ready, 0, false},
    {"signin", false, true, false, false, TakeStatus::Ready, 0, false},
    {"terms", true, false, false, false, TakeStatus::Ready, 0, false},
    {"prepare", true, true, false, false, TakeStatus::Ready, 0, false},
    {"prepare-stopped", true, true, false, true, TakeStatus::Ready, 0, false},
    {"busy", true, true, true, false, TakeStatus::Adding, 2, false},
    {"files", true, true, true, false, TakeStatus::Added, 0, true},
    {"listen", true, true, true, false, TakeStatus::Added, 0, false},
};

// Searches by clip id alone, across all chats and requests, and gives null when there is none. The
// pointer leads into the engine's own lists, so it holds only while the engine lives and those
// lists are unchanged.
const Take* demo_take(const Engine& engine, const std::string& clip) {
  for (const Chat& chat : engine.chats.chats)
    for (const Request& r : chat.requests)
      for (const Take& t : r.takes)
        if (t.clip_id == clip) return &t;
  return nullptr;
}

TEST(DemoEngine, EachScenarioWordChangesItsPart) {
  for (const ScenarioRow& row : kScenarios) {
    DemoWorld world;
    Engine engine = build_demo_engine(world.deps, row.word);
    const std::string& w = row.word;
    EXPECT_TRUE(engine.demo) << w;
    std::optional<Session> session = session_snapshot(engine);
    EXPECT_EQ(session.has_value(), row.signed_in) << w;
    // Credits and studio access are unknown, not zero or false, while nobody is signed in.
    EXPECT_EQ(engine.credits, row.signed_in ? std::optional<int64_t>(2480) : std::nullopt) << w;
    EXPECT_EQ(engine.has_studio_access, row.signed_in ? std::optional<bool>(true) : std::nullopt)
        << w;
    EXPECT_EQ(engine.settings.accepted_upload_terms, row.terms_accepted) << w;
    EXPECT_EQ(engine.settings.last_instrument, "Bass") << w;
    EXPECT_EQ(engine.links.size(), row.prepared ? 1u : 0u) << w;
    EXPECT_EQ(engine.auto_prepare_stop,
              row.stopped ? std::optional<std::string>("Prepare was cancelled.") : std::nullopt)
        << w;
    // The chat is there in every scenario, also before the project is prepared; it just has no
    // requests then. The test must stop here if it is missing, since the next line indexes it.
    ASSERT_EQ(engine.chats.chats.size(), 1u) << w;
    EXPECT_EQ(engine.chats.chats[0].requests.size(), row.prepared ? 2u : 0u) << w;
    EXPECT_EQ(engine.downloads_in_flight.size(), row.downloads) << w;
    EXPECT_EQ(engine.status.has_value(), row.status) << w;
    // The same count for every word, one above the 2 that a normal start reaches in the engine
    // start tests.
    EXPECT_EQ(engine.change_count, 3u) << w;
    if (!row.prepared) continue;
    const Take* bass = demo_take(engine, "demo-bass-1");
    ASSERT_NE(bass, nullptr) << w;
    EXPECT_EQ(bass->status.kind, row.bass_one) << w;
    // The other three takes stay Ready in each prepared scenario. That includes \"busy\", where
    // demo-bass-2 has two downloads in flight: a download does not change the take's status.
    for (const char* other : {"demo-drums-1", "demo-drums-2", "demo-bass-2"})
      EXPECT_EQ(demo_take(engine, other)->status, TakeStatus::Ready) << w << " " << other;
  }
}

TEST(DemoEngine, TheFullDemoIsTheFixedPicture) {
  DemoWorld world;
  Engine engine = build_demo_engine(world.deps, "anything");
  const std::string file = (world.project() / "Demo Song.cpr").string();

  EXPECT_EQ(session_snapshot(engine), demo_session());
  EXPECT_EQ(demo_session().access_token, "qzvx");
  // This is 2^62 - 1, half of the largest int64_t: far past the fake clock's time, and with room
  // to add a margin to it without overflow.
  EXPECT_EQ(demo_session().expires_at, 4611686018427387903);
  EXPECT_EQ(engine.project_path, file);
  EXPECT_EQ(engine.window_title, "Cubase Pro Project - Demo Song");
  EXPECT_EQ(engine.recent_projects, (std::vector<RecentProject>{{"Demo Song.cpr", file}}));

  ASSERT_EQ(engine.links.size(), 1u);
  // The comparison below is of the whole record, so the fields not set here are expected to have
  // their defaults.
  LinkedProject expected_link;
  expected_link.cpr_path = file;
  expected_link.owner_key = "oauth:demo";
  expected_link.studio_project_id = "demo";
  expected_link.tempo = 96.0;
  expected_link.ts_num = 4;
  expected_link.ts_den = 4;
  expected_link.length_beats = 32.0;
  EXPECT_EQ(engine.links[0], expected_link);

  const Chat& chat = engine.chats.chats.at(0);
  EXPECT_EQ(chat.id, "demo");
  EXPECT_EQ(chat.title, "Demo");
  EXPECT_EQ(chat.project_path, file);
  EXPECT_EQ(chat.project_name, "Demo Song");
  EXPECT_EQ(chat.owner_key, "oauth:demo");
  EXPECT_EQ(chat.updated_at, world.now_ms());
  ASSERT_EQ(chat.requests.size(), 2u);
  const Request& drums = chat.requests[0];
  const Request& bass = chat.requests[1];
  EXPECT_EQ(drums.id, "demo-r1");
  EXPECT_EQ(drums.instrument, "Drums");
  EXPECT_EQ(drums.styles, "tight pop drums");
  // Times are in milliseconds: 600'000 is ten minutes before the start and 120'000 is two minutes,
  // so the older request comes first in the chat.
  EXPECT_EQ(drums.created_at, world.now_ms() - 600'000);
  EXPECT_EQ(bass.id, "demo-r2");
  EXPECT_EQ(bass.styles, "warm funky bass");
  EXPECT_EQ(bass.created_at, world.now_ms() - 120'000);
  // Whole takes are compared, waveforms included. That works because build_demo_take gives the
  // same wave for the same arguments, so the expected takes can simply be built again.
  EXPECT_EQ(
      drums.takes,
      (std::vector<Take>{build_demo_take("demo-drums-1", 1, DemoShape::Drum, TakeStatus::Ready),
                         build_demo_take("demo-drums-2", 2, DemoShape::Drum, TakeStatus::Ready)}));
  EXPECT_EQ(
      bass.takes,
      (std::vector<Take>{build_demo_take("demo-bass-1", 1, DemoShape::Bass, TakeStatus::Ready),
                         build_demo_take("demo-bass-2", 2, DemoShape::Bass, TakeStatus::Ready)}));

  EXPECT_TRUE(std::filesystem::is_directory(world.project() / "Audio"));
  EXPECT_TRUE(std::filesystem::is_directory(world.project() / "MIDI"));
  // A missing file reads as zero bytes here, so it fails the check just as a file of another
  // length does.
  EXPECT_EQ(read_bytes(file).value_or("").size(), 4u);
  // Nothing was placed into the project.
  EXPECT_EQ(folder_names(world.project() / "Audio"), std::vector<std::string>{});
}

TEST(DemoEngine, BusyShowsTheAddAndTheTwoDownloads) {
  DemoWorld world;
  Engine engine = build_demo_engine(world.deps, "busy");
  EXPECT_EQ(find_take(engine, "demo-r2", "demo-bass-1")->status, TakeStatus::Adding);
  // A download is known by request, clip and kind, so the MIDI and the WAV of one take are two
  // entries. They belong to demo-bass-2, while the take being added is demo-bass-1.
  EXPECT_EQ(engine.downloads_in_flight, (std::set<DownloadKey>{{"demo-r2", "demo-bass-2", "midi"},
                                                               {"demo-r2", "demo-bass-2", "wav"}}));
}

TEST(DemoEngine, FilesAndListenPlaceTheFirstBassTakeIntoTheProject) {
  for (const char* word : {"files", "listen"}) {
    DemoWorld world;
    Engine engine = build_demo_engine(world.deps, word);
    const Take* take = find_take(engine, "demo-r2", "demo-bass-1");
    // The file name is put together from the request's instrument, its styles and the take's
    // number: \"Bass\", \"warm funky bass\" and 1. The WAV and the MIDI file share it and differ
    // in folder and extension.
    auto wav = world.project() / "Audio" / "Bass - warm funky bass - Take 1.wav";
    auto mid = world.project() / "MIDI" / "Bass - warm funky bass - Take 1.mid";
    EXPECT_EQ(take->status, TakeStatus::Added) << word;
    EXPECT_EQ(take->wav_path, wav.string()) << word;
    EXPECT_EQ(take->midi_path, mid.string()) << word;
    EXPECT_EQ(read_bytes(wav).value_or("").size(), 4u) << word;
    EXPECT_EQ(read_bytes(mid).value_or("").size(), 4u) << word;
  }
}

TEST(DemoEngine, FilesStatusStaysUpForAnHour) {
  DemoWorld world;
  Engine engine = build_demo_engine(world.deps, "files");
  ASSERT_TRUE(engine.status);
  EXPECT_EQ(engine.status->text,
            "Lyvo\u2019s MIDI is in the project\u2019s MIDI folder \u2014 drag \u2261 MIDI onto a "
            "track.");
  // Exactly at one hour and eight seconds the status still stands; a single nanosecond later it
  // goes. The pair of checks pins the last moment as belonging to the visible time.
  world.clock.advance(1h + 8s);
  expire_status(engine);
  EXPECT_TRUE(engine.status);
  world.clock.advance(1ns);
  expire_status(engine);
  EXPECT_FALSE(engine.status);
}

TEST(DemoEngine, WithoutTheTakeFilesFolderTheTakeIsAddedAllTheSame) {
  DemoWorld world;
  // A file where the project folder should be: nothing can be created in it.
  write_bytes(world.data() / "Demo Song", "not a folder");
  // Building the demo must come through although it can write nothing. The take then has the path
  // where its file would have been, so a set wav_path does not prove that a file is there.
  Engine engine = build_demo_engine(world.deps, "listen");
  const Take* take = find_take(engine, "demo-r2", "demo-bass-1");
  EXPECT_EQ(take->status, TakeStatus::Added);
  EXPECT_FALSE(take->wav_path.empty());
  EXPECT_FALSE(std::filesystem::exists(take->wav_path));
}

// The demo's folders may hold what a person put there: the demo makes only new files of its own
// and never writes through a link, which could lead to a folder outside the data folder.
TEST(DemoEngine, KeepsWhatStandsInItsFoldersAndWritesThroughNoLink) {
  namespace fs = std::filesystem;
  // The three paths are relative, so that a row can join them to the project folder or to the
  // folder outside.
  const fs::path cpr = "Demo Song.cpr";
  const fs::path wav = fs::path("Audio") / "Bass - warm funky bass - Take 1.wav";
  const fs::path mid = fs::path("MIDI") / "Bass - warm funky bass - Take 1.mid";
  // Creates the parent folders first, since a row may lay a file into a folder that is not there
  // yet. \"mine\" is as long as the \"DEMO\" the engine writes, so only a comparison of the bytes,
  // not of the size, tells them apart.
  auto mine = [](const fs::path& p) {
    fs::create_directories(p.parent_path());
    write_bytes(p, "mine");
  };
  // After the start: the bytes read at a path under the demo's project folder (P) or under a
  // folder outside the data folder (O); none where nothing may be.
  struct Expect {
    bool outside;
    fs::path path;
    std::optional<std::string> bytes;
  };
  struct Row {
    std::string name;
    // Runs before the engine is built. The outside folder exists by then but the project folder
    // does not, so a row that puts something into the project folder creates it first.
    std::function<void(const fs::path& project, const fs::path& outside)> lay;
    std::vector<Expect> after;
  };
  const std::vector<Row> rows = {
      {"the files already there",
       [&](const fs::path& p, const fs::path&) {
         for (const fs::path& f : {cpr, wav, mid}) mine(p / f);
       },
       {{false, cpr, "mine"}, {false, wav, "mine"}, {false, mid, "mine"}}},
      {"the project folder a link",
       [&](const fs::path& p, const fs::path& o) {
         // With the whole project folder a link, nothing may be written: the file outside keeps
         // its bytes, and neither the WAV nor a MIDI folder appears beside it.
         mine(o / cpr);
         fs::create_directory_symlink(o, p);
       },
       {{true, cpr, "mine"}, {true, wav, std::nullopt}, {true, "MIDI", std::nullopt}}},
      {"the Audio folder a link",
       [&](const fs::path& p, const fs::path& o) {
         // The Audio link leads straight to the outside folder, so the file to protect lies there
         // without an Audio part in its path. The demo would reach it under its usual name.
         mine(o / wav.filename());
         fs::create_directories(p);
         // Only what lies behind the link is left out. The project file and the MIDI file have
         // ordinary folders and are still written.
         fs::create_directory_symlink(o, p / "Audio");
       },
       {{true, wav.filename(), "mine"}, {false, cpr, "DEMO"}, {false, mid, "DEMO"}}},
      {"the project file a link",
       [&](const fs::path& p, const fs::path& o) {
         mine(o / cpr);
         fs::create_directories(p);
         fs::create_symlink(o / cpr, p / cpr);
       },
       {{true, cpr, "mine"}, {false, wav, "DEMO"}}},
      {"the project file a fifo",
       [&](const fs::path& p, const fs::path&) {
         fs::create_directories(p);
         // Opening a pipe normally waits for its other end, so a demo that opened this one in the
         // usual way would hang the test. The assertion returns from this lambda only; the rest of
         // the row still runs.
         ASSERT_EQ(::mkfifo((p / cpr).c_str(), 0600), 0);
       },
       {{false, wav, "DEMO"}, {false, mid, "DEMO"}}},
  };
  for (const Row& row : rows) {
    DemoWorld world;
    // A sibling of the data folder inside the same temporary folder, so it is outside for the
    // engine but still belongs to this test's world.
    const fs::path outside = world.tmp / "outside";
    fs::create_directories(outside);
    row.lay(world.project(), outside);
    Engine engine = build_demo_engine(world.deps, "files");
    EXPECT_EQ(find_take(engine, "demo-r2", "demo-bass-1")->status, TakeStatus::Added) << row.name;
    for (const Expect& e : row.after) {
      // Where no bytes are expected, symlink_status looks at the path itself without following a
      // final link, so even a link that leads nowhere counts as something present.
      fs::path at = (e.outside ? outside : world.project()) / e.path;
      if (e.bytes)
        EXPECT_EQ(read_bytes(at).value_or("(none)"), *e.bytes) << row.name << ": " << at;
      else
        EXPECT_FALSE(fs::exists(fs::symlink_status(at))) << row.name << ": " << at;
    }
  }
}

TEST(DemoEngine, WritesNoRecordFileAndLeavesTheStoredSignInAlone) {
  for (const ScenarioRow& row : kScenarios) {
    DemoWorld world;
    Session stored = session_for("ada");
    // Stored before the engine is built, so that start-up finds a real user's session. The file's
    // bytes are kept as well, because a rewrite could change them and still read back as the same
    // session.
    save_session(stored, api_context(world.deps));
    std::string stored_bytes = read_bytes(world.data() / ".session").value_or("");
    Engine engine = build_demo_engine(world.deps, row.word);
    for (const char* record : {"settings.json", "linked-projects.json", "chats.json"})
      EXPECT_FALSE(std::filesystem::exists(world.data() / record)) << row.word << " " << record;
    EXPECT_EQ(read_bytes(world.data() / ".session"), stored_bytes) << row.word;
    // With a stored session this word does not show a signed-out engine: it adds no session of its
    // own, so whoever is stored remains. In the scenario table the same word gives no session
    // because nobody was stored.
    if (row.word == "signin") {
      // The stored user stays signed in and their account is refreshed as usual.
      EXPECT_EQ(session_snapshot(engine), stored);
      EXPECT_EQ(world.threads_started(), 1u);
    } else {
      // No account refresh: it would read the demo's session and send its token to Lyvo.
      EXPECT_EQ(session_snapshot(engine), demo_session()) << row.word;
      EXPECT_EQ(world.threads_started(), 0u) << row.word;
    }
  }
}

TEST(DemoEngine, ItsOwnerKeyFollowsTheSessionItKeeps) {
  DemoWorld world;
  save_session(session_for("ada"), api_context(world.deps));
  Engine engine = build_demo_engine(world.deps, "signin");
  // The key is \"oauth:\" followed by the user id of the session in the engine, so here it is the
  // stored user's and not \"oauth:demo\".
  EXPECT_EQ(engine.chats.chats.at(0).owner_key, "oauth:ada");

  DemoWorld nobody;
  Engine signed_out = build_demo_engine(nobody.deps, "signin");
  EXPECT_EQ(signed_out.chats.chats.at(0).owner_key, "");
}

TEST(DemoEngine, ACreateEndsAtOnceWithoutCallingTheService) {
  DemoWorld world;
  Engine engine = build_demo_engine(world.deps, "");
  Request started = build_demo_request("r-new", "Keys", "", {}, world.now_ms());
  // build_demo_request gives finished requests, so `done` is cleared and a stage set to make this
  // one look like a run in progress.
  started.done = false;
  started.stage = "Thinking\u2026";
  // The list gets a copy. `started` does not change afterwards, which is why the result is looked
  // up again by id below.
  engine.chats.chats[0].requests.push_back(started);
  CancelFlag cancel = new_cancel_flag();
  // Entered under the request's id, as for a real run, so that the test can see the entry being
  // taken out at the end.
  engine.running_runs["r-new"] = cancel;
  CreateRunParams params;
  params.request_id = "r-new";
  params.studio_project_id = "demo";
  start_create_run(engine, params, cancel);
  EXPECT_EQ(world.threads_started(), 0u);  // no run thread

  // The outcome is checked only after a step, which is where the engine takes up waiting worker
  // events.
  engine_step(engine, std::nullopt);
  const Request* done = find_request(engine, "r-new");
  ASSERT_NE(done, nullptr);
  EXPECT_TRUE(done->done);
  EXPECT_EQ(done->error, std::optional<std::string>(DEMO_CREATE_REFUSAL));
  EXPECT_FALSE(engine.running_runs.contains("r-new"));
  // The finished run saves the history (a user action, allowed to write) and would refresh the
  // account: that refresh is skipped for the demo's session.
  EXPECT_EQ(world.spawner.names(), std::vector<std::string>{""});
}

TEST(DemoEngine, TheAccountOfTheDemoSessionIsNeverRefreshed) {
  EngineWorld world;
  // Built directly and not through build_demo_engine, so the refusal seen here comes from the
  // session alone.
  Engine engine(world.deps);
  replace_session(*engine.session, demo_session());
  start_account_refresh(engine);
  EXPECT_EQ(world.threads_started(), 0u);
  // Same engine, other session: the count going from 0 to 1 shows that the earlier refresh was
  // held back by the demo's session and not by something else in this world.
  replace_session(*engine.session, session_for("ada"));
  start_account_refresh(engine);
  EXPECT_EQ(world.threads_started(), 1u);
}

// The engine and the volume worker tell the demo's session by one and the same token, so an
// odr-use of it here links against the one definition the rest of the code sees.
TEST(DemoSession, IsKnownByOneTokenAsASessionAndInItsSlot) {
  static_assert(std::is_same_v<decltype(DEMO_ACCESS_TOKEN), const std::string_view>);
  const std::string_view& token = DEMO_ACCESS_TOKEN;
  EXPECT_EQ(token, "qzvx");
  EXPECT_EQ(demo_session().access_token, token);
  // is_demo_session takes a slot or a session. An empty slot is not the demo's, so callers need
  // not check for a session first.
  SessionSlot slot;
  EXPECT_FALSE(is_demo_session(slot));
  slot.session = demo_session();
  EXPECT_TRUE(is_demo_session(slot));
  EXPECT_TRUE(is_demo_session(*slot.session));
  slot.session = session_for("ada");
  EXPECT_FALSE(is_demo_session(slot));
  EXPECT_FALSE(is_demo_session(*slot.session));
}

TEST(DemoWord, NeedsValidUtf8AndTheDataFolderVariable) {
  MapEnv env;
  env.set(DEMO_VAR, "listen");
  // The demo variable alone is not enough: until the data folder variable is set as well there is
  // no word, and so no demo in a user's ordinary data folder.
  EXPECT_EQ(demo_word(env), std::nullopt);
  env.set(DATA_DIR_VAR, "");
  EXPECT_EQ(demo_word(env), std::optional<std::string>("listen"));
  env.set(DEMO_VAR, "");
  EXPECT_EQ(demo_word(env), std::optional<std::string>(""));
  // The byte 0xFF cannot occur in UTF-8, so the whole word is refused and not cut short. The
  // escape ends after FF because the s that follows is not a hex digit.
  env.set(DEMO_VAR, "li\xFFsten");
  EXPECT_EQ(demo_word(env), std::nullopt);
}

}  // namespace
}  // namespace quenlo
