#include "api/token_refresh.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <random>

#include "api/answer_json.h"
#include "api/demo_session.h"
#include "api/endpoints.h"
#include "api/http_client.h"
#include "api/url.h"
#include "base/log.h"
#include "base/strict_json.h"
#include "base/unicode_text.h"
#include "base/wall_clock.h"

namespace quenlo {
namespace {

using std::chrono::milliseconds;

// nlohmann says "[json.exception.parse_error.101] parse error at line 1, column 2: <what>";
// the error text reads "<what> at line 1 column 2".
std::string describe_json_error(const std::string& what) {
  static constexpr std::string_view MARKER = "parse error at line ";
  size_t at = what.find(MARKER);
  if (at == std::string::npos) return what;
  size_t line_at = at + MARKER.size();
  size_t comma = what.find(", column ", line_at);
  size_t colon = comma == std::string::npos ? comma : what.find(": ", comma);
  if (colon == std::string::npos) return what;
  return fmt::format("{} at line {} column {}", what.substr(colon + 2),
                     what.substr(line_at, comma - line_at),
                     what.substr(comma + 9, colon - comma - 9));
}

template <class T, class Read>
std::expected<void, std::string> read_member(const JsonObjectView& view, const char* key, Read read,
                                             std::optional<T>& out) {
  auto found = view.find(key);
  if (!found) return std::unexpected(found.error());
  if (*found == nullptr || (*found)->is_null()) return {};
  auto value = read(**found);
  if (!value) return std::unexpected(fmt::format("`{}`: {}", key, value.error()));
  out = std::move(*value);
  return {};
}

milliseconds jitter() {
  thread_local std::mt19937 random{std::random_device{}()};
  return milliseconds(std::uniform_int_distribution<int>(0, 249)(random));
}

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return sum;
}

// At least the margin left; also false for an expiry before now, without overflowing.
bool fresh_enough(int64_t expires_at, int64_t now) {
  return expires_at >= now && expires_at - now >= REFRESH_MARGIN_MS;
}

std::expected<Session, std::string> renewed_session(const Session& old, const TokenResponse& answer,
                                                    int64_t now) {
  if (!answer.access_token || answer.access_token->empty())
    return std::unexpected(std::string("No access token in refresh."));
  Session s = old;
  s.access_token = *answer.access_token;
  if (answer.refresh_token && !answer.refresh_token->empty())
    s.refresh_token = *answer.refresh_token;
  s.expires_at = saturating_add(now, token_lifetime_ms(answer.expires_in));
  if (answer.scope) s.scope = *answer.scope;
  return s;
}

// The slot still holds the session this refresh started from: nobody signed out or signed in
// anew meanwhile. Only then may the refresh store or end anything.
bool is_current(const std::optional<Session>& current, const Session& started_from) {
  return current && current->refresh_token == started_from.refresh_token;
}

// The check and the save are one step under the session lock, which a sign-out also takes to
// clear the slot: a renewed session is never stored after the user signed out.
void store_if_current(SessionSlot& slot, const Session& started_from, const Session& renewed,
                      const ApiContext& ctx) {
  std::lock_guard lock(slot.mutex);
  if (!is_current(slot.session, started_from)) return;
  save_session(renewed, ctx);
  slot.session = renewed;
}

// Ends the session only while it is still the one the refresh started from, deleting the stored
// copy in the same step so that a sign-in arriving meanwhile keeps its own. The generation stays:
// the SignedOut a caller reports next belongs to this very sign-in.
ApiError end_session(SessionSlot& slot, const Session& started_from, const std::string& error,
                     const ApiContext& ctx) {
  {
    std::lock_guard lock(slot.mutex);
    if (is_current(slot.session, started_from)) {
      slot.session.reset();
      // Another process sharing the data folder may have signed in anew or renewed the tokens
      // (which is why ours was refused): its stored sign-in is not ours to delete.
      std::optional<Session> stored = load_stored_session(ctx);
      if (!stored || is_current(stored, started_from)) delete_stored_session(ctx);
    }
  }
  return api_error_from_text(fmt::format("session expired ({})", error));
}

// A copy of the current session, unless there is none or it is the demo's. The demo is not
// signed out (status 0, not 401): it just never talks to the service.
std::expected<Session, ApiError> session_to_use(const SessionSlot& slot) {
  auto copy = copy_session(slot);
  if (!copy) return std::unexpected(api_error_from_text("not signed in"));
  if (copy->access_token == DEMO_ACCESS_TOKEN)
    return std::unexpected(ApiError{0, std::string(DEMO_NOT_SENT), ""});
  return *copy;
}

bool refused_by_service(const std::string& error) {
  return error.starts_with("HTTP 4") || error == "invalid_client";
}

}  // namespace

int64_t token_lifetime_ms(std::optional<double> expires_in) {
  if (!expires_in) return DEFAULT_TOKEN_LIFETIME_MS;
  double ms = std::trunc(*expires_in * 1000.0);
  if (ms >= 9.223372036854775807e18) return std::numeric_limits<int64_t>::max();
  if (ms <= -9.223372036854775808e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(ms);
}

std::expected<TokenResponse, std::string> read_token_response(std::string_view body) {
  auto doc = parse_strict_json(body);
  if (!doc) return std::unexpected(describe_json_error(doc.error()));
  auto view = JsonObjectView::of(*doc);
  if (!view) return std::unexpected(view.error());
  TokenResponse t;
  std::expected<void, std::string> ok;
  if (ok) ok = read_member(*view, "access_token", json_string, t.access_token);
  if (ok) ok = read_member(*view, "refresh_token", json_string, t.refresh_token);
  if (ok) ok = read_member(*view, "expires_in", json_f64, t.expires_in);
  if (ok) ok = read_member(*view, "scope", json_string, t.scope);
  if (!ok) return std::unexpected(ok.error());
  return t;
}

std::expected<TokenResponse, std::string> post_token_request(const FormPairs& form,
                                                             const ApiContext& ctx) {
  HttpRequest req;
  req.method = "POST";
  req.url = ctx.config.api_base + std::string(TOKEN_PATH);
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  req.body = form_urlencode(form);
  req.redirects = Redirects::None;
  req.max_body = ANSWER_MAX_BYTES + 1;
  std::string last_error;
  for (int n = 0; n < 3; ++n) {
    if (n > 0) ctx.seams.sleeper.sleep_for(milliseconds(250 << n) + jitter());
    auto res = http_send(shared_http_client(), ctx.config, req);
    if (!res) {
      last_error = res.error();
      continue;
    }
    if (res->status >= 400) {
      std::string text = res->body_error ? std::string() : to_valid_utf8(res->body);
      if (text.find("invalid_client") != std::string::npos)
        return std::unexpected(std::string("invalid_client"));
      if (res->status < 500)
        return std::unexpected(fmt::format("HTTP {}: {}", res->status, first_scalars(text, 200)));
      last_error = fmt::format("HTTP {}", res->status);
      continue;
    }
    if (res->body_error) return std::unexpected(*res->body_error);
    if (res->body.size() > ANSWER_MAX_BYTES)
      return std::unexpected(
          fmt::format("Failed to read JSON: more than {} bytes", ANSWER_MAX_BYTES));
    auto token = read_token_response(res->body);
    if (!token) return std::unexpected("Failed to read JSON: " + token.error());
    return token;
  }
  return std::unexpected(last_error);
}

std::mutex& token_refresh_lock() {
  static auto* lock = new std::mutex();
  return *lock;
}

std::expected<std::string, ApiError> access_token_for_request(const SharedSession& session,
                                                              bool force, const ApiContext& ctx) {
  auto copy = session_to_use(*session);
  if (!copy) return std::unexpected(copy.error());
  if (!force && fresh_enough(copy->expires_at, wall_ms(ctx.seams.clock))) return copy->access_token;

  std::lock_guard refreshing(token_refresh_lock());
  copy = session_to_use(*session);  // another thread may have refreshed or signed out meanwhile
  if (!copy) return std::unexpected(copy.error());
  if (!force && fresh_enough(copy->expires_at, wall_ms(ctx.seams.clock))) return copy->access_token;

  auto started = ctx.seams.clock.mono_now();
  auto answer = post_token_request({{"grant_type", "refresh_token"},
                                    {"client_id", OAUTH_CLIENT_ID},
                                    {"refresh_token", copy->refresh_token}},
                                   ctx);
  std::expected<Session, std::string> renewed =
      answer ? renewed_session(*copy, *answer, wall_ms(ctx.seams.clock))
             : std::unexpected(answer.error());
  log_timed_step(ctx.seams.env, "lyvo: sign-in refreshed", ctx.seams.clock.mono_now() - started);

  if (renewed) {
    store_if_current(*session, *copy, *renewed, ctx);
    return renewed->access_token;
  }
  const std::string& error = renewed.error();
  if (copy->expires_at > wall_ms(ctx.seams.clock) && !refused_by_service(error))
    return copy->access_token;
  return std::unexpected(end_session(*session, *copy, error, ctx));
}

}  // namespace quenlo
