/*
 * Checks how one callback request is judged, without a socket. handle_callback_request takes a
 * request target and the expected state and gives back a step with two optional parts: the page to
 * send, and the result that ends the sign-in. The table compares both parts, because they vary
 * independently: a page without a result means that the wait goes on, and no page means that the
 * request gets no reply. Two tests before the table pin the pages and the bytes of a 404 answer.
 */
#include <gtest/gtest.h>

#include "auth/callback_server.h"

using namespace quenlo;

namespace {

// The rows below rely on its spelling: one writes the leading 0 as %30, another puts the letters
// in upper case.
const std::string STATE = "0123456789abcdef0123456789abcdef";

// Gives a target whose state is right, so that the rest alone decides the case. An empty rest adds
// no "&", and the target then ends with the state.
std::string with_state(const std::string& rest) {
  return "/oauth/callback?state=" + STATE + (rest.empty() ? "" : "&" + rest);
}

CallbackError error(CallbackErrorKind kind, std::string text = {}) {
  return {kind, std::move(text)};
}

}  // namespace

TEST(CallbackPages, AreExactlyTheServiceBytes) {
  // The sizes guard the whole pages, as the checks below look only at parts of them.
  EXPECT_EQ(EXPIRED_PAGE.size(), 361u);
  EXPECT_EQ(SIGNED_IN_PAGE.size(), 444u);
  EXPECT_TRUE(
      EXPIRED_PAGE.starts_with("<!doctype html><html><head><meta charset=utf-8><title>Expired"));
  EXPECT_NE(EXPIRED_PAGE.find("<h1>This sign-in link expired</h1><p>Start again from Lyvo Cubase "
                              "Quenlo.</p>"),
            std::string_view::npos);
  EXPECT_NE(SIGNED_IN_PAGE.find("<h1>You're signed in</h1><p>Go back to Lyvo Cubase Quenlo. You "
                                "can close this tab.</p>"),
            std::string_view::npos);
  EXPECT_TRUE(SIGNED_IN_PAGE.ends_with("</div></body></html>"));
}

TEST(CallbackPages, HtmlAndNotFoundAnswers) {
  auto page = html_response(SIGNED_IN_PAGE);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(page.body, SIGNED_IN_PAGE);
  auto missing = not_found_response();
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "Not found");
  // Content-Length counts the body only: "Not found" is 9 bytes.
  EXPECT_EQ(serialize_response(missing),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 9\r\nConnection: close\r\n\r\nNot found");
}

// An empty result keeps the server waiting, while a result that holds an error ends the sign-in
// just as a code does.
struct RequestCase {
  const char* name;
  std::string target;
  std::optional<PageAnswer> answer;
  std::optional<CallbackResult> result;
};

class CallbackRequest : public testing::TestWithParam<RequestCase> {};

TEST_P(CallbackRequest, AnswersAndDecides) {
  const auto& c = GetParam();
  CallbackStep step = handle_callback_request(c.target, STATE);
  EXPECT_EQ(step.answer, c.answer);
  EXPECT_EQ(step.result, c.result);
}

const auto expired = html_response(EXPIRED_PAGE);
const auto signed_in = html_response(SIGNED_IN_PAGE);
const std::optional<CallbackResult> waits;

// The rows fix the order of the checks: another path gives 404 even with the right state, a wrong
// state gives the expired page even with a code, and an error beats a code. Values are decoded
// before use: "Scope+not+allowed%3A%20x%2By" becomes "Scope not allowed: x+y", where a bare plus
// is a space and %2B stays a plus.
INSTANTIATE_TEST_SUITE_P(
    Table, CallbackRequest,
    testing::Values(
        RequestCase{"OtherPathIsNotFound", "/favicon.ico", not_found_response(), waits},
        RequestCase{"TrailingSlashIsAnotherPath", "/oauth/callback/?state=" + STATE + "&code=c",
                    not_found_response(), waits},
        RequestCase{"MissingStateExpires", "/oauth/callback?code=abc", expired, waits},
        RequestCase{"WrongStateExpires", "/oauth/callback?state=ffff&code=abc", expired, waits},
        RequestCase{"StateComparedByteForByte",
                    "/oauth/callback?state=0123456789ABCDEF0123456789ABCDEF&code=abc", expired,
                    waits},
        RequestCase{"EscapedStateIsDecodedFirst",
                    "/oauth/callback?state=%30123456789abcdef0123456789abcdef&code=abc", signed_in,
                    CallbackResult("abc")},
        RequestCase{"CodeSignsIn", with_state("code=the-code"), signed_in,
                    CallbackResult("the-code")},
        RequestCase{"LastCodeCounts", with_state("code=first&code=second"), signed_in,
                    CallbackResult("second")},
        RequestCase{"AccessDeniedIsCancelled", with_state("error=access_denied"), expired,
                    std::unexpected(error(CallbackErrorKind::Cancelled))},
        RequestCase{"ServerErrorIsUnavailable", with_state("error=server_error"), expired,
                    std::unexpected(error(CallbackErrorKind::Unavailable))},
        RequestCase{"TemporarilyUnavailable", with_state("error=temporarily_unavailable"), expired,
                    std::unexpected(error(CallbackErrorKind::Unavailable))},
        RequestCase{
            "OtherErrorTakesDecodedDescription",
            with_state("error=invalid_scope&error_description=Scope+not+allowed%3A%20x%2By"),
            expired, std::unexpected(error(CallbackErrorKind::Other, "Scope not allowed: x+y"))},
        RequestCase{"EmptyDescriptionStillCounts",
                    with_state("error=invalid_scope&error_description="), expired,
                    std::unexpected(error(CallbackErrorKind::Other, ""))},
        RequestCase{"OtherErrorWithoutDescription", with_state("error=invalid_request"), expired,
                    std::unexpected(error(CallbackErrorKind::Other, "invalid_request"))},
        RequestCase{"ErrorWinsOverCode", with_state("code=abc&error=access_denied"), expired,
                    std::unexpected(error(CallbackErrorKind::Cancelled))},
        RequestCase{"NeitherCodeNorErrorWaits", with_state(""), expired, waits},
        RequestCase{"InvalidPortIsDroppedUnanswered",
                    ":99999/oauth/callback?state=" + STATE + "&code=abc", std::nullopt, waits}),
    [](const auto& param_info) { return std::string(param_info.param.name); });
