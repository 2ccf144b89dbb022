/*
 * Checks the id device_id keeps in a file of the folder it is given: usable text is trimmed and
 * returned, and otherwise a new id is made, stored and returned. Calling it twice on one folder
 * tells a stored id from a fresh one. The last test holds run ids to the same 32-digit form.
 */
#include "jobs/device_id.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "base/random_id.h"
#include "hostile_files.h"
#include "temp_dir.h"

namespace quenlo {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

bool is_hex32(const std::string& id) {
  // regex_match has to cover the whole string, so a trailing newline or a 33rd digit fails.
  return std::regex_match(id, std::regex("[0-9a-f]{32}"));
}

TEST(DeviceId, StoredIdIsTrimmed) {
  TempDir dir;
  write_file(dir / DEVICE_ID_FILE, "  abc\n");
  // A stored id need not be 32 hex digits; that form is only for ids made here.
  EXPECT_EQ(device_id(dir.path()), "abc");
  EXPECT_EQ(read_file(dir / DEVICE_ID_FILE), "  abc\n");  // not rewritten
}

TEST(DeviceId, MissingEmptyOrInvalidFileGetsANewId) {
  // Empty, blank, and bytes that are not valid UTF-8.
  for (const char* content : {"", " \n\t", "ab\xff\xfe"}) {
    TempDir dir;
    write_file(dir / DEVICE_ID_FILE, content);
    std::string id = device_id(dir.path());
    EXPECT_TRUE(is_hex32(id)) << id;
    EXPECT_EQ(read_file(dir / DEVICE_ID_FILE), id);
    EXPECT_EQ(device_id(dir.path()), id);
  }
  TempDir dir;
  std::string id = device_id(dir.path());
  EXPECT_TRUE(is_hex32(id));
  EXPECT_EQ(read_file(dir / DEVICE_ID_FILE), id);
}

TEST(DeviceId, UnwritableFolderStillGivesAnId) {
  TempDir dir;
  // The folder is never created, so storing fails.
  std::string id = device_id(dir / "missing");
  EXPECT_TRUE(is_hex32(id));
  EXPECT_NE(device_id(dir / "missing"), id);  // nothing was stored, so the next run makes another
}

// A pipe there would hold the read, and a write through it, for ever; a device never ends.
TEST(DeviceId, AFileThatIsNoRegularFileIsReplacedByANewIdWithoutWaiting) {
  for (const auto& c : test::hostile_shapes()) {
    TempDir dir;
    test::make_shape(dir / DEVICE_ID_FILE, c.shape);
    std::string id;
    ASSERT_TRUE(test::returns_within([&] { id = device_id(dir.path()); }, dir.path())) << c.name;
    EXPECT_TRUE(is_hex32(id)) << c.name << ": " << id;
    if (c.shape == test::Shape::Folder) continue;  // nothing can take a folder's place
    EXPECT_EQ(read_file(dir / DEVICE_ID_FILE), id) << c.name;
    // symlink_status does not follow links, so a link left in place would fail.
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / DEVICE_ID_FILE)))
        << c.name;
  }
}

TEST(RunId, ThirtyTwoLowerHexDigitsEachTimeNew) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string id = new_run_id();
    EXPECT_TRUE(is_hex32(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
  // Three bytes, two digits each.
  EXPECT_EQ(secure_random_hex(3).size(), 6u);
}

}  // namespace
}  // namespace quenlo
