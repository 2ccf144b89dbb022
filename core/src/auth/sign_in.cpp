/*
 * Carries one browser sign-in from start to final report. run_sign_in wraps sign_in_steps, which
 * makes the PKCE pair and the state, checks that the service answers, gets an authorisation code
 * through browser_step, trades it for tokens and then adds the profile. Failures travel up as
 * std::unexpected holding the user's text, and exceptions become such a text at the outermost
 * level. Only the challenge goes to the browser; the verifier stays here until the token request,
 * which ties the code to this sign-in.
 */
#include "auth/sign_in.h"

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>

#include "api/answer_json.h"
#include "api/endpoints.h"
#include "api/http_client.h"
#include "api/token_refresh.h"
#include "api/url.h"
#include "auth/pkce.h"
#include "base/wall_clock.h"

namespace quenlo {
namespace {

using namespace std::chrono_literals;

// If each try runs to its 3 s timeout and is followed by the 500 ms pause, an unreachable service
// is reported after about 10.5 s.
constexpr int REACHABILITY_TRIES = 3;
constexpr auto REACHABILITY_TIMEOUT = 3s;
constexpr auto REACHABILITY_PAUSE = 500ms;
constexpr auto USER_INFO_TIMEOUT = 30s;

// The job id stays 0 here; the sink stamps the real one.
void progress(const SignInSink& report, std::string_view text) {
  report(SignInProgress{.text = std::string(text)});
}

// Any HTTP answer at all, whatever its status, means the service can be reached.
bool service_reachable(const ApiContext& api) {
  HttpRequest req;
  req.url = api.config.api_base + std::string(AUTHORIZE_PATH);
  req.timeout = REACHABILITY_TIMEOUT;
  // A redirect is already an answer, so following it would prove nothing more.
  req.redirects = Redirects::None;
  req.max_body = 0;  // the answer's arrival is all that counts
  for (int attempt = 0; attempt < REACHABILITY_TRIES; ++attempt) {
    if (http_send(shared_http_client(), api.config, req)) return true;
    api.seams.sleeper.sleep_for(REACHABILITY_PAUSE);
  }
  return false;
}

// Clamps to the int64_t range, since signed overflow is undefined behaviour. The tests move b to
// the other side so that they can't overflow themselves: with a = max - 5 and b = 10, a > max - 10
// holds and the result is max.
int64_t saturating_add(int64_t a, int64_t b) {
  if (b > 0 && a > std::numeric_limits<int64_t>::max() - b)
    return std::numeric_limits<int64_t>::max();
  if (b < 0 && a < std::numeric_limits<int64_t>::min() - b)
    return std::numeric_limits<int64_t>::min();
  return a + b;
}

// Builds a session only from a complete answer: both tokens non-empty and a positive lifetime. The
// profile fields are left for read_profile.
std::expected<Session, std::string> session_from(const TokenResponse& answer,
                                                 const ApiContext& api) {
  if (!answer.access_token || answer.access_token->empty())
    return std::unexpected("Lyvo didn't send an access token.");
  if (!answer.refresh_token || answer.refresh_token->empty())
    return std::unexpected("Lyvo didn't send a refresh token.");
  // The negated comparison would also refuse a NaN, which "<= 0" would let through.
  if (!answer.expires_in || !(*answer.expires_in > 0))
    return std::unexpected("Lyvo sent a token without an expiry.");
  Session s;
  s.access_token = *answer.access_token;
  s.refresh_token = *answer.refresh_token;
  // Turns a relative lifetime into a point on the wall clock: 3,600,000 ms at a reading of
  // 1,000,000 gives 4,600,000. A huge lifetime stops at the maximum instead of wrapping into the
  // past.
  s.expires_at = saturating_add(wall_ms(api.seams.clock), token_lifetime_ms(answer.expires_in));
  s.api_base = api.config.api_base;
  s.scope = answer.scope.value_or("");
  return s;
}

// Best effort: a profile that cannot be had leaves the fields empty.
void read_profile(Session& session, const ApiContext& api) {
  HttpRequest req;
  req.url = api.config.api_base + std::string(USER_INFO_PATH);
  req.timeout = USER_INFO_TIMEOUT;
  req.headers = {{"Authorization", "Bearer " + session.access_token}};
  // One byte above the limit, so the size check below can tell a body that just fits from one that
  // is too long.
  req.max_body = ANSWER_MAX_BYTES + 1;
  auto answer = http_send(shared_http_client(), api.config, req);
  if (!answer || answer->status >= 400 || answer->body_error) return;
  if (answer->body.size() > ANSWER_MAX_BYTES) return;
  if (auto info = read_answer_json(answer->body)) apply_user_info(*info, session);
}

// Starts the callback server and waits for what the browser brings back. The browser is sent
// only once the server listens: a server still waiting to retry its bind would refuse it.
std::expected<std::string, std::string> browser_step(const std::string& state,
                                                     const std::string& challenge,
                                                     const CancelFlag& cancel,
                                                     const SignInSink& report,
                                                     const ApiContext& api) {
  const uint16_t port = api.config.callback_port;
  auto [result_tx, result_rx] = make_one_shot<CallbackResult>();
  auto [listening_tx, listening_rx] = make_one_shot<bool>();
  // The task moves the senders out of their shared pointers, so it can run only once. Holding them
  // by shared_ptr keeps the closure copyable even where a sender is not. The other captures are
  // copies, so the task refers to none of this call's locals.
  auto started = api.seams.spawner.spawn(
      "", [result_tx = std::make_shared<OneShotSender<CallbackResult>>(std::move(result_tx)),
           listening_tx = std::make_shared<OneShotSender<bool>>(std::move(listening_tx)), state,
           cancel, port, seams = api.seams]() mutable {
        run_callback_server(std::move(*result_tx), state, cancel, port, seams,
                            std::move(*listening_tx));
      });
  if (!started)
    return std::unexpected(fmt::format("Couldn't start the sign-in: {}", started.error()));
  // Blocks until the server's one result arrives. An empty optional means no result came;
  // otherwise the inner expected holds either the code or the error to put into words.
  auto server_result = [&]() -> std::expected<std::string, std::string> {
    auto result = result_rx.receive();
    if (!result) return std::unexpected("receiving on a closed channel");
    if (!*result) return std::unexpected(callback_error_text(result->error(), port));
    return **result;
  };
  // Not listening: the port could not be had, and the server's own result says so.
  if (listening_rx.receive() != std::optional<bool>(true)) return server_result();

  const std::string redirect = redirect_address(port);
  auto opened =
      api.seams.opener.open(authorize_address(api.config.api_base, redirect, state, challenge));
  if (!opened) {
    // The server would keep the port for its full time limit; stop it and wait until the port is
    // free, so that trying again at once works.
    result_rx.close_and_wait();
    return std::unexpected(fmt::format("Couldn't open your browser: {}", opened.error()));
  }
  progress(report, WAITING_FOR_BROWSER_TEXT);
  return server_result();
}

std::expected<Session, std::string> sign_in_steps(const SignInSink& report,
                                                  const CancelFlag& cancel, const ApiContext& api) {
  const Pkce pkce = make_pkce();
  const std::string state = make_state();
  // Reported before the reachability check, so the user sees a text while its tries run.
  progress(report, OPENING_BROWSER_TEXT);
  if (!service_reachable(api))
    return std::unexpected("Can't reach Lyvo. Check your internet, then try again.");
  auto code = browser_step(state, pkce.challenge, cancel, report, api);
  if (!code) return std::unexpected(code.error());

  progress(report, FINISHING_UP_TEXT);
  // The redirect address must equal the one in the authorisation request, so both come from
  // redirect_address with the same port. The service hashes the verifier and compares it with the
  // challenge it was given earlier.
  auto answer = post_token_request({{"grant_type", "authorization_code"},
                                    {"client_id", OAUTH_CLIENT_ID},
                                    {"code", *code},
                                    {"redirect_uri", redirect_address(api.config.callback_port)},
                                    {"code_verifier", pkce.verifier}},
                                   api);
  if (!answer) return std::unexpected(answer.error());
  auto session = session_from(*answer, api);
  // Runs only once the tokens are held; its failure doesn't fail the sign-in.
  if (session) read_profile(*session, api);
  return session;
}

}  // namespace

std::string redirect_address(uint16_t port) {
  return fmt::format("http://127.0.0.1:{}{}", port, CALLBACK_PATH);
}

// Takes unescaped values: the scope contains spaces and the redirect is itself an address, so the
// encoding is left to form_urlencode. The base and the path are joined with nothing between them.
std::string authorize_address(std::string_view api_base, std::string_view redirect,
                              std::string_view state, std::string_view challenge) {
  std::vector<std::pair<std::string, std::string>> query{{"response_type", "code"},
                                                         {"client_id", OAUTH_CLIENT_ID},
                                                         {"redirect_uri", std::string(redirect)},
                                                         {"scope", std::string(SIGN_IN_SCOPE)},
                                                         {"state", std::string(state)},
                                                         {"code_challenge", std::string(challenge)},
                                                         {"code_challenge_method", "S256"}};
  return fmt::format("{}{}?{}", api_base, AUTHORIZE_PATH, form_urlencode(query));
}

std::string callback_error_text(const CallbackError& error, uint16_t port) {
  switch (error.kind) {
    case CallbackErrorKind::Cancelled:
      return "Sign-in was cancelled.";
    case CallbackErrorKind::Unavailable:
      return "Lyvo is busy right now. Try again in a moment.";
    case CallbackErrorKind::Other:
      return fmt::format("Sign-in didn't work: {}", error.text);
    case CallbackErrorKind::TimedOut:
      return "Sign-in timed out. Try again.";
    case CallbackErrorKind::PortUnavailable:
      return fmt::format(
          "Another app is using the sign-in port {}. Quit the original Lyvo Quenlo and try again.",
          port);
  }
  // Reached by a kind that no case names; without it the function would end without a value, which
  // is undefined.
  return "Sign-in didn't work.";
}

// Anything but an object leaves the session untouched. An object overwrites all five fields, so a
// missing one becomes empty: {"handle": "mira", "display_name": ""} gives the display name "mira"
// and an empty user_id.
void apply_user_info(const nlohmann::json& info, Session& session) {
  if (!info.is_object()) return;
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = info.find(key);
    // The type is checked first because get<std::string>() throws on a number or null.
    if (it == info.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  session.user_id = text("user_id").value_or("");
  session.handle = text("handle").value_or("");
  auto display = text("display_name");
  session.display_name = display && !display->empty() ? *display : text("handle").value_or("");
  session.email = text("email").value_or("");
  session.avatar_url = text("avatar_url").value_or("");
}

void run_sign_in(const SignInSink& report, CancelFlag cancel, const ApiContext& api) {
  std::expected<Session, std::string> outcome;
  // Turns exceptions from the steps into an ordinary failure, so that they don't escape the
  // thread's body.
  try {
    outcome = sign_in_steps(report, cancel, api);
  } catch (const std::exception& e) {
    outcome = std::unexpected(fmt::format("Sign-in didn't work: {}", e.what()));
  }
  // Outside the try block, so an exception from the sink can't lead to a second final report.
  if (outcome)
    report(SignedIn{.session = std::move(*outcome)});
  else
    report(SignInFailed{.error = std::move(outcome.error())});
}

}  // namespace quenlo
