/*
 * Runs the ranged download code against a fake HTTP service and checks both the bytes returned and
 * the requests that reached the server. download_in_parts first sends a one-byte probe to learn
 * the size, then splits the file into ranges and joins the answers; fetch_part gets a single
 * range, and fetch_one_piece takes the body whole. Media is served or a reply scripted before the
 * call, because the request counts cover what the fake has recorded for that name up to the moment
 * of the check. Failures come back as short texts in the result, and the tests compare most of
 * them word for word.
 */
#include "jobs/ranged_download.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "api/http_client.h"
#include "service_harness.h"
#include "test_files.h"

namespace quenlo {
namespace {

using fake::MediaOptions;
using std::chrono::milliseconds;
using test::random_bytes;
using test::ServiceHarness;

// Built from the iterator range, so zero bytes inside random content are kept rather than ending
// the copy.
Bytes as_bytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

class RangedDownloadTest : public ::testing::Test {
 protected:
  ServiceHarness h;

  // Looks requests up by path alone; a query on the address is recorded apart from it, so signed
  // and plain addresses are found the same way.
  std::vector<fake::RecordedRequest> media_requests(const std::string& name) const {
    return h.fake.requests_to("GET", std::string(fake::MEDIA_PREFIX) + name);
  }
  // Sorted as text, so a comparison does not depend on the order in which the parts reached the
  // server. A request without a range would show up here too, which makes a stray one fail the
  // comparison.
  std::vector<std::string> ranges_asked(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& r : media_requests(name)) out.push_back(r.header("Range"));
    std::sort(out.begin(), out.end());
    return out;
  }
};

// 100 bytes in 8 parts gives 100 / 8 rounded up, 13 bytes a part: seven full parts cover 0 to 90
// and the last takes the 9 bytes from 91 to 99. With the probe that makes 9 requests.
TEST_F(RangedDownloadTest, EightPartsJoinToTheWholeFileWithoutToken) {
  std::string body = random_bytes(100);
  std::string url = h.fake.studio().serve_media("take.wav", body);
  auto got = download_in_parts(h.ctx, url + "?sig=abc", 8);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, as_bytes(body));
  auto sent = media_requests("take.wav");
  ASSERT_EQ(sent.size(), 9u);
  EXPECT_EQ(sent[0].header("Range"), "bytes=0-0");  // the probe comes first
  EXPECT_EQ(sent[0].query, "sig=abc");
  std::vector<std::string> expected = {"bytes=0-0",   "bytes=0-12",  "bytes=13-25",
                                       "bytes=26-38", "bytes=39-51", "bytes=52-64",
                                       "bytes=65-77", "bytes=78-90", "bytes=91-99"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ranges_asked("take.wav"), expected);
  // The address carries its own signature in the query, so the account token must not travel with
  // the probe or with a part.
  for (const auto& r : sent) {
    EXPECT_FALSE(r.has_header("Authorization"));
    EXPECT_EQ(r.header("User-Agent"), USER_AGENT);
  }
}

// 5 bytes in 8 parts rounds up to 1 byte a part, which leaves three parts with nothing to fetch.
// "bytes=0-0" is expected twice: once for the probe and once for the first part.
TEST_F(RangedDownloadTest, EmptyPartsSendNoRequest) {
  std::string url = h.fake.studio().serve_media("tiny.wav", "abcde");
  auto got = download_in_parts(h.ctx, url, 8);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, as_bytes("abcde"));
  EXPECT_EQ(ranges_asked("tiny.wav"),
            (std::vector<std::string>{"bytes=0-0", "bytes=0-0", "bytes=1-1", "bytes=2-2",
                                      "bytes=3-3", "bytes=4-4"}));
}

// A plain 200 answer to the probe gives no total to split by. The download stops there: it neither
// retries nor keeps the whole body it was sent.
TEST_F(RangedDownloadTest, HostThatIgnoresRangesGivesNoSize) {
  std::string url =
      h.fake.studio().serve_media("whole.wav", random_bytes(5000), MediaOptions{false, 0});
  auto got = download_in_parts(h.ctx, url, 8);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "no size from the server");
  EXPECT_EQ(media_requests("whole.wav").size(), 1u);  // the probe only
}

// A 200 carries the file from its start, so taking it for bytes 10 to 20 would put the wrong audio
// in that place. Only a partial answer may count as success.
TEST_F(RangedDownloadTest, RangeAnsweredWithTwoHundredFailsAfterThreeAttempts) {
  std::string url =
      h.fake.studio().serve_media("whole.wav", random_bytes(50), MediaOptions{false, 0});
  OwnedHttpClient client = make_http_client();
  auto got = fetch_part(*client, h.ctx, url, 10, 20);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "status 200");
  EXPECT_EQ(media_requests("whole.wav").size(), 3u);
  // Two pauses lie between three attempts, the second twice as long as the first; no pause follows
  // the last failure.
  EXPECT_EQ(h.sleeper.pauses(),
            (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000)}));
}

// The status is right here but the body is shorter than the range asked for. The length has to be
// checked as well, or the joined file would have a gap.
TEST_F(RangedDownloadTest, ShortRangeIsRetriedThenReported) {
  std::string url =
      h.fake.studio().serve_media("short.wav", random_bytes(50), MediaOptions{true, 1});
  OwnedHttpClient client = make_http_client();
  auto got = fetch_part(*client, h.ctx, url, 0, 10);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "short part");
  EXPECT_EQ(media_requests("short.wav").size(), 3u);
}

// The probe must still yield the size although range answers come back short, since the text
// expected is that of the part and not "no size from the server".
TEST_F(RangedDownloadTest, APartThatFailsEndsTheDownloadWithItsText) {
  std::string url =
      h.fake.studio().serve_media("short.wav", random_bytes(80), MediaOptions{true, 1});
  auto got = download_in_parts(h.ctx, url, 8);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "short part");
}

// The end of a range is exclusive in fetch_part, so 7 to 7 holds no bytes, while the Range header
// counts its last byte in. Returning early avoids asking for a range that ends before it starts.
TEST_F(RangedDownloadTest, EmptyRangeSendsNothing) {
  OwnedHttpClient client = make_http_client();
  auto got = fetch_part(*client, h.ctx, "https://files.lyvo.ai/media/none", 7, 7);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->empty());
  EXPECT_TRUE(h.fake.requests().empty());
}

// The target lies on the fake itself, so a followed redirect would be recorded under /elsewhere;
// the empty list there shows that the 302 was treated as a failure.
TEST_F(RangedDownloadTest, RedirectIsNotFollowed) {
  std::string path = std::string(fake::MEDIA_PREFIX) + "moved.wav";
  fake::Reply moved = fake::text_reply(302, "");
  moved.headers = {{"Location", h.fake.base_url() + "/elsewhere"}};
  h.fake.script("GET", path, {moved});
  OwnedHttpClient client = make_http_client();
  auto got = fetch_part(*client, h.ctx, h.fake.studio().media_url("moved.wav"), 0, 4);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "status 302");
  EXPECT_TRUE(h.fake.requests_to("GET", "/elsewhere").empty());
}

// The path stays in the text to help find the cause, but the query is cut because it can hold a
// signature that grants access to the file.
TEST_F(RangedDownloadTest, HttpErrorNamesTheAddressWithoutItsQuery) {
  std::string url = h.fake.studio().media_url("missing.wav") + "?X-Amz-Signature=secret";
  auto got = download_in_parts(h.ctx, url, 8);
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().find("404"), std::string::npos) << got.error();
  EXPECT_NE(got.error().find("/media/missing.wav"), std::string::npos) << got.error();
  EXPECT_EQ(got.error().find("secret"), std::string::npos) << got.error();
}

TEST_F(RangedDownloadTest, SizeOutsideTheLimitsIsRefused) {
  std::string path = std::string(fake::MEDIA_PREFIX) + "odd.wav";
  // The second total is one byte more than 1 GiB (1073741824). Both are refused from the header's
  // claim alone, as the body is a single byte.
  for (const char* total : {"0", "1073741825"}) {
    fake::Reply probe = fake::text_reply(206, "x");
    probe.headers = {{"Content-Range", std::string("bytes 0-0/") + total}};
    h.fake.script("GET", path, {probe});
    auto got = download_in_parts(h.ctx, h.fake.studio().media_url("odd.wav"), 8);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "unexpected size") << total;
  }
}

// Header names are compared without regard to case, and the total is read as 5 despite the spaces
// and the plus sign. The same scripted reply answers the probe and five one-byte parts, hence five
// times "x".
TEST_F(RangedDownloadTest, SizeHeaderIsFoundInAnyLetterCase) {
  fake::Reply one = fake::text_reply(206, "x");
  one.headers = {{"content-RANGE", "bytes 0-0/ +5 "}};
  h.fake.script("GET", std::string(fake::MEDIA_PREFIX) + "any.wav", {one});
  auto got = download_in_parts(h.ctx, h.fake.studio().media_url("any.wav"), 8);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, as_bytes("xxxxx"));
}

// The bound is inclusive: with empty_up_to at 1024, a body of exactly 1024 bytes is still empty
// and is tried three times. Under the default rules the same body is accepted at its full size.
TEST_F(RangedDownloadTest, OnePieceCountsSmallBodiesAsEmptyWhenAsked) {
  std::string url =
      h.fake.studio().serve_media("small.mp3", random_bytes(1024), MediaOptions{false, 0});
  OnePieceRules rules;
  rules.empty_up_to = 1024;
  auto got = fetch_one_piece(h.ctx, url, rules);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "The stream was empty.");
  EXPECT_EQ(media_requests("small.mp3").size(), 3u);
  auto plain = fetch_one_piece(h.ctx, url, OnePieceRules{});
  ASSERT_TRUE(plain.has_value()) << plain.error();
  EXPECT_EQ(plain->size(), 1024u);
}

// Going over max_body is not an error: of 3000 bytes the first 2048 are returned as a success, so
// a caller cannot tell from the result alone that the body was cut.
TEST_F(RangedDownloadTest, OnePieceCutsALongerBodyAtItsLimit) {
  std::string body = random_bytes(3000);
  std::string url = h.fake.studio().serve_media("long.mp3", body, MediaOptions{false, 0});
  OnePieceRules rules;
  rules.max_body = 2048;
  auto got = fetch_one_piece(h.ctx, url, rules);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, as_bytes(body.substr(0, 2048)));
}

}  // namespace
}  // namespace quenlo
