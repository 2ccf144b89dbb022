// The fake service's sign-in endpoints, which the sign-in tests lean on.
#include <gtest/gtest.h>

#include "api/http_client.h"
#include "api/url.h"
#include "auth/pkce.h"
#include "auth/sign_in.h"
#include "fake_lyvo/fake_lyvo.h"
#include "service_harness.h"
#include "temp_dir.h"

using namespace quenlo;
using namespace quenlo::test;

namespace {

class FakeOAuthTest : public testing::Test {
 protected:
  // Runs in the body because config_ needs fake_ and dir_, which are complete by then.
  FakeOAuthTest() { config_ = fake_service_config(fake_, dir_ / "ca.pem"); }

  // Redirects are not followed, so a test sees the 302 itself and nothing is sent to the callback
  // address. A transport failure fails the test and gives a default response; its error text is
  // read only in that case.
  HttpResponse get(const std::string& url) {
    HttpRequest req;
    req.url = url;
    req.redirects = Redirects::None;
    auto answer = http_send(shared_http_client(), config_, req);
    EXPECT_TRUE(answer.has_value()) << answer.error();
    return answer.value_or(HttpResponse{});
  }

  // Sends the form of the authorization-code grant. A transport failure is not reported here but
  // comes back as a default response, so the caller has to check the status.
  HttpResponse exchange(const std::string& code, const std::string& verifier) {
    HttpRequest req;
    req.method = "POST";
    req.url = fake_.base_url() + "/api/v2/external/oauth/token/";
    req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    req.body = form_urlencode({{"grant_type", "authorization_code"},
                               {"client_id", "lyvo-link"},
                               {"code", code},
                               {"redirect_uri", redirect_},
                               {"code_verifier", verifier}});
    return http_send(shared_http_client(), config_, req).value_or(HttpResponse{});
  }

  // The state is a fixed "st", as no test here looks at it.
  std::string authorize(const Pkce& pkce) {
    return authorize_address(fake_.base_url(), redirect_, "st", pkce.challenge);
  }

  TempDir dir_;
  fake::FakeLyvo fake_;
  ServiceConfig config_;
  std::string redirect_ = redirect_address(40000);
};

}  // namespace

TEST_F(FakeOAuthTest, PageWithoutQueryIsABadRequest) {
  EXPECT_EQ(get(fake_.base_url() + "/api/v2/external/oauth/authorize/").status, 400);
}

TEST_F(FakeOAuthTest, CodeIsRedeemedOnceAndOnlyWithTheRightVerifier) {
  Pkce pkce = make_pkce();
  auto page = get(authorize(pkce));
  EXPECT_EQ(page.status, 302);
  // The code travels in the redirect; the browser test reads it there. Here: the fake's counter.
  EXPECT_EQ(exchange("code-1", make_pkce().verifier).status, 400);  // wrong verifier uses it up
  get(authorize(pkce));
  // The second visit to the authorize page issued code-2. It is accepted once and refused when
  // repeated, so the counter stands at 1 after three exchanges.
  EXPECT_EQ(exchange("code-2", pkce.verifier).status, 200);
  EXPECT_EQ(exchange("code-2", pkce.verifier).status, 400);
  EXPECT_EQ(fake_.verified_code_exchanges(), 1);
}

TEST_F(FakeOAuthTest, DecisionSendsAnErrorBack) {
  // The decision holds the error, its description and a state to send back, left unset here. A
  // refusal travels as a redirect too, hence the same 302 as for a code.
  fake_.set_authorize_decision({"access_denied", std::string("The user said no"), std::nullopt});
  EXPECT_EQ(get(authorize(make_pkce())).status, 302);
  EXPECT_EQ(exchange("code-1", "x").status, 400);
}
