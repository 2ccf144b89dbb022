#pragma once
// A fake Lyvo service for tests and local runs: HTTPS on 127.0.0.1 with a CA made at start,
// scripted answers per endpoint, a record of every request, and built-in answers for the
// OAuth token, user-info and studio waitlist endpoints, for the studio routes and media files
// of fake_studio.h, for a take's MIDI (fake_midi.h) and for project links, conversions and the
// upload storage host (fake_link.h).
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenlo::fake {

inline constexpr const char* TOKEN_PATH = "/api/v2/external/oauth/token/";
inline constexpr const char* USER_INFO_PATH = "/api/v2/external/oauth/user-info";
inline constexpr const char* WAITLIST_PATH = "/api/studio/waitlist-status";
inline constexpr const char* CLIENT_ID = "lyvo-link";

enum class Fault {
  None,
  DropConnection,  // the connection closes before any answer is written
  CutBody,  // the status line and headers go out, then half the body, then the connection closes
  // The storage host reads about half of an upload's body, then closes the connection.
  DropMidUpload,
};

struct Reply {
  int status = 200;
  std::string body;
  // Large media go out from the bytes the fake keeps, [first, first + length), in place of
  // `body`: copying tens of megabytes for every request would make the fake, not the client,
  // set a download's speed.
  std::shared_ptr<const std::string> kept_bytes;
  size_t kept_first = 0;
  size_t kept_length = 0;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // waits before answering (ends early when the fake stops)
  bool hold = false;                   // waits for release_held() (or the stop) before answering
  Fault fault = Fault::None;
};

Reply json_reply(int status, const nlohmann::json& body);
// A form value or path segment as sent: "+" as a blank, %XX as its byte.
std::string form_decode(std::string_view text);
Reply text_reply(int status, std::string body);
Reply fault_reply(Fault fault);

struct RecordedRequest {
  std::string method;
  std::string path;   // as sent, still percent-encoded, without the query
  std::string query;  // as sent, without the "?"
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  int remote_port = 0;  // the client's end of the connection: equal ports mean a reused connection
  // The first value of a header (name in any case), or the empty text.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

class FakeLink;
class FakeMidi;
class FakeStudio;

// How the authorisation page answers the browser. By default it grants a code.
struct AuthorizeDecision {
  std::string error;                             // e.g. "access_denied"; empty: grant a code
  std::optional<std::string> error_description;  // sent only when set (even empty)
  std::optional<std::string> state;              // sent instead of the request's own state
};

struct FakeLyvoOptions {
  std::vector<std::string> host_names;  // extra names the server certificate covers
};

class FakeLyvo {
 public:
  explicit FakeLyvo(const FakeLyvoOptions& options = {});
  ~FakeLyvo();
  FakeLyvo(const FakeLyvo&) = delete;
  FakeLyvo& operator=(const FakeLyvo&) = delete;

  uint16_t port() const;
  std::string base_url() const;  // "https://127.0.0.1:<port>"
  const std::string& ca_pem() const;
  // Studio projects, clips, download addresses and media files (fake_studio.h).
  FakeStudio& studio();

  // The next requests to (method, raw path) get these replies in order; the last one keeps
  // answering after the others are used up.
  void script(const std::string& method, const std::string& path, std::vector<Reply> replies);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view path) const;
  void clear_requests();
  // Waits until `count` requests to (method, path) have arrived; false when `limit` passed first.
  bool wait_for_requests(std::string_view method, std::string_view path, size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // Lets every reply that is holding now go out.
  void release_held();

  // Account state of the built-in endpoints: the one valid access token and refresh token.
  // A refresh issues "access-<n>" and "refresh-<n>".
  std::string access_token() const;
  std::string refresh_token() const;
  void set_user_info(nlohmann::json body);
  void set_waitlist_status(nlohmann::json body);

  // A take's MIDI and the MIDI files on the media host (scripts still come first).
  FakeMidi& midi();
  // Project links, upload jobs, conversions and the storage host (fake_link.h). A script for
  // ("POST", STORAGE_PATH) answers uploads to the storage host.
  FakeLink& link();

  // The authorisation page's answer to the next browsers.
  void set_authorize_decision(const AuthorizeDecision& decision);
  // Code exchanges whose PKCE verifier matched the challenge of the authorisation request.
  int verified_code_exchanges() const;

  // Stops serving: waiting replies end, open connections close. Also done by the destructor.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quenlo::fake
