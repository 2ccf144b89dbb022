// The Prepare run's small rules: the host tempo it trusts, the project's name, the arrangement
// length, the client information it sends and the staging folders it uses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/log.h"
#include "base/sha256.h"
#include "jobs/prepare_export.h"
#include "jobs/prepare_run.h"
#include "jobs/prepare_staging.h"
#include "test_files.h"
#include "test_seams.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;

// Checks the small helpers a Prepare run is built from by calling them directly, with no engine
// and no service. The tempo, name and length rules are plain tables of input and expected result.
// The client information test swaps in a stub tool runner and a temporary data folder, then
// changes the stub between calls. The two staging tests work on real folders: they call
// export_staging_root first, which leaves a true folder at the root, and then build a
// StagingFolder on it, whose own folder is gone once the object is destroyed.
TEST(PrepareParts, TheHostTempoIsUsedOnlyWhenFreshAndSensible) {
  constexpr int64_t now = 1'700'000'000'000;
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double tempo;
    int64_t ago_ms;
    std::optional<double> passed;
  };
  // The age limit is strict: 1999 ms passes and 2000 ms does not. A negative age is a write time
  // ahead of the clock and still counts as fresh. The tempo must be finite and above 1.0, so 1.0
  // itself is refused and 1.01 passes.
  const Case cases[] = {
      {96, 1500, 96},         {96, 2500, std::nullopt}, {96, 2000, std::nullopt},
      {96, 1999, 96},         {96, -60'000, 96},        {1.0, 0, std::nullopt},
      {1.01, 0, 1.01},        {0, 0, std::nullopt},     {-120, 0, std::nullopt},
      {nan, 0, std::nullopt}, {inf, 0, std::nullopt},
  };
  // For the row 60 s ahead the written time is larger than now. Subtracting the two as unsigned
  // numbers would wrap to a huge age and turn that row stale.
  for (const Case& c : cases)
    EXPECT_EQ(fresh_host_tempo({c.tempo, static_cast<uint64_t>(now - c.ago_ms)}, now), c.passed)
        << c.tempo << " written " << c.ago_ms << " ms ago";
  // Nothing ever written: the time is 0, far in the past.
  EXPECT_EQ(fresh_host_tempo({120, 0}, now), std::nullopt);
}

TEST(PrepareParts, TheProjectFilesStemNamesTheProject) {
  struct Case {
    const char* cpr_path;
    const char* name;
  };
  // Only the last extension is dropped, and a name that starts with its sole dot is kept whole.
  // Outer spaces survive, but a stem of nothing but spaces falls back to the second argument, as
  // do an empty path, a trailing slash and "..". A byte that is not UTF-8 becomes U+FFFD.
  const Case cases[] = {
      {"/Users/a/Song/Song.cpr", "Song"},
      {"/Users/a/Song/My.Song.cpr", "My.Song"},
      {"/Users/a/Song/NoExtension", "NoExtension"},
      {"/Users/a/Song/.hidden", ".hidden"},
      {"/Users/a/Song/ Padded .cpr", " Padded "},
      {"/Users/a/Song/   .cpr", "Mix 3"},
      {"/Users/a/Song/.cpr", ".cpr"},
      {"/Users/a/Song/", "Mix 3"},
      {"/Users/a/..", "Mix 3"},
      {"", "Mix 3"},
      {"/Users/a/S\xFFng.cpr", "S\uFFFDng"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(prepared_project_name(c.cpr_path, "Mix 3"), c.name) << c.cpr_path;
}

DawTrack track_of(std::initializer_list<std::pair<double, double>> spans) {
  DawTrack track;
  for (auto [start, length] : spans) {
    DawClip clip;
    clip.start_beats = start;
    clip.length_beats = length;
    track.clips.push_back(clip);
  }
  return track;
}

// The length is the largest start plus length over all tracks, never below 0: the clip at 16
// lasting 8 ends at 24, past the other track's 8, while a clip from -8 to -4 gives 0.
TEST(PrepareParts, TheArrangementEndsAtTheLatestClipEndOfAnyTrack) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(arrangement_length_beats({}), 0.0);
  EXPECT_EQ(arrangement_length_beats({track_of({})}), 0.0);
  EXPECT_EQ(arrangement_length_beats({track_of({{0, 4}, {4, 4}}), track_of({{16, 8}})}), 24.0);
  EXPECT_EQ(arrangement_length_beats({track_of({{-8, 4}})}), 0.0);
  // A NaN start or length makes the clip's end NaN, and such a clip is skipped. The two bad clips
  // come first, so a NaN that stuck in the running maximum would hide the 3 from the last clip.
  EXPECT_EQ(arrangement_length_beats({track_of({{nan, 4}, {2, nan}, {1, 2}})}), 3.0);
}

// Answers by program path alone and ignores the arguments; a path it does not know fails the way a
// missing program would.
class StubTools final : public ToolRunner {
 public:
  std::expected<ToolResult, std::string> run(const ToolRun& run) override {
    calls.push_back(run.path + " " + (run.args.empty() ? "" : run.args[0]));
    ToolResult r;
    r.exit_code = 0;
    if (run.path == "/usr/bin/sw_vers") {
      r.out = sw_vers;
      r.output_cut = sw_vers_cut;
    } else if (run.path == plutil)
      r.out = "13.0.41\n";
    else
      return std::unexpected("no such program");
    return r;
  }
  std::string plutil = "/stub/plutil";
  // The space and the newline are there to be trimmed: the test expects plain "14.4.1".
  std::string sw_vers = " 14.4.1\n";
  bool sw_vers_cut = false;  // killed at the output cap
  std::vector<std::string> calls;
};

TEST(PrepareParts, ClientInformationNamesTheAppTheSystemTheHostAndTheDevice) {
  test::TempDir dir;
  test::TestSeams doubles;
  // Points the data folder at the temporary one, so the device id is created there and not in the
  // user's real data folder.
  doubles.env.set(DATA_DIR_VAR, dir.path().string());
  StubTools tools;
  // The run's seams with `runner` for the tools and the installs under `places`.
  auto seams_with = [&](ToolRunner& runner, InstallPlaces places) {
    return PrepareSeams{
        .api = api_context_for(Seams{doubles.clock, doubles.sleeper, doubles.env, doubles.spawner,
                                     runner, doubles.opener, doubles.sockets, doubles.waiter}),
        .installs = std::move(places),
        .read_export = {},
        .host_tempo = {},
    };
  };
  PrepareSeams seams = seams_with(
      tools, {.application_folders = {dir / "Applications"}, .plutil_path = tools.plutil});
  // The bundle is an empty folder, so the 13.0.41 in the result can only come from the stub's
  // plutil answer.
  fs::create_directories(dir / "Applications" / "Cubase 13.app");
  nlohmann::json info = client_info(seams);
  std::string device = test::read_file(dir / "device-id");
  // The whole text can be compared because nlohmann::json keeps object keys sorted by name.
  EXPECT_EQ(info.dump(), R"({"device_id":")" + device +
                             R"(","live_version":"Cubase 13.0.41","macos_version":"14.4.1",)"
                             R"("quenlo_app_version":"0.7.34"})");
  // Run afresh each time; without a tool or an install the texts are empty.
  tools.sw_vers = "\xFF";
  // The lone byte 0xFF is not UTF-8, and dump() throws on such text by default, so it has to be
  // replaced before the information can be sent.
  EXPECT_EQ(client_info(seams)["macos_version"], "\uFFFD");
  tools.sw_vers = std::string(1000, '1');
  tools.sw_vers_cut = true;
  // Output that was cut off is dropped whole; a partial version is not passed on.
  EXPECT_EQ(client_info(seams)["macos_version"], "");
  fs::remove_all(dir / "Applications");
  StubTools none;
  none.sw_vers = "";
  nlohmann::json bare = client_info(
      seams_with(none, {.application_folders = {dir / "Applications"}, .plutil_path = "/nowhere"}));
  EXPECT_EQ(bare["live_version"], "");
  EXPECT_EQ(bare["macos_version"], "");
  EXPECT_EQ(bare["device_id"], device);
}

TEST(PrepareParts, EachExportStagesUnderItsOwnDigestFolder) {
  test::TempDir dir;
  const std::string path = "/Users/a/Song/Song.dawproject";
  fs::path root = export_staging_root(dir.path(), path);
  EXPECT_EQ(root, dir / "work" / ("project-" + sha256_hex(path).substr(0, 12)));
  // The line above uses sha256_hex on both sides and would hold for a wrong digest too, so the
  // function is pinned here to a well-known result.
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_NE(export_staging_root(dir.path(), "/Users/a/Song/Other.dawproject"), root);
}

TEST(PrepareParts, ARunsStagingFolderIsItsOwnAndGoesWithIt) {
  test::TempDir dir;
  fs::path root = export_staging_root(dir.path(), "/p/Song.dawproject");
  // What an earlier run left behind, a link among it: removed, the link's target untouched.
  fs::create_directories(root / "run-old" / "Audio");
  test::write_file(root / "run-old" / "Audio" / "kick.wav", "old");
  test::write_file(dir / "outside.wav", "keep");
  fs::create_symlink(dir / "outside.wav", root / "stray-link");
  {
    StagingFolder first(root);
    EXPECT_EQ(first.path().parent_path(), root);
    // Building the StagingFolder is what clears the root of earlier leftovers.
    EXPECT_FALSE(fs::exists(root / "run-old"));
    EXPECT_FALSE(fs::is_symlink(root / "stray-link"));
    EXPECT_EQ(test::read_file(dir / "outside.wav"), "keep");
    fs::create_directories(first.path());
    test::write_file(first.path() / "a.wav", "first");
    {
      // A second run while the first still lives: its own folder, the first's files kept.
      StagingFolder second(root);
      // The second run clears the same root, yet must spare a folder whose run is still alive.
      EXPECT_NE(second.path(), first.path());
      EXPECT_EQ(test::read_file(first.path() / "a.wav"), "first");
    }
    EXPECT_TRUE(fs::exists(first.path() / "a.wav"));
  }
  EXPECT_TRUE(fs::is_empty(root));
}

TEST(PrepareParts, AStagingRootThatIsNoFolderIsReplacedAndWhatALinkPointsAtIsKept) {
  const std::string export_path = "/p/Song.dawproject";
  enum class Stray { LinkToUserFolder, PlainFile };
  for (Stray stray : {Stray::LinkToUserFolder, Stray::PlainFile}) {
    SCOPED_TRACE(stray == Stray::PlainFile ? "plain file" : "link");
    test::TempDir dir;
    // Worked out by hand, because calling export_staging_root would already create the folder and
    // leave no room for the stray entry.
    fs::path root = dir / "work" / ("project-" + sha256_hex(export_path).substr(0, 12));
    fs::create_directories(dir / "user" / "Songs");
    test::write_file(dir / "user" / "Songs" / "take.wav", "mine");
    test::write_file(dir / "user" / "notes.txt", "also mine");
    fs::create_directories(root.parent_path());
    if (stray == Stray::LinkToUserFolder)
      fs::create_directory_symlink(dir / "user", root);
    else
      test::write_file(root, "stray");

    EXPECT_EQ(export_staging_root(dir.path(), export_path), root);
    // is_directory follows links and would accept a link to the user's folder, so the link has to
    // be ruled out separately.
    EXPECT_FALSE(fs::is_symlink(root));
    ASSERT_TRUE(fs::is_directory(root));
    {
      StagingFolder run(root);
      EXPECT_EQ(run.path().parent_path(), root);
      // create_directory returns true only when it makes the folder, so this also shows that
      // StagingFolder picks a path without creating it.
      EXPECT_TRUE(fs::create_directory(run.path()));
    }
    // Had the link stayed in place, clearing the staging root would have deleted these files.
    EXPECT_EQ(test::read_file(dir / "user" / "Songs" / "take.wav"), "mine");
    EXPECT_EQ(test::read_file(dir / "user" / "notes.txt"), "also mine");
  }
}

}  // namespace
}  // namespace quenlo
