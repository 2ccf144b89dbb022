#pragma once
// The process's one HTTPS client for the API, the token endpoint and the sign-in: libcurl with
// its built-in roots, connections kept for reuse, proxies from the environment and USER_AGENT.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/service_config.h"

namespace quenlo {

inline constexpr std::string_view USER_AGENT =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "LyvoQuenlo/0.7.34 Chrome/146.0.7680.166 Electron/41.1.1 Safari/537.36";

enum class Redirects {
  None,        // a redirect answer is returned as it is
  SameOrigin,  // followed while it stays on the request's own https origin; anything else fails
  Checked,     // followed while HttpRequest::redirect_allowed accepts the new address
};

// A request body read piece by piece while it goes out, so a large file never sits in memory.
struct BodySource {
  uint64_t size = 0;  // sent as the Content-Length
  // Fills at most `capacity` bytes; 0 at the end; an error text ends the exchange with that text.
  std::function<std::expected<size_t, std::string>(char* into, size_t capacity)> read;
  // Back to the first byte, for a redirect that sends the body again.
  std::function<std::expected<void, std::string>()> restart;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  BodySource* streamed_body = nullptr;        // instead of `body`; must outlive the exchange
  std::chrono::milliseconds timeout{30'000};  // for the whole exchange, redirects included
  Redirects redirects = Redirects::SameOrigin;
  std::function<bool(std::string_view url)> redirect_allowed;  // for Redirects::Checked
  // Reads at most this many body bytes; the rest of the answer is not read (no error).
  std::optional<size_t> max_body;
  size_t expected_body = 0;  // reserved up front when the caller knows the length
  // When set, the body goes here instead of the response's text: media kept as bytes is never
  // copied from one buffer into the other.
  std::vector<uint8_t>* body_into = nullptr;
  // Checked while the exchange runs; once true the exchange ends as a transport failure.
  const std::atomic<bool>* abort = nullptr;
};

struct HttpResponse {
  uint16_t status = 0;
  std::string body;
  // Set when the status line and headers came but the body could not be read whole.
  std::optional<std::string> body_error;
  // The final answer's headers in arrival order, names as sent, values without surrounding blanks.
  std::vector<std::pair<std::string, std::string>> headers;
  // The first value of a header, its name compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpClient;

// Built once on first use, under a once-only initialisation; lives until the process ends.
HttpClient& shared_http_client();

// A client of its own (its own connections), for callers that must not share the API's.
struct HttpClientDeleter {
  void operator()(HttpClient* client) const;
};
using OwnedHttpClient = std::unique_ptr<HttpClient, HttpClientDeleter>;
OwnedHttpClient make_http_client();

// One exchange. A transport failure (no HTTP answer: name resolution, connection, TLS, time-out,
// a refused or endless redirect) is returned as the client's description of it.
std::expected<HttpResponse, std::string> http_send(HttpClient& client, const ServiceConfig& config,
                                                   const HttpRequest& request);

}  // namespace quenlo
