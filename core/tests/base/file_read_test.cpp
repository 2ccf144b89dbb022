// Whole-file reads of files anyone may have put in place: only regular files, never a wait on a
// pipe, never past the cap.
#include "base/file_read.h"

#include <gtest/gtest.h>

#include "base/record_json.h"
#include "hostile_files.h"
#include "test_files.h"

namespace quenlo {
namespace {
namespace fs = std::filesystem;
using test::TempFolder;

TEST(ReadRegularFile, ReadsAFileOrALinkToOneWhole) {
  TempFolder dir;
  const std::string text(200'000, 'x');
  test::write_bytes(dir / "record.json", text);
  fs::create_symlink(dir / "record.json", dir / "link.json");
  EXPECT_EQ(read_regular_file(dir / "record.json", MAX_RECORD_BYTES), text);
  EXPECT_EQ(read_regular_file(dir / "link.json", MAX_RECORD_BYTES), text);
  auto bytes = read_regular_file_bytes(dir / "record.json", MAX_RECORD_BYTES);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(bytes->size(), text.size());
  test::write_bytes(dir / "empty", "");
  EXPECT_EQ(read_regular_file(dir / "empty", 0), "");
  EXPECT_EQ(read_whole_file(dir / "record.json"), text);
}

TEST(ReadRegularFile, RefusesWhatIsMissingOrLargerThanTheCap) {
  TempFolder dir;
  test::write_bytes(dir / "eleven", "eleven byte");
  EXPECT_EQ(read_regular_file(dir / "eleven", 11), "eleven byte");
  auto big = read_regular_file(dir / "eleven", 10);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "it is larger than 10 bytes");
  test::write_bytes(dir / "two-mb", std::string(2 * 1'048'576 + 1, 'y'));
  EXPECT_EQ(read_regular_file_bytes(dir / "two-mb", 2 * 1'048'576).error(),
            "it is larger than 2 MB");
  EXPECT_EQ(read_regular_file(dir / "missing", 10).error(), "No such file or directory");
  EXPECT_FALSE(read_whole_file(dir / "missing"));
}

// A file that gives more than its size said (as one growing while it is read does; the system's
// status files say 0) is read to its end, and the cap still holds.
TEST(ReadRegularFile, MoreThanTheSizeSaidIsReadWholeUpToTheCap) {
  const fs::path status = "/proc/self/status";
  ASSERT_EQ(fs::file_size(status), 0u);
  auto text = read_regular_file(status, MAX_RECORD_BYTES);
  ASSERT_TRUE(text) << text.error();
  EXPECT_TRUE(text->starts_with("Name:")) << *text;
  EXPECT_NE(text->find("\nVmRSS:"), std::string::npos) << *text;  // well past the first bytes
  auto bytes = read_regular_file_bytes(status, MAX_RECORD_BYTES);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_GT(bytes->size(), 100u);
  EXPECT_EQ(read_regular_file(status, 100).error(), "it is larger than 100 bytes");
  EXPECT_EQ(read_regular_file_bytes(status, 100).error(), "it is larger than 100 bytes");
}

// A pipe would hold the open until a writer comes; /dev/zero never ends; a folder is no file.
TEST(ReadRegularFile, EveryShapeThatIsNotARegularFileIsRefusedAtOnce) {
  for (const auto& c : test::hostile_shapes()) {
    TempFolder dir;
    const fs::path path = dir / "settings.json";
    test::make_shape(path, c.shape);
    std::expected<std::string, std::string> text;
    std::expected<std::vector<uint8_t>, std::string> bytes;
    std::optional<std::string> record;
    ASSERT_TRUE(test::returns_within(
        [&] {
          text = read_regular_file(path, MAX_RECORD_BYTES);
          bytes = read_regular_file_bytes(path, 1ull << 30);
          record = read_whole_file(path);
        },
        dir.path()))
        << c.name;
    ASSERT_FALSE(text) << c.name;
    EXPECT_EQ(text.error(), "it is not a regular file") << c.name;
    EXPECT_FALSE(bytes) << c.name;
    EXPECT_FALSE(record) << c.name;
  }
}

}  // namespace
}  // namespace quenlo
