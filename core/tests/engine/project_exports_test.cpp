// Finding Cubase's DAWproject export next to a project: which names count, the newest one, its
// time in milliseconds, and entries read without following links.
#include "engine/project_exports.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_files.h"

namespace quenlo {
namespace {
using namespace test;
namespace fs = std::filesystem;

constexpr int64_t T = 1'765'800'000;  // seconds since 1970

// Sets the access and modification times alike. With follow false, a symbolic link gets the time
// itself instead of its target. A failed ASSERT leaves only this helper, so the calling test
// carries on.
void set_mtime(const fs::path& path, int64_t sec, long nsec = 0, bool follow = true) {
  timespec times[2] = {{static_cast<time_t>(sec), nsec}, {static_cast<time_t>(sec), nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, follow ? 0 : AT_SYMLINK_NOFOLLOW), 0)
      << path;
}

// The time is set after the bytes, because writing would move it to the present again.
void file_at(const fs::path& path, int64_t sec, std::string_view bytes = "x") {
  write_bytes(path, bytes);
  set_mtime(path, sec);
}

TEST(DawprojectExtension, Table) {
  struct Case {
    const char* name;
    bool is_export;
  };
  // The match is exact in case and at the very end of the name, so a trailing space or ".bak"
  // fails. Something must stand before the extension: ".dawproject" alone is refused, while
  // "..dawproject" passes with "." as its stem.
  const Case cases[] = {
      {"Song.dawproject", true},  {"Song.DAWPROJECT", false},     {"Song.Dawproject", false},
      {".dawproject", false},     {"Song.dawproject.bak", false}, {"a.b.dawproject", true},
      {"..dawproject", true},     {"dawproject", false},          {"Song.dawproject ", false},
      {"Song dawproject", false}, {"Ünïcødé.dawproject", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_dawproject_extension(c.name), c.is_export) << c.name;
    // Each name gets a folder of its own, so the search can find only that entry, and both the
    // name check and the folder search are held to the same answer.
    TempFolder dir;
    file_at(dir / c.name, T);
    std::optional<ExportFile> found = newest_export_in(dir.path());
    EXPECT_EQ(found.has_value(), c.is_export) << c.name;
    if (found) {
      EXPECT_EQ(found->path, (dir / c.name).string());
    }
  }
}

TEST(NewestExport, TheNewestWinsAndSubfoldersAreNotSearched) {
  TempFolder dir;
  file_at(dir / "Song.dawproject", T, "12345");
  write_bytes(dir / "Song 2.dawproject", "1234567");
  // Both exports fall in the same second, so comparing whole seconds could not tell them apart.
  // 1'000'000 ns is 1 ms, hence the expected T * 1000 + 1; the size 7 is the length of "1234567".
  set_mtime(dir / "Song 2.dawproject", T, 1'000'000);  // 1 ms later
  file_at(dir / "Song.cpr", T + 100);                  // newer, but not an export
  fs::create_directories(dir / "Old");
  file_at(dir / "Old" / "Newer.dawproject", T + 100);
  std::optional<ExportFile> found = newest_export_in(dir.path());
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (ExportFile{(dir / "Song 2.dawproject").string(),
                                static_cast<uint64_t>(T) * 1000 + 1, 7}));
}

TEST(NewestExport, TheEntryKindIsNotChecked) {
  TempFolder dir;
  file_at(dir / "Song.dawproject", T);
  fs::create_directories(dir / "Folder.dawproject");
  // The folder is one second newer than the real file, so it wins on time alone. Callers can't
  // assume that the path found is a regular file.
  set_mtime(dir / "Folder.dawproject", T + 1);
  std::optional<ExportFile> found = newest_export_in(dir.path());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, (dir / "Folder.dawproject").string());
}

TEST(NewestExport, AmongEqualTimesTheLaterInTheListingWins) {
  std::vector<ExportFile> listing = {{"/p/A.dawproject", 5, 1},
                                     {"/p/B.dawproject", 7, 2},
                                     {"/p/C.dawproject", 7, 3},
                                     {"/p/D.dawproject", 6, 4}};
  // B and C share the time 7, and C comes later in the list. D is later still but older, so
  // position decides only between equal times.
  EXPECT_EQ(newest_export(listing)->path, "/p/C.dawproject");
  EXPECT_FALSE(newest_export({}));
}

TEST(NewestExport, NoFolderOrNoExportGivesNone) {
  TempFolder dir;
  // Each of these failures gives an empty optional instead of an exception: a missing folder, an
  // empty path, a folder without exports and a path that is a file.
  EXPECT_FALSE(newest_export_in(dir / "missing"));
  EXPECT_FALSE(newest_export_in(""));
  EXPECT_FALSE(newest_export_in(dir.path()));
  file_at(dir / "plain", T);
  EXPECT_FALSE(newest_export_in(dir / "plain"));  // a file, not a folder
}

TEST(ExportCandidate, MillisecondsAreTruncatedAndTimesBefore1970Refused) {
  TempFolder dir;
  fs::path file = dir / "Song.dawproject";
  write_bytes(file, "abc");
  // 123'999'999 ns is a hair under 124 ms; truncating gives 123, where rounding would give 124.
  set_mtime(file, T, 123'999'999);
  std::optional<ExportFile> found = export_candidate(fs::directory_entry(file));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->modified_ms, static_cast<uint64_t>(T) * 1000 + 123);
  EXPECT_EQ(found->size, 3u);
  // Time zero is a valid result of 0 ms, distinct from no result. Five seconds earlier there is
  // none, since modified_ms is compared as an unsigned number and a negative time would turn into
  // a huge one that looks newest.
  set_mtime(file, 0, 0);
  EXPECT_EQ(export_candidate(fs::directory_entry(file))->modified_ms, 0u);
  set_mtime(file, -5);
  EXPECT_FALSE(export_candidate(fs::directory_entry(file)));
  EXPECT_FALSE(export_candidate(fs::directory_entry(dir / "Gone.dawproject")));
}

TEST(ExportCandidate, ALinkIsReadAsItselfNotItsTarget) {
  TempFolder dir;
  fs::path target = dir / "target.bin";
  // The target is newer and 1000 bytes long, so following the link by mistake would show in both
  // the time and the size.
  file_at(target, T + 50, std::string(1000, 'x'));
  fs::create_symlink(target, dir / "Link.dawproject");
  set_mtime(dir / "Link.dawproject", T, 0, /*follow=*/false);
  std::optional<ExportFile> found = export_candidate(fs::directory_entry(dir / "Link.dawproject"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->modified_ms, static_cast<uint64_t>(T) * 1000);
  // The size of a symbolic link is the length of the path it stores, not that of the file it
  // points to.
  EXPECT_EQ(found->size, target.string().size());
  // A dangling link is still an entry of its own.
  fs::remove(target);
  EXPECT_TRUE(export_candidate(fs::directory_entry(dir / "Link.dawproject")));
}

}  // namespace
}  // namespace quenlo
