/*
 * Checks the small text and number rules around fetching media: which addresses count as media,
 * what remains of one without its query, how a size is cut into parts, and how the total is read
 * from a Content-Range value. Each is a plain function of its arguments, so tables of inputs do
 * and no service is needed.
 */
#include "jobs/media_url.h"

#include <gtest/gtest.h>

#include "jobs/ranged_download.h"

namespace quenlo {
namespace {

// The two answers are separate: a media host is known without being S3, while the S3 addresses
// accepted here are known as well.
struct UrlCase {
  const char* url;
  bool known;
  bool s3;
};

class MediaUrlTable : public ::testing::TestWithParam<UrlCase> {};

TEST_P(MediaUrlTable, KnownAndS3) {
  const UrlCase& c = GetParam();
  // The table names the production hosts, so it needs the production configuration.
  ServiceConfig config = production_service_config();
  EXPECT_EQ(is_known_media_url(c.url, config), c.known) << c.url;
  EXPECT_EQ(is_s3_url(c.url), c.s3) << c.url;
}

// An address must be https and its host must match as a whole, in either case. For S3 the label
// has to be s3 itself or s3 with a region, so mys3bucket does not pass. Text before an @ is the
// user part, which leaves example.com as the host.
INSTANTIATE_TEST_SUITE_P(
    Addresses, MediaUrlTable,
    ::testing::Values(UrlCase{"https://files.lyvo.ai/a/take.wav?sig=1", true, false},
                      UrlCase{"https://FILES.LYVO.AI/a/take.wav", true, false},
                      UrlCase{"https://cdn.lyvo.ai/x.mp3", true, false},
                      UrlCase{"http://files.lyvo.ai/a/take.wav", false, false},
                      UrlCase{"https://example.com/take.wav", false, false},
                      // look-alikes: the media host as a prefix, a label or the user part
                      UrlCase{"https://files.lyvo.ai.example.com/take.wav", false, false},
                      UrlCase{"https://evilfiles.lyvo.ai/take.wav", false, false},
                      UrlCase{"https://files.lyvo.ai@example.com/take.wav", false, false},
                      UrlCase{"https://bucket.s3.amazonaws.com/take.wav", true, true},
                      UrlCase{"https://bucket.s3-us-west-2.amazonaws.com/k?X-Amz-Signature=a", true,
                              true},
                      UrlCase{"https://s3.us-east-1.amazonaws.com/bucket/k", true, true},
                      UrlCase{"http://bucket.s3.amazonaws.com/take.wav", false, false},
                      UrlCase{"https://mys3bucket.amazonaws.com/take.wav", false, false},
                      UrlCase{"https://bucket.s3.amazonaws.com.example.com/take.wav", false, false},
                      UrlCase{"https://bucket.s3.notamazonaws.com/take.wav", false, false},
                      UrlCase{"https://s3.amazonaws.com.evil/take.wav", false, false},
                      UrlCase{"not a url", false, false}, UrlCase{"", false, false}));

TEST(MediaUrl, QueryAndFragmentAreLeftOut) {
  // The cut is at the first ? or #, whichever is there, so a signature in the query does not stay
  // in the result.
  EXPECT_EQ(url_without_query("https://h/p/a.wav?sig=secret#x"), "https://h/p/a.wav");
  EXPECT_EQ(url_without_query("https://h/p#frag"), "https://h/p");
  EXPECT_EQ(url_without_query("https://h/p"), "https://h/p");
}

TEST(PartRanges, HundredBytesInEightParts) {
  auto ranges = part_ranges(100, 8);
  ASSERT_EQ(ranges.size(), 8u);
  // Parts are rounded up: 100 / 8 gives 13 bytes, seven parts reach 91 and the last takes the
  // remaining 9. The end of a range is exclusive.
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(ranges[i], (PartRange{i * 13, (i + 1) * 13})) << i;
  EXPECT_EQ(ranges[7], (PartRange{91, 100}));
}

TEST(PartRanges, FiveBytesInEightPartsLeavesThreeEmpty) {
  auto ranges = part_ranges(5, 8);
  ASSERT_EQ(ranges.size(), 8u);
  for (uint64_t i = 0; i < 5; ++i) EXPECT_EQ(ranges[i], (PartRange{i, i + 1}));
  // With one byte to a part the data is used up after five, and the rest start and end at the same
  // place. The count stays at 8, so a caller must accept empty parts.
  for (size_t i = 5; i < 8; ++i) EXPECT_EQ(ranges[i].start, ranges[i].end) << i;
}

TEST(PartRanges, EvenSplitAndOnePart) {
  EXPECT_EQ(part_ranges(48, 6).back(), (PartRange{40, 48}));
  EXPECT_EQ(part_ranges(7, 1), (std::vector<PartRange>{{0, 7}}));
}

struct TotalCase {
  std::string value;
  std::optional<uint64_t> total;
};

TEST(ContentRange, TotalAfterTheLastSlash) {
  // Spaces, a tab and a plus sign around the number are accepted. A star, a minus, a number too
  // large for 64 bits or any stray byte after the digits gives no total, never a partly read one.
  // The explicit length 13 takes in the control byte after 10.
  const std::vector<TotalCase> cases = {
      {"bytes 0-0/100", 100},
      {"bytes 0-0/ +42\t", 42},
      {"bytes 0-0/1073741825", 1073741825},
      {"bytes 0-0/*", std::nullopt},
      {"bytes 0-0/", std::nullopt},
      {"bytes 0-0/-5", std::nullopt},
      {"bytes 0-0/12a", std::nullopt},
      {"bytes 0-0/99999999999999999999999", std::nullopt},
      {std::string("bytes 0-0/10\x01", 13), std::nullopt},
      {"bytes 0-0/10\xc3\xa9", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(content_range_total(c.value), c.total) << c.value;
}

}  // namespace
}  // namespace quenlo
