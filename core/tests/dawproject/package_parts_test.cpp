/*
 * Tests the building blocks of a package: SHA-256 digests of files and gzip compression of the
 * document. Digests come back in the order of the paths, with an empty string for what cannot be
 * read. GzipWriter takes text through add and gives up the stream through finish, and
 * gzip_document must give the same bytes in one call. Past its output limit the writer refuses
 * text but can still be finished.
 */
#include "dawproject/package_parts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temp_dir.h"
#include "test_files.h"

namespace quenlo {
namespace {

TEST(Sha256Files, KnownDigestsInOrderAndEmptyForWhatCantBeRead) {
  test::TempDir tmp;
  test::write_bytes(tmp / "empty", "");
  test::write_bytes(tmp / "abc", "abc");
  // Opening a fifo that has no writer would block, so the digest code must turn it away or this
  // test would hang.
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directories(tmp / "folder");
  const std::string EMPTY = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  const std::string ABC = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  std::vector<std::filesystem::path> paths;
  std::vector<std::string> expected;
  for (int i = 0; i < 25; ++i) {
    paths.push_back(tmp / (i % 2 == 0 ? "abc" : "empty"));
    expected.push_back(i % 2 == 0 ? ABC : EMPTY);
  }
  for (const char* unreadable : {"missing", "fifo", "folder"}) {
    paths.push_back(tmp / unreadable);
    expected.push_back("");
  }
  EXPECT_EQ(sha256_files(paths), expected);
  EXPECT_EQ(sha256_file(tmp / "abc"), ABC);
  EXPECT_TRUE(sha256_files({}).empty());
}

TEST(GzipDocument, FixedHeaderAndTheSameBytesEachTime) {
  auto a = gzip_document("<Ableton />\n");
  auto b = gzip_document("<Ableton />\n");
  ASSERT_TRUE(a.has_value() && b.has_value());
  // The explicit length of 10 is needed because the header contains zero bytes, which would end a
  // plain C string. The zeroed time field keeps the output independent of the clock.
  EXPECT_EQ(a->substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10));
  EXPECT_EQ(*a, *b);
  // The trailer: CRC-32 and length of the text, little-endian.
  EXPECT_EQ(a->substr(a->size() - 4), std::string("\x0c\x00\x00\x00", 4));
}

// A text that compresses neither to nothing nor not at all, so the stream has many blocks.
std::string varied_text(size_t bytes) {
  std::string text;
  // The fixed seed and the wrapping 32-bit arithmetic make the same text on each run.
  uint32_t x = 12345;
  while (text.size() < bytes) {
    x = x * 1103515245u + 12345u;
    text += "<Note Time=\"" + std::to_string(x % 1000) + "\" />\n";
  }
  return text;
}

TEST(GzipWriter, TheBytesDoNotDependOnHowTheTextIsCut) {
  std::string text = varied_text(3 << 20);
  auto whole = gzip_document(text);
  ASSERT_TRUE(whole.has_value());
  for (size_t cut : {size_t{1} << 20, size_t{4096}, size_t{7}}) {
    auto writer = GzipWriter::start(UINT64_MAX);
    ASSERT_TRUE(writer.has_value());
    for (size_t at = 0; at < text.size(); at += cut)
      ASSERT_TRUE(writer->add(std::string_view(text).substr(at, cut)));
    auto pieces = writer->finish();
    ASSERT_TRUE(pieces.has_value());
    EXPECT_EQ(*pieces, *whole) << cut;
  }
}

TEST(GzipWriter, StopsTakingTextOnceItsOutputPassesTheLimit) {
  std::string text = varied_text(4 << 20);
  auto writer = GzipWriter::start(1000);
  ASSERT_TRUE(writer.has_value());
  size_t added = 0;
  for (size_t at = 0; at < text.size(); at += 4096) {
    if (!writer->add(std::string_view(text).substr(at, 4096))) break;
    added += 4096;
  }
  EXPECT_TRUE(writer->over_limit());
  // Compressed output lags behind the input, so the test only asks that the writer stops before
  // half of the text.
  EXPECT_LT(added, text.size() / 2);
  // More text is refused at once and the stream stays a whole, if cut short, gzip stream.
  EXPECT_FALSE(writer->add(text));
  auto out = writer->finish();
  ASSERT_TRUE(out.has_value());
  EXPECT_GT(out->size(), 1000u);
  EXPECT_LT(out->size(), size_t{1} << 20);
}

}  // namespace
}  // namespace quenlo
