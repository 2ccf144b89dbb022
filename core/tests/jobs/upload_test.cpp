/*
 * Sends packages as multipart forms to a fake storage host and looks at what arrives, what is
 * reported and what is refused. The plain tests cover the pieces alone: form head and tail,
 * boundary, time limit and progress text. The fixture's tests run upload_package() whole, with an
 * address and fields from a link call or made up on the spot, and a file of random bytes. Replies
 * scripted on the fake drive retries, time-outs and redirects, while the harness records the
 * pauses and the fixture collects the progress reports.
 */
#include "jobs/upload.h"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>

#include "api/api_request.h"
#include "api/http_client.h"
#include "api/lyvo_link.h"
#include "base/wall_clock.h"
#include "fake_lyvo/fake_link.h"
#include "service_harness.h"
#include "test_files.h"

namespace quenlo {
namespace {

using fake::Fault;
using fake::Reply;
using fake::text_reply;
using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;
using test::ServiceHarness;

// A clock whose monotonic time moves on by `step` at every reading.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(milliseconds step) : step_(step) {}
  // Reading number n, counted from 0, gives step x (1000 + n). With a step of one second the first
  // reading is 1000 s and the next 1001 s, so every reading counts as elapsed time.
  MonoTime mono_now() const override { return MonoTime{} + step_ * ticks_++; }
  // Stands still at the epoch, so only monotonic time moves.
  WallTime wall_now() const override { return WallTime{}; }

 private:
  milliseconds step_;
  // Mutable because readings are const, and atomic so that readings from several threads still get
  // different ticks.
  mutable std::atomic<int64_t> ticks_{1000};
};

struct Report {
  std::string text;
  float fraction;
};

class UploadTest : public ::testing::Test {
 protected:
  ServiceHarness h;
  // Guards the pushes made by the progress callback. The tests read the list without it, after
  // upload_package() has returned.
  std::mutex reports_mutex;
  std::vector<Report> reports;

  // A job made by a link call to the fake: its upload address and form fields.
  json issued() {
    // This is a request to the fake too, so it adds one to the total in h.fake.requests().
    auto reply = api_request(h.shared_session(), "POST", std::string(LINK_PATH),
                             link_body(json::object(), {}), h.ctx);
    // An ASSERT cannot be used in a function that returns a value, so a failure is recorded here
    // and value_or() lets the caller go on with an empty object.
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(json::object());
  }

  // The content is random and not a real archive; the upload only has to carry the bytes
  // unchanged. A second call with the default name writes to the same path.
  std::filesystem::path zip_of(size_t size, const char* name = "lyvo-link-00112233aabbccdd.zip") {
    std::filesystem::path path = h.dir / name;
    test::write_file(path, test::random_bytes(size));
    return path;
  }

  // Copies the harness's seams with just the clock exchanged. A clock passed in is used by
  // reference and must outlive the returned context, as must the fixture, which the progress
  // callback captures.
  UploadContext context(const Clock* clock = nullptr) {
    const Seams& s = h.ctx.seams;
    const Clock& timing = clock != nullptr ? *clock : h.clock;
    return UploadContext{.api = ApiContext{Seams{timing, h.sleeper, s.env, s.spawner, s.tools,
                                                 s.opener, s.sockets, s.waiter},
                                           h.ctx.config, h.ctx.store},
                         .started_at = timing.mono_now(),
                         .progress =
                             [this](std::string text, float fraction) {
                               // The lock covers the push only; the report's text is moved in, not
                               // copied.
                               std::lock_guard lock(reports_mutex);
                               reports.push_back({std::move(text), fraction});
                             },
                         .min_timeout = UPLOAD_MIN_TIMEOUT};
  }

  // Selects by the Host header alone. Requests to the API or the media host stay out, and repeated
  // attempts count one by one.
  std::vector<fake::RecordedRequest> storage_posts() const {
    std::vector<fake::RecordedRequest> out;
    for (const auto& r : h.fake.requests())
      if (r.header("host") == fake::STORAGE_HOST) out.push_back(r);
    return out;
  }

  std::string storage_url(const char* path = "/") const {
    return std::string("https://") + fake::STORAGE_HOST + path;
  }
};

TEST(UploadBody, FieldsInKeyOrderThenTheFilePartThenTheTail) {
  // The fields are written out of order on purpose. A JSON object keeps its keys sorted, so the
  // form starts with "key", then "policy", then "success_action_status". The file part comes last
  // because S3 ignores form fields after it.
  json fields = {{"policy", "p=="}, {"key", "uploads/a.zip"}, {"success_action_status", 201}};
  auto head = multipart_head(fields, "----B", "lyvo-link-1.zip");
  ASSERT_TRUE(head.has_value());
  // Each delimiter is two hyphens plus the boundary, so "----B" shows up as "------B". The number
  // 201 goes out as its digits.
  EXPECT_EQ(*head,
            "------B\r\nContent-Disposition: form-data; name=\"key\"\r\n\r\nuploads/a.zip\r\n"
            "------B\r\nContent-Disposition: form-data; name=\"policy\"\r\n\r\np==\r\n"
            "------B\r\nContent-Disposition: form-data; name=\"success_action_status\"\r\n\r\n"
            "201\r\n"
            "------B\r\nContent-Disposition: form-data; name=\"file\"; "
            "filename=\"lyvo-link-1.zip\"\r\nContent-Type: application/zip\r\n\r\n");
  // The leading line break ends the zip's data, and the two hyphens after the boundary close the
  // form.
  EXPECT_EQ(multipart_tail("----B"), "\r\n------B--\r\n");
  // Values that are not texts go in compact JSON form; no fields at all is just the file part.
  auto nested = multipart_head(json{{"c", {{"a", {1, true}}}}, {"n", nullptr}}, "B", "f");
  ASSERT_TRUE(nested.has_value());
  EXPECT_NE(nested->find("\r\n\r\n{\"a\":[1,true]}\r\n"), std::string::npos);
  EXPECT_NE(nested->find("\r\n\r\nnull\r\n"), std::string::npos);
  EXPECT_EQ(*multipart_head(json(nullptr), "B", "f"),
            "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n"
            "Content-Type: application/zip\r\n\r\n");
}

TEST(UploadBody, NamesAndValuesThatWouldBreakTheFormAreRefused) {
  struct Case {
    json fields;
    const char* file_name;
  };
  // A quote or line break in a name would end the quoted header value early, and a line break in a
  // text value could pass for a new header. A value that contains the boundary would end its part
  // too soon. File names follow the same rule as field names.
  const Case cases[] = {
      {{{"na\"me", "v"}}, "f.zip"}, {{{"na\rme", "v"}}, "f.zip"},
      {{{"na\nme", "v"}}, "f.zip"}, {{{"key", "a\r\nContent-Type: text/html"}}, "f.zip"},
      {{{"key", "a\nb"}}, "f.zip"}, {{{"key", "ends the form early: --BOUNDARY--"}}, "f.zip"},
      {json::object(), "f\".zip"},  {json::object(), "f\r\n.zip"},
  };
  for (const Case& c : cases) {
    auto head = multipart_head(c.fields, "BOUNDARY", c.file_name);
    EXPECT_EQ(head, std::unexpected(std::string(UPLOAD_FORM_REFUSED)))
        << c.fields.dump() << " " << c.file_name;
  }
  // A JSON value keeps its escapes, so a line break inside it is harmless.
  EXPECT_TRUE(multipart_head(json{{"k", {{"x", "a\nb"}}}}, "B", "f").has_value());
}

TEST(UploadBody, TheBoundaryCarriesTheWallClockMilliseconds) {
  EXPECT_EQ(upload_boundary(1'734'000'000'123), "----LyvoCubaseQuenlo1734000000123");
  EXPECT_EQ(upload_boundary(0), "----LyvoCubaseQuenlo0");
}

TEST(UploadTimeout, AtLeastFiveMinutesElseWhatFiveMegabitsASecondTake) {
  struct Case {
    uint64_t bytes;
    int64_t seconds;
  };
  // Five megabits a second are 625,000 bytes a second. 187,500,000 bytes take exactly the 300 s
  // minimum, and 188,125,000 take 301 s. 524,288,000 bytes come to 838.86 s, which is cut to 838,
  // not rounded up.
  const Case cases[] = {{0, 300},           {10'485'760, 300},  {187'500'000, 300},
                        {188'125'000, 301}, {524'288'000, 838}, {5'242'880'000, 8388}};
  for (const Case& c : cases) EXPECT_EQ(upload_timeout(c.bytes), seconds(c.seconds)) << c.bytes;
  // The second argument replaces the five-minute minimum. 1000 bytes need under 2 ms at that rate,
  // so the 250 ms given here decide.
  EXPECT_EQ(upload_timeout(1000, milliseconds(250)), milliseconds(250));
}

TEST(UploadProgressText, MegabytesPercentAndTimeLeft) {
  constexpr uint64_t MB = 1'048'576;
  struct Case {
    uint64_t sent;
    uint64_t total;
    double elapsed;
    const char* text;
    float fraction;
  };
  // The upload fills the part of the whole job's bar from 0.4 to 0.55, so the fraction is 0.4 +
  // 0.15 x sent / total. In the first case 3 of 12 MB took 6 s, which is 0.5 MB a second; the 9 MB
  // left need 18 s, and the bar stands at 0.4 + 0.15 x 0.25 = 0.4375. With nothing sent there is
  // no rate and so no estimate, and a total of 0 must not lead to a division by zero.
  const Case cases[] = {
      {3 * MB, 12 * MB, 6, "Uploading 3 of 12 MB (25%), about 18 s left", 0.4375f},
      // 100 s left names whole minutes; 90 s is 1.5 min, which goes up to 2.
      {MB, 11 * MB, 10, "Uploading 1 of 11 MB (9.1%), about 2 min left", 0.4136364f},
      {MB, 10 * MB, 10, "Uploading 1 of 10 MB (10%), about 2 min left", 0.415f},
      // Five seconds or less left: no estimate.
      {6 * MB, 12 * MB, 5, "Uploading 6 of 12 MB (50%)", 0.475f},
      {6 * MB, 12 * MB, 5.1, "Uploading 6 of 12 MB (50%), about 5.1 s left", 0.475f},
      {0, 12 * MB, 3, "Uploading 0 of 12 MB (0%)", 0.4f},
      {12 * MB, 12 * MB, 3, "Uploading 12 of 12 MB (100%)", 0.55f},
      {0, 0, 0, "Uploading 0 of 0 MB (0%)", 0.4f},
      // Elapsed time counts as at least 0.1 s.
      {300'000, MB, 0.01, "Uploading 0.3 of 1 MB (28.6%)", 0.44291534f},
      {MB / 2, 3 * MB, 1, "Uploading 0.5 of 3 MB (16.7%)", 0.425f},
      {MB / 2, 3 * MB, 1.5, "Uploading 0.5 of 3 MB (16.7%), about 7.5 s left", 0.425f},
  };
  for (const Case& c : cases) {
    ProgressReport r = upload_progress(c.sent, c.total, c.elapsed);
    EXPECT_EQ(r.text, c.text) << c.sent << " of " << c.total;
    // 0.15 has no exact binary form, so the fractions are compared with a tolerance of a few units
    // in the last place.
    EXPECT_FLOAT_EQ(r.fraction, c.fraction) << c.text;
  }
}

TEST(DurationText, SecondsBelowNinetyThenRoundedMinutes) {
  struct Case {
    double seconds;
    const char* text;
  };
  // The limit of 90 is tested before rounding: 89.96 is still below it and becomes "90 s", while
  // 90 itself is 1.5 min and becomes "2 min". Halves go up, so 149 s (2.48 min) gives 2 and 150 s
  // (2.5 min) gives 3. Anything below one second, negative values included, reads "1 s".
  const Case cases[] = {{0, "1 s"},     {0.4, "1 s"},      {1, "1 s"},      {12.5, "12.5 s"},
                        {18, "18 s"},   {89.94, "89.9 s"}, {89.96, "90 s"}, {90, "2 min"},
                        {100, "2 min"}, {149, "2 min"},    {150, "3 min"},  {3600, "60 min"},
                        {-5, "1 s"}};
  for (const Case& c : cases) EXPECT_EQ(duration_text(c.seconds), c.text) << c.seconds;
}

TEST_F(UploadTest, TheFormArrivesWholeWithTheFieldsFirstAndTheZipUnchanged) {
  json job = issued();
  // The odd 17 bytes keep the size from being a round number, so a lost or padded end would show.
  // They vanish in the progress text, which still says 3 MB.
  std::filesystem::path zip = zip_of(3 * 1024 * 1024 + 17);
  ASSERT_TRUE(
      upload_package(job["upload_url"].get<std::string>(), job["upload_fields"], zip, context())
          .has_value());
  auto uploads = h.fake.link().uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const fake::StoredUpload& up = uploads[0];
  std::vector<std::string> names;
  for (const auto& p : up.parts) names.push_back(p.name);
  std::vector<std::string> want_names;
  // Iterating the JSON object gives its keys in sorted order, the same order the form has to
  // follow.
  for (const auto& [name, value] : job["upload_fields"].items()) want_names.push_back(name);
  want_names.push_back("file");
  EXPECT_EQ(names, want_names);
  // Texts arrive bare, without JSON quotes; other values arrive as compact JSON.
  for (const auto& [name, value] : job["upload_fields"].items())
    EXPECT_EQ(up.part(name)->content, value.is_string() ? value.get<std::string>() : value.dump());
  EXPECT_EQ(up.part("success_action_status")->content, "204");
  const fake::UploadPart* file = up.part("file");
  EXPECT_EQ(file->file_name, "lyvo-link-00112233aabbccdd.zip");
  EXPECT_EQ(file->content_type, "application/zip");
  EXPECT_TRUE(file->content == test::read_file(zip)) << "the zip arrives byte for byte";
  // The request: the form's type with its boundary, the exact length, no token, one attempt.
  auto posts = storage_posts();
  ASSERT_EQ(posts.size(), 1u);
  std::smatch m;
  // Kept in a named string because the match results point into it; a temporary would be gone
  // before m[1] is read.
  std::string type = posts[0].header("content-type");
  ASSERT_TRUE(std::regex_match(type, m, std::regex("multipart/form-data; boundary=(.+)")));
  std::string boundary = m[1];
  // Works after the fact because the harness clock stands still: it still shows the time at which
  // the boundary was made.
  EXPECT_EQ(boundary, "----LyvoCubaseQuenlo" + std::to_string(wall_ms(h.clock)));
  // The length is declared up front as head, zip and tail together. If it differed from what is
  // sent, the server would cut the form short or wait for more.
  uint64_t want_length = multipart_head(job["upload_fields"], boundary, file->file_name)->size() +
                         std::filesystem::file_size(zip) + multipart_tail(boundary).size();
  EXPECT_EQ(posts[0].header("content-length"), std::to_string(want_length));
  EXPECT_FALSE(posts[0].has_header("authorization"));
  EXPECT_FALSE(posts[0].has_header("cookie"));
  EXPECT_EQ(posts[0].header("user-agent"), USER_AGENT);
  EXPECT_EQ(posts[0].path, "/");
  // Pauses come between attempts, so an empty list means the first one succeeded.
  EXPECT_TRUE(h.sleeper.pauses().empty());
  // The clock stood still, so no quarter second passed between reads: only the end reports.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports.back().text, "Uploading 3 of 3 MB (100%)");
  EXPECT_FLOAT_EQ(reports.back().fraction, 0.55f);
}

TEST_F(UploadTest, ProgressIsReportedAsTheReadsGoOn) {
  json job = issued();
  std::filesystem::path zip = zip_of(8 * 1024 * 1024);
  SteppingClock clock(seconds(1));  // every look at the clock is a second later
  ASSERT_TRUE(upload_package(job["upload_url"].get<std::string>(), job["upload_fields"], zip,
                             context(&clock))
                  .has_value());
  // Three is a lower bound, since the exact number depends on how large the reads are.
  ASSERT_GE(reports.size(), 3u);
  for (size_t i = 1; i < reports.size(); ++i) {
    EXPECT_GE(reports[i].fraction, reports[i - 1].fraction);
    EXPECT_TRUE(reports[i].text.starts_with("Uploading ")) << reports[i].text;
  }
  // The first report comes while more than five seconds are left by this clock, so it must carry
  // an estimate.
  EXPECT_TRUE(reports.front().text.find("about") != std::string::npos) << reports.front().text;
  EXPECT_EQ(reports.back().text, "Uploading 8 of 8 MB (100%)");
}

TEST_F(UploadTest, AddressesOffAmazonS3AreRefusedBeforeAnythingIsSent) {
  json job = issued();
  std::filesystem::path zip = zip_of(1000);
  // The addresses fail in different ways: wrong scheme, a host that is not storage, or no address
  // at all. "s3.amazonaws.com.example.net" merely begins like S3, so the end of the host name has
  // to match, and "bucket.amazonaws.com" lacks the "s3" label.
  const std::string cases[] = {
      "",
      std::string("http://") + fake::STORAGE_HOST + "/",
      "https://files.lyvo.ai/upload",
      h.fake.base_url() + "/",
      "https://s3.amazonaws.com.example.net/",
      "https://bucket.amazonaws.com/",
      "ftp://bucket.s3.amazonaws.com/",
      "not a url",
  };
  for (const std::string& url : cases)
    EXPECT_EQ(upload_package(url, job["upload_fields"], zip, context()),
              std::unexpected(std::string(UPLOAD_ADDRESS_REFUSED)))
        << url;
  EXPECT_TRUE(storage_posts().empty());
  EXPECT_EQ(h.fake.requests().size(), 1u);  // the link call only
}

TEST_F(UploadTest, AFormThatCannotBeSentSafelyIsRefusedBeforeAnythingIsSent) {
  std::filesystem::path zip = zip_of(1000);
  // The address is a good one here, so the refusal comes from the field name with the quote,
  // before a connection is made.
  EXPECT_EQ(upload_package(storage_url(), json{{"x\"", "1"}}, zip, context()),
            std::unexpected(std::string(UPLOAD_FORM_REFUSED)));
  EXPECT_TRUE(storage_posts().empty());
}

TEST_F(UploadTest, ARefusalIsTriedThreeTimesASecondApartAndQuoted) {
  std::string xml = "<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code><Message>" +
                    std::string(400, 'x') + "</Message></Error>";
  // The single scripted reply answers all three attempts.
  h.fake.script("POST", "/", {text_reply(403, xml)});
  std::filesystem::path zip = zip_of(1000);
  auto result = upload_package(storage_url(), json::object(), zip, context());
  // The storage's answer is quoted up to 200 characters: 62 characters of XML up to the message
  // text, then 138 of the 400 x's.
  EXPECT_EQ(result, std::unexpected("upload failed (403): " + xml.substr(0, 200)));
  EXPECT_EQ(storage_posts().size(), 3u);
  // Three attempts have two pauses between them; none follows the last.
  EXPECT_EQ(h.sleeper.pauses(), (std::vector<milliseconds>{seconds(1), seconds(1)}));
}

TEST_F(UploadTest, AFailedAttemptIsFollowedByAFreshOne) {
  Reply stored;
  stored.status = 204;
  // The replies are used in order: the first attempt gets the 503, the second the 204.
  h.fake.script("POST", "/", {text_reply(503, "slow down"), stored});
  std::filesystem::path zip = zip_of(100'000);
  EXPECT_TRUE(upload_package(storage_url(), json::object(), zip, context()).has_value());
  EXPECT_EQ(storage_posts().size(), 2u);
  EXPECT_EQ(h.sleeper.pauses(), std::vector<milliseconds>{seconds(1)});
  // 100,000 bytes are 0.095 MB, shown as 0.1. The last report belongs to the second attempt, which
  // sends the file from its start again.
  EXPECT_EQ(reports.back().text, "Uploading 0.1 of 0.1 MB (100%)");
}

TEST_F(UploadTest, AConnectionClosedMidUploadIsATransportFailure) {
  h.fake.script("POST", "/", {fake::fault_reply(Fault::DropMidUpload)});
  std::filesystem::path zip = zip_of(4 * 1024 * 1024);
  auto result = upload_package(storage_url(), json::object(), zip, context());
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(result.error().empty());
  // The "upload failed" wording is kept for answers with an HTTP status. Here no answer came, so
  // the error is the transport's own text.
  EXPECT_FALSE(result.error().starts_with("upload failed")) << result.error();
  // The fake records a request even when it drops the connection in the middle, but stores no
  // upload for it.
  EXPECT_EQ(storage_posts().size(), 3u);
  EXPECT_EQ(h.sleeper.pauses().size(), 2u);
  EXPECT_TRUE(h.fake.link().uploads().empty());
}

// Each attempt must still reach the fake (a fresh TLS connection) before it times out; under a
// sanitizer on a loaded machine both ends of the handshake have taken longer than 300 ms.
constexpr milliseconds kShortTimeOut{1500};

TEST_F(UploadTest, AnAnswerSlowerThanTheTimeOutFails) {
  Reply slow;
  slow.status = 204;
  slow.delay = seconds(20);
  h.fake.script("POST", "/", {slow});
  std::filesystem::path zip = zip_of(1000);
  UploadContext ctx = context();
  // At 1000 bytes the size adds nothing to the time limit, so this minimum is the limit of each
  // attempt.
  ctx.min_timeout = kShortTimeOut;
  // Measures real time, because the harness clock does not move on its own.
  auto started = std::chrono::steady_clock::now();
  auto result = upload_package(storage_url(), json::object(), zip, ctx);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("timed out"), std::string::npos) << result.error();
  EXPECT_EQ(storage_posts().size(), 3u);
  // Three attempts of 1.5 s come to about 4.5 s. The bound lies below the 20 s delay of a single
  // reply, so it would catch an attempt that waited for the answer.
  EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(15));
}

TEST_F(UploadTest, RedirectsAreFollowedOnlyToStorageAddresses) {
  std::filesystem::path zip = zip_of(200'000);
  json job = issued();
  // Status 307 keeps the method and the body, so following it means posting the whole form again,
  // with the zip read from its start.
  auto to = [](const std::string& location) {
    Reply r = text_reply(307, "");
    r.headers = {{"Location", location}};
    return r;
  };
  // Just "/" is scripted; "/again" is handled by the fake's normal storage, which keeps the
  // upload.
  h.fake.script("POST", "/", {to(storage_url("/again"))});
  ASSERT_TRUE(upload_package(storage_url(), job["upload_fields"], zip, context()).has_value());
  auto uploads = h.fake.link().uploads();
  ASSERT_EQ(uploads.size(), 1u);  // the scripted first answer keeps nothing
  EXPECT_TRUE(uploads[0].part("file")->content == test::read_file(zip)) << "sent whole again";
  // A redirect target has to meet the same rules as the first address: plain http fails even on
  // the storage host, and so do other hosts.
  const std::string refused[] = {std::string("http://") + fake::STORAGE_HOST + "/again",
                                 h.fake.base_url() + "/again", "https://example.com/"};
  for (const std::string& location : refused) {
    h.fake.script("POST", "/", {to(location)});
    auto result = upload_package(storage_url(), job["upload_fields"], zip, context());
    ASSERT_FALSE(result.has_value()) << location;
    EXPECT_NE(result.error().find("refused a redirect"), std::string::npos) << result.error();
  }
  // Still the one upload from the redirect that was followed; the refused ones left nothing.
  EXPECT_EQ(h.fake.link().uploads().size(), 1u);
}

TEST_F(UploadTest, AZipThatCannotBeReadFailsAtOnceWithTheSystemsText) {
  auto missing = upload_package(storage_url(), json::object(), h.dir / "gone.zip", context());
  EXPECT_EQ(missing, std::unexpected(std::string("No such file or directory")));
  std::filesystem::path zip = zip_of(1000);
  // The link points to a readable file, so the failure is about the link itself: the zip is opened
  // without following a symbolic link in the last part of its path.
  std::filesystem::create_symlink(zip, h.dir / "link.zip");
  auto link = upload_package(storage_url(), json::object(), h.dir / "link.zip", context());
  EXPECT_EQ(link, std::unexpected(std::string("Too many levels of symbolic links")));
  EXPECT_TRUE(storage_posts().empty());
  // A file that cannot be opened will not improve by waiting, so no retry pause is made.
  EXPECT_TRUE(h.sleeper.pauses().empty());
}

}  // namespace
}  // namespace quenlo
