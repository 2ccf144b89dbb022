/*
 * Waits on a loopback port for the browser's return from sign-in and turns one request into the
 * sign-in's result. run_callback_server binds the port, reports whether that worked, and lets
 * serve loop over a RequestQueue until a request, the time limit or a stop decides the result.
 * handle_callback_request judges a request from its target alone and touches no socket; serve
 * sends the page it chose. The port is closed before the result is sent, so the receiver doesn't
 * get a result while this server still holds the port.
 */
#include "auth/callback_server.h"

#include <curl/curl.h>

#include <chrono>
#include <map>
#include <utility>

#include "api/endpoints.h"
#include "api/form_encoding.h"
#include "auth/loopback_http.h"

namespace quenlo {

// The header's extern declaration gives this const external linkage. The page also answers a
// return that carries an error, not just a wrong state.
const std::string_view EXPIRED_PAGE =
    "<!doctype html><html><head><meta charset=utf-8><title>Expired</title><style>body{backgroun"
    "d:#101012;color:#f7f4ef;font-family:-apple-system,Helvetica,sans-serif;display:flex;align-"
    "items:center;justify-content:center;height:100vh;margin:0}</style></head><body><div><h1>Th"
    "is sign-in link expired</h1><p>Start again from Lyvo Cubase Quenlo.</p></div></body></html"
    ">";

const std::string_view SIGNED_IN_PAGE =
    "<!doctype html><html><head><meta charset=utf-8><title>Signed in</title><style>body{backgro"
    "und:#101012;color:#f7f4ef;font-family:-apple-system,Helvetica,sans-serif;display:flex;alig"
    "n-items:center;justify-content:center;height:100vh;margin:0}div{text-align:center}h1{font-"
    "weight:400;font-size:28px}p{color:#a3a3a3}</style></head><body><div><h1>You're signed in</"
    "h1><p>Go back to Lyvo Cubase Quenlo. You can close this tab.</p></div></body></html>";

namespace {

using namespace std::chrono_literals;

constexpr auto TIME_LIMIT = 300s;
constexpr auto WAIT_STEP = 250ms;
constexpr auto BIND_RETRY_PAUSE = 750ms;

struct ParsedTarget {
  std::string path;
  std::string query;
};

// Empty when the part is missing, as for a target without a query. With flags 0 the query stays
// percent-encoded, so form_decode_pairs can split before it decodes and code=a%26b yields a&b.
std::string url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

// The target read as a path on this host; nothing when "http://127.0.0.1" + target is no URL.
std::optional<ParsedTarget> parse_target(std::string_view target) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) return std::nullopt;
  std::string whole = "http://127.0.0.1" + std::string(target);
  if (curl_url_set(url.get(), CURLUPART_URL, whole.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return ParsedTarget{url_part(url.get(), CURLUPART_PATH), url_part(url.get(), CURLUPART_QUERY)};
}

CallbackStep expired_and_wait() {
  return {html_response(EXPIRED_PAGE), std::nullopt};
}

// Only Other carries text: the description if the form has one, else the error code itself.
CallbackError error_for(const std::string& error, const std::map<std::string, std::string>& form) {
  if (error == "access_denied") return {CallbackErrorKind::Cancelled, {}};
  if (error == "server_error" || error == "temporarily_unavailable")
    return {CallbackErrorKind::Unavailable, {}};
  auto description = form.find("error_description");
  return {CallbackErrorKind::Other, description != form.end() ? description->second : error};
}

// Pauses and tries again just once; the outcome of the second bind stands.
std::optional<UniqueFd> bind_with_retry(uint16_t port, Sleeper& sleeper) {
  if (auto fd = listen_on_loopback(port)) return fd;
  sleeper.sleep_for(BIND_RETRY_PAUSE);
  return listen_on_loopback(port);
}

// A null cancel flag counts as not cancelled.
bool should_stop(const CancelFlag& cancel, const OneShotSender<CallbackResult>& tx) {
  return (cancel && cancel->load()) || !tx.receiver_alive();
}

CallbackResult serve(int listen_fd, const std::string& expected_state, const CancelFlag& cancel,
                     const OneShotSender<CallbackResult>& tx, const Seams& seams) {
  const CallbackError cancelled{CallbackErrorKind::Cancelled, {}};
  const MonoTime start = seams.clock.mono_now();
  if (should_stop(cancel, tx)) return std::unexpected(cancelled);
  RequestQueue requests(listen_fd, seams.clock);
  for (;;) {
    // Checked at the top of each pass, so a steady run of requests can't stretch the limit.
    if (seams.clock.mono_now() - start > TIME_LIMIT)
      return std::unexpected(CallbackError{CallbackErrorKind::TimedOut, {}});
    auto request = requests.next();
    if (!request) {
      // On the sockets, not a sleep: a browser that arrives mid-step is answered at once.
      requests.wait(seams.sockets, WAIT_STEP);
      // Picks up what woke the wait; still nothing if the step ran out or a head is only partly
      // in.
      request = requests.next();
    }
    if (request) {
      CallbackStep step = handle_callback_request(request->target, expected_state);
      // The page goes out before the result ends the loop. Without an answer, the connection is
      // closed when request goes out of scope at the end of the pass.
      if (step.answer)
        answer_and_close(std::move(request->connection), serialize_response(*step.answer));
      // Comes before the stop check, so a code that has arrived wins over a cancel in the same
      // pass.
      if (step.result) return std::move(*step.result);
    }
    if (should_stop(cancel, tx)) return std::unexpected(cancelled);
  }
}

}  // namespace

PageAnswer html_response(std::string_view page) {
  return {200, "text/html; charset=utf-8", std::string(page)};
}

PageAnswer not_found_response() {
  return {404, "text/plain; charset=utf-8", "Not found"};
}

std::string serialize_response(const PageAnswer& response) {
  const char* reason = response.status == 200 ? "OK" : response.status == 404 ? "Not Found" : "";
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason + "\r\n";
  out += "Content-Type: " + response.content_type + "\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += response.body;
  return out;
}

CallbackStep handle_callback_request(std::string_view target, std::string_view expected_state) {
  auto parsed = parse_target(target);
  if (!parsed) return {};
  if (parsed->path != CALLBACK_PATH) return {not_found_response(), std::nullopt};
  std::map<std::string, std::string> form;
  // A name given twice keeps its last value.
  for (auto& [name, value] : form_decode_pairs(parsed->query)) form[name] = std::move(value);

  auto state = form.find("state");
  // The state is checked before error and code, so a request without this sign-in's state gets a
  // page but can't end the wait.
  if (state == form.end() || state->second != expected_state) return expired_and_wait();
  if (auto error = form.find("error"); error != form.end())
    return {html_response(EXPIRED_PAGE), std::unexpected(error_for(error->second, form))};
  if (auto code = form.find("code"); code != form.end())
    return {html_response(SIGNED_IN_PAGE), CallbackResult(code->second)};
  return expired_and_wait();
}

void run_callback_server(OneShotSender<CallbackResult> tx, std::string expected_state,
                         CancelFlag cancel, uint16_t port, Seams seams,
                         std::optional<OneShotSender<bool>> listening) {
  CallbackResult result = std::unexpected(CallbackError{CallbackErrorKind::PortUnavailable, {}});
  auto listener = bind_with_retry(port, seams.sleeper);
  // Sent before serve starts, since serve blocks until the sign-in is decided. A connection made
  // in between waits in the listener's backlog.
  if (listening) listening->send(listener.has_value());
  if (listener) result = serve(listener->get(), expected_state, cancel, tx, seams);
  listener.reset();  // the port (and every connection still open) is closed before the result goes
  tx.send(std::move(result));
}

}  // namespace quenlo
