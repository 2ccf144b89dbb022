/*
 * Sends one request to the service and turns whatever happens into a JSON value or an ApiError.
 * api_request settles the address, then loops: get a token, build and send the request, and sort
 * the outcome into a retry, a forced token refresh, an error or a value. The token is asked for
 * again on each pass, so a pass after a refresh doesn't reuse the old string. Only a GET is ever
 * sent again, as another method may already have taken effect.
 */
#include "api/api_request.h"

#include <fmt/format.h>

#include "api/answer_json.h"
#include "api/http_client.h"
#include "api/token_refresh.h"
#include "api/url.h"
#include "base/unicode_text.h"

namespace quenlo {
namespace {

bool retryable(uint16_t status) {
  return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
         status == 504;
}

std::string transport_message(std::string_view method, int attempt,
                              const std::string& description) {
  // A POST has no retries, so its failure always comes at attempt 1 and lands here, without the
  // transport's description.
  if (method == "POST" && attempt == 1)
    return "Network request failed. Check your connection. The request may have reached Lyvo; it "
           "was not "
           "sent again.";
  return fmt::format("Network request failed after {} attempts. Check your connection. ({})",
                     attempt, description);
}

ApiError status_error(std::string_view method, std::string_view path, uint16_t status,
                      std::string body, int attempt) {
  // The query is left out of the message: "/clips?ids=1" shows as "/clips". With no '?', find
  // gives npos and the whole path stays.
  std::string_view shown_path = path.substr(0, path.find('?'));
  std::string message = fmt::format("{} {} → HTTP {}: {}{}", method, shown_path, status,
                                    first_scalars(body, MESSAGE_BODY_CHARS),
                                    attempt == 3 ? " After 3 attempts. Please try again." : "");
  // The body is moved only now, after the message has taken its excerpt from it.
  return ApiError{status, std::move(message), std::move(body)};
}

// A complete body that is not one JSON value we read (too large or too deep included) is null.
nlohmann::json json_or_null(const HttpResponse& res) {
  if (res.body.size() > ANSWER_MAX_BYTES) return nullptr;
  std::optional<nlohmann::json> value = read_answer_json(res.body);
  return value ? std::move(*value) : nlohmann::json(nullptr);
}

HttpRequest build_request(std::string_view method, const std::string& address,
                          const std::string& token, const std::optional<nlohmann::json>& body) {
  HttpRequest req;
  req.method = std::string(method);
  req.url = address;
  req.headers = {{"Authorization", "Bearer " + token}};
  if (body) {
    req.headers.emplace_back("Content-Type", "application/json");
    // With `replace`, invalid UTF-8 in a string becomes U+FFFD; the default handler would throw.
    req.body = body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  req.redirects = Redirects::SameOrigin;
  req.max_body = ANSWER_MAX_BYTES + 1;  // one byte more tells a body over the limit
  return req;
}

}  // namespace

ApiError api_error_from_text(std::string text) {
  std::string message = fmt::format("HTTP 401: {}", first_scalars(text, MESSAGE_BODY_CHARS));
  return ApiError{401, std::move(message), std::move(text)};
}

std::expected<nlohmann::json, ApiError> api_request(const SharedSession& session,
                                                    std::string_view method, std::string_view path,
                                                    const std::optional<nlohmann::json>& body,
                                                    const ApiContext& ctx) {
  bool absolute = path.size() >= 4 && path.starts_with("http");
  std::string address = absolute ? std::string(path) : ctx.config.api_base + std::string(path);
  // Checked before a token is asked for, so a foreign address ends the call without touching the
  // session.
  if (absolute && !same_https_origin(address, ctx.config.api_base))
    return std::unexpected(
        ApiError{0,
                 fmt::format("{} {} → not sent: the sign-in goes only to {}.", method,
                             path.substr(0, path.find('?')), ctx.config.api_base),
                 ""});
  int attempt = 1;
  int retries_left = method == "GET" ? 2 : 0;
  bool forced_refresh_done = false;
  auto pause_and_count = [&] {
    // The shift gives 1000 ms after attempt 1 and 2000 ms after attempt 2, so the pause must come
    // before the count goes up.
    ctx.seams.sleeper.sleep_for(std::chrono::milliseconds(1000LL << (attempt - 1)));
    ++attempt;
    --retries_left;
  };
  for (;;) {
    auto token = access_token_for_request(session, false, ctx);
    if (!token) return std::unexpected(token.error());
    auto res =
        http_send(shared_http_client(), ctx.config, build_request(method, address, *token, body));
    // A success whose body was cut short or timed out is no answer at all, not an empty one.
    if (res && res->status < 400 && res->body_error) res = std::unexpected(*res->body_error);
    if (!res) {
      if (retries_left > 0) {
        pause_and_count();
        continue;
      }
      return std::unexpected(ApiError{0, transport_message(method, attempt, res.error()), ""});
    }
    // The refresh takes no pause and uses up no attempt, so a GET can go out four times in all. A
    // second 401 falls through to the error below, since 401 is not retryable.
    if (res->status == 401 && method == "GET" && !forced_refresh_done) {
      auto forced = access_token_for_request(session, true, ctx);
      if (!forced) return std::unexpected(forced.error());
      forced_refresh_done = true;
      continue;
    }
    if (res->status >= 400) {
      // An error answer keeps its status even when its body was cut short; only the text is
      // dropped.
      std::string text = res->body_error ? std::string() : to_valid_utf8(res->body);
      if (retryable(res->status) && retries_left > 0) {
        pause_and_count();
        continue;
      }
      return std::unexpected(status_error(method, path, res->status, std::move(text), attempt));
    }
    return json_or_null(*res);
  }
}

std::optional<std::string> sign_in_changed(const SessionSlot& slot, uint64_t generation) {
  if (session_generation(slot) == generation) return std::nullopt;
  // Gives "HTTP 401: not signed in".
  return api_error_from_text("not signed in").message;
}

}  // namespace quenlo
