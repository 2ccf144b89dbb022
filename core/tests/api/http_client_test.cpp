/*
 * Sends real requests through http_send to a scripted fake server on the loopback and checks both
 * the answer and what the server received. A test scripts replies by method and path, sends
 * through the fixture, then reads the fake's request log, which shows what left the client even
 * when the call failed. The result has two levels: an error string when no answer came or the
 * client refused to go on, and otherwise a value for any status, with a broken body flagged inside
 * it. Configuration is passed with each call, so a test can change it just before sending.
 */
#include "api/http_client.h"

#include <gtest/gtest.h>

#include "service_harness.h"

namespace quenlo {
namespace {

using fake::Fault;
using fake::json_reply;
using fake::Reply;
using fake::text_reply;
using test::ServiceHarness;

class HttpClientTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so scripts, request log and configuration start
  // fresh and request counts can be exact.
  ServiceHarness h;

  std::expected<HttpResponse, std::string> send(HttpRequest req) {
    // The fake's port is known only at run time, so tests give bare paths and the base URL is put
    // in front here. An absolute URL passes unchanged, which lets a test choose another scheme or
    // host.
    if (req.url.starts_with("/")) req.url = h.fake.base_url() + req.url;
    return http_send(shared_http_client(), h.ctx.config, req);
  }
  static HttpRequest req(std::string url, std::string method = "GET",
                         std::optional<std::string> body = {}) {
    HttpRequest r;
    r.url = std::move(url);
    r.method = std::move(method);
    r.body = std::move(body);
    return r;
  }
  static HttpRequest with_header(HttpRequest r, std::string name, std::string value) {
    r.headers.emplace_back(std::move(name), std::move(value));
    return r;
  }
  static Reply redirect(int status, const std::string& location) {
    Reply r = text_reply(status, "");
    // Replaces the whole header list of the text reply. The location may be a bare path or an
    // absolute URL; the tests use both.
    r.headers = {{"Location", location}};
    return r;
  }
};

TEST_F(HttpClientTest, AnswersOfAnyStatusComeBackWithTheirBody) {
  h.fake.script("GET", "/x", {text_reply(418, "teapot")});
  auto res = send(req("/x"));
  ASSERT_TRUE(res.has_value()) << res.error();
  EXPECT_EQ(res->status, 418);
  EXPECT_EQ(res->body, "teapot");
  EXPECT_FALSE(res->body_error.has_value());
}

TEST_F(HttpClientTest, ConnectionsAreReused) {
  ASSERT_TRUE(send(req("/a")).has_value());
  ASSERT_TRUE(send(req("/b")).has_value());
  auto sent = h.fake.requests();
  ASSERT_EQ(sent.size(), 2u);
  // A second connection would normally come from another client port, so equal ports show that
  // both requests used one connection.
  EXPECT_EQ(sent[0].remote_port, sent[1].remote_port);
}

// The Content-Type describes the body, so it has to go when the body goes. The answer for /result
// is not scripted, because only the request that arrives there matters.
TEST_F(HttpClientTest, SeeOtherTurnsAPostIntoAGetWithoutBody) {
  h.fake.script("POST", "/form", {redirect(303, "/result")});
  auto res = send(with_header(req("/form", "POST", "data"), "Content-Type", "text/plain"));
  ASSERT_TRUE(res.has_value()) << res.error();
  auto sent = h.fake.requests_to("GET", "/result");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, "");
  EXPECT_FALSE(sent[0].has_header("Content-Type"));
}

// Counterpart to the 303 case: a 307 must repeat the PUT with its data. The location is absolute
// here, which is followed because it stays on the fake's own origin.
TEST_F(HttpClientTest, TemporaryRedirectKeepsTheMethodAndBody) {
  h.fake.script("PUT", "/a", {redirect(307, h.fake.base_url() + "/b")});
  h.fake.script("PUT", "/b", {text_reply(200, "done")});
  auto res = send(req("/a", "PUT", "data"));
  ASSERT_TRUE(res.has_value()) << res.error();
  EXPECT_EQ(res->body, "done");
  ASSERT_EQ(h.fake.requests_to("PUT", "/b").size(), 1u);
  EXPECT_EQ(h.fake.requests_to("PUT", "/b")[0].body, "data");
}

TEST_F(HttpClientTest, EndlessRedirectsFail) {
  h.fake.script("GET", "/loop", {redirect(302, "/loop")});
  auto res = send(req("/loop"));
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error(), "too many redirects (more than 10)");
  // The limit counts redirects, not requests: the first request plus ten followed redirects make
  // 11, and the redirect in the eleventh answer is the one that fails. The single scripted reply
  // serves all of them.
  EXPECT_EQ(h.fake.requests_to("GET", "/loop").size(), 11u);
}

TEST_F(HttpClientTest, RedirectsLeavingTheHttpsOriginAreRefused) {
  fake::FakeLyvo other;
  std::string port = std::to_string(h.fake.port());
  // Each target leaves the origin in a different way: another server's port, the http scheme, and
  // another host name. The last two keep the fake's own port, and localhost counts as foreign even
  // though it normally leads to the same machine.
  for (const std::string& target : {other.base_url() + "/x", "http://127.0.0.1:" + port + "/x",
                                    "https://localhost:" + port + "/x"}) {
    h.fake.script("GET", "/away", {redirect(302, target)});
    auto res = send(with_header(req("/away"), "Authorization", "Bearer secret"));
    ASSERT_FALSE(res.has_value()) << target;
    EXPECT_EQ(res.error(), "refused a redirect that leaves https://127.0.0.1:" + port);
  }
  // The bearer token must not reach another origin, so the other server may see no request at all.
  // The fake's three requests are the one to /away in each round, so the targets on its own port
  // were not tried either.
  EXPECT_TRUE(other.requests().empty());
  EXPECT_EQ(h.fake.requests().size(), 3u);
}

TEST_F(HttpClientTest, WithoutRedirectsTheAnswerComesBackAsItIs) {
  h.fake.script("POST", "/token", {redirect(302, "/elsewhere")});
  HttpRequest token = req("/token", "POST", "a=b");
  // With redirects off a 302 is an ordinary answer: the caller gets the status as a value and
  // nothing is sent to the location.
  token.redirects = Redirects::None;
  auto res = send(token);
  ASSERT_TRUE(res.has_value()) << res.error();
  EXPECT_EQ(res->status, 302);
  EXPECT_TRUE(h.fake.requests_to("GET", "/elsewhere").empty());
}

// The line break would end the header and start a second one. The whole request fails before
// anything is sent, rather than going out with the header dropped or cut.
TEST_F(HttpClientTest, HeaderWithALineBreakIsNotSent) {
  auto res = send(with_header(req("/x"), "Authorization", "Bearer a\r\nX-Injected: 1"));
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(h.fake.requests().empty());
}

TEST_F(HttpClientTest, TimeOutIsATransportFailure) {
  Reply slow = text_reply(200, "late");
  slow.delay = std::chrono::seconds(30);  // the fake ends the wait when it stops
  h.fake.script("GET", "/slow", {slow});
  HttpRequest quick = req("/slow");
  // Far below the scripted delay of 30 seconds, so the client's limit is what ends the request.
  quick.timeout = std::chrono::milliseconds(300);
  auto res = send(quick);
  ASSERT_FALSE(res.has_value());
  EXPECT_NE(res.error().find("timed out"), std::string::npos) << res.error();
}

// The status arrives before the body breaks off, so the call still yields a value: 503 together
// with body_error. A connection dropped without an answer, as in the next test, yields an error
// instead.
TEST_F(HttpClientTest, BodyCutShortIsReportedBesideTheStatus) {
  Reply cut = fake::fault_reply(Fault::CutBody);
  cut.status = 503;
  h.fake.script("GET", "/cut", {cut});
  auto res = send(req("/cut"));
  ASSERT_TRUE(res.has_value()) << res.error();
  EXPECT_EQ(res->status, 503);
  EXPECT_TRUE(res->body_error.has_value());
}

TEST_F(HttpClientTest, DroppedConnectionIsATransportFailure) {
  h.fake.script("GET", "/drop", {fake::fault_reply(Fault::DropConnection)});
  EXPECT_FALSE(send(req("/drop")).has_value());
}

TEST_F(HttpClientTest, TheTestCaIsTrustedOnlyWhenConfigured) {
  // Without the CA file the fake's certificate cannot be verified. The TLS handshake fails before
  // any HTTP is exchanged, which is why the request log stays empty.
  h.ctx.config.ca_file.clear();
  auto res = send(req("/x"));
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(h.fake.requests().empty());
}

TEST_F(HttpClientTest, HostNamesCanBeMappedToTheLoopback) {
  fake::FakeLyvoOptions options;
  options.host_names = {"files.lyvo.ai"};
  fake::FakeLyvo media(options);
  ServiceConfig config = test::fake_service_config(media, h.dir / "media-ca.pem");
  // The entry reads host:port:address:port. A connection meant for files.lyvo.ai on 443 goes to
  // the loopback on the fake's port, while the URL keeps its public name.
  config.connect_to = {"files.lyvo.ai:443:127.0.0.1:" + std::to_string(media.port())};
  media.script("GET", "/take.wav", {text_reply(200, "RIFF")});
  auto res = http_send(shared_http_client(), config, req("https://files.lyvo.ai/take.wav"));
  ASSERT_TRUE(res.has_value()) << res.error();
  EXPECT_EQ(res->body, "RIFF");
  // The mapping changes only where the connection goes. The Host header still follows the URL, and
  // has no port because 443 is the default for https.
  EXPECT_EQ(media.requests().at(0).header("Host"), "files.lyvo.ai");
}

TEST_F(HttpClientTest, PlainHttpIsNotSpoken) {
  auto res = send(req("http://127.0.0.1:" + std::to_string(h.fake.port()) + "/x"));
  ASSERT_FALSE(res.has_value());
}

}  // namespace
}  // namespace quenlo
