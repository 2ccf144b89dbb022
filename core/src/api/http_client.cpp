/*
 * Sends HTTPS requests through libcurl, one hop at a time. http_send keeps one deadline and
 * follows redirects itself; for each hop perform_once borrows a pooled handle, sets its options
 * and runs it, while libcurl calls back into an Exchange on the stack that gathers headers and
 * body, feeds a streamed upload and watches the abort flag. Handles of one client share DNS
 * answers and TLS sessions under that client's locks, so exchanges may run on several threads at
 * once. A handle's options point into the exchange that set them, so it is reset before its next
 * use.
 */
#include "api/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "api/url.h"
#include "base/byte_room.h"

namespace quenlo {

// The address of this object is handed to libcurl as the lock callbacks' user data, so it must
// stay where it is while the share lives.
struct HttpClient {
  CURLSH* share = nullptr;  // DNS answers and TLS sessions, shared by every handle
  // One mutex for each kind of shared data, indexed by libcurl's own enum value.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  // Guards only the idle list; it is not held while a transfer runs.
  std::mutex pool_mutex;
  std::vector<CURL*> idle;  // handles keep their live connections between calls
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t MAX_IDLE_HANDLES = 8;
constexpr int MAX_REDIRECTS = 10;

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<HttpClient*>(user)->share_locks[static_cast<size_t>(data)].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<HttpClient*>(user)->share_locks[static_cast<size_t>(data)].unlock();
}

HttpClient* make_client() {
  // The global set-up belongs to the process, not to a client, so it runs once however many
  // clients are made and on whichever threads.
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto* client = new HttpClient();
  client->share = curl_share_init();
  curl_share_setopt(client->share, CURLSHOPT_LOCKFUNC, lock_share);
  curl_share_setopt(client->share, CURLSHOPT_UNLOCKFUNC, unlock_share);
  curl_share_setopt(client->share, CURLSHOPT_USERDATA, client);
  curl_share_setopt(client->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(client->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return client;
}

// A handle lent from the client's pool for one exchange, given back afterwards.
class PooledHandle {
 public:
  // Takes the handle given back last. With an empty pool the member stays null and get() creates
  // one, outside the lock.
  explicit PooledHandle(HttpClient& client) : client_(client) {
    std::lock_guard lock(client_.pool_mutex);
    if (!client_.idle.empty()) {
      handle_ = client_.idle.back();
      client_.idle.pop_back();
    }
  }
  ~PooledHandle() {
    if (handle_ == nullptr) return;
    {
      std::lock_guard lock(client_.pool_mutex);
      // Beyond eight idle handles the returned one is closed instead, after the lock is released,
      // so closing its connections holds up no other thread.
      if (client_.idle.size() < MAX_IDLE_HANDLES) {
        client_.idle.push_back(handle_);
        return;
      }
    }
    curl_easy_cleanup(handle_);
  }
  PooledHandle(const PooledHandle&) = delete;
  PooledHandle& operator=(const PooledHandle&) = delete;
  // A fresh or reset handle; null when libcurl cannot make one.
  CURL* get() {
    // A reset clears the options, which still point at the previous exchange's data, but keeps the
    // live connections that make pooling worthwhile.
    if (handle_ != nullptr)
      curl_easy_reset(handle_);
    else
      handle_ = curl_easy_init();
    return handle_;
  }

 private:
  HttpClient& client_;
  CURL* handle_ = nullptr;
};

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

// libcurl copies the text and returns the list's head, so a temporary string may be passed here.
void append(Slist& list, const std::string& line) {
  list.reset(curl_slist_append(list.release(), line.c_str()));
}

struct Exchange {
  std::string body;
  std::vector<uint8_t>* body_into = nullptr;  // the body's bytes go here instead, when set
  bool body_sized = false;                    // room for the announced length was made
  long last_status = 0;
  bool headers_done = false;  // the final answer's headers have all arrived
  std::string redirect_url;
  std::vector<std::pair<std::string, std::string>> headers;  // of the latest answer
  std::optional<size_t> max_body;
  bool body_cut = false;  // the body reached max_body and reading stopped there on purpose
  const std::atomic<bool>* abort = nullptr;
  BodySource* upload = nullptr;
  std::optional<std::string> upload_error;  // why the streamed body could not be read
};

// This and the next two helpers are where the choice between the caller's byte vector and the
// response text is made.
void reserve_body(Exchange& ex, size_t room) {
  if (ex.body_into != nullptr)
    reserve_bytes(*ex.body_into, room);
  else
    ex.body.reserve(room);
}

size_t body_size(const Exchange& ex) {
  return ex.body_into != nullptr ? ex.body_into->size() : ex.body.size();
}

void append_body(Exchange& ex, const char* data, size_t n) {
  if (ex.body_into != nullptr)
    ex.body_into->insert(ex.body_into->end(), data, data + n);
  else
    ex.body.append(data, n);
}

// Room for the length the answer announces, made once, so a long body never grows by copying.
// The announcement comes from outside: it counts only up to the caller's limit.
void size_body(Exchange& ex) {
  ex.body_sized = true;
  // Without a limit there is nothing to hold the announced length to, so no room is made and the
  // body grows as it arrives.
  if (!ex.max_body) return;
  for (const auto& [name, value] : ex.headers) {
    if (name.size() != 14 || strncasecmp(name.c_str(), "Content-Length", 14) != 0) continue;
    size_t length = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    // The whole value must be one number; with "12, 12" or an overflow the body simply grows as
    // needed.
    if (ec != std::errc() || end != value.data() + value.size()) return;
    reserve_body(ex, std::min(length, *ex.max_body));
    return;
  }
}

// Returning fewer bytes than were given makes libcurl stop with a write error, which perform_once
// tells apart from a real one by body_cut. With a limit of 10, 8 bytes held and 5 arriving, room
// is 2: two bytes are kept and the transfer ends. A body of exactly 10 bytes is not cut.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  if (!ex->body_sized) size_body(*ex);
  if (ex->max_body) {
    // The inner minimum keeps the unsigned subtraction from wrapping below zero.
    size_t room = *ex->max_body - std::min(*ex->max_body, body_size(*ex));
    if (n > room) {
      append_body(*ex, data, room);
      ex->body_cut = true;
      return 0;  // ends the transfer; the bytes beyond the limit are never read
    }
  }
  append_body(*ex, data, n);
  return n;
}

size_t on_read(char* into, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  auto n = ex->upload->read(into, size * count);
  // A count of 0 tells libcurl the body has ended. The cap keeps a reader's count within the
  // buffer libcurl offered.
  if (n) return std::min(*n, size * count);
  ex->upload_error = n.error();
  return CURL_READFUNC_ABORT;
}

// libcurl asks to rewind when it must send the body again on a new connection.
int on_seek(void* user, curl_off_t offset, int origin) {
  auto* ex = static_cast<Exchange*>(user);
  // The source can only go back to its first byte, so a seek to another place is declined.
  if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  auto restarted = ex->upload->restart();
  if (restarted) return CURL_SEEKFUNC_OK;
  ex->upload_error = restarted.error();
  return CURL_SEEKFUNC_FAIL;
}

// A non-zero result makes libcurl abandon the transfer, which then surfaces as an ordinary
// transport error.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(user);
  return ex->abort != nullptr && ex->abort->load() ? 1 : 0;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

void add_header_line(Exchange& ex, std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  ex.headers.emplace_back(std::string(line.substr(0, colon)),
                          std::string(trim_blanks(line.substr(colon + 1))));
}

// libcurl passes one header line per call, and the lines of interim answers too. A status line
// therefore starts afresh: "HTTP/1.1 100 Continue" followed by "HTTP/1.1 200 OK" leaves only the
// second answer's headers.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    size_t space = line.find(' ');
    ex->last_status =
        space == std::string_view::npos ? 0 : std::strtol(line.data() + space + 1, nullptr, 10);
    ex->headers.clear();
  } else if ((line == "\r\n" || line == "\n") && ex->last_status >= 200) {
    // The blank line after a 1xx answer does not count, because the final answer is still to come.
    ex->headers_done = true;
  } else {
    add_header_line(*ex, line);
  }
  // Claiming the full length even for a line that was ignored keeps libcurl from treating it as a
  // write error.
  return size * count;
}

bool has_line_break(std::string_view text) {
  // The explicit count of 3 makes the NUL part of the set. A NUL matters because the line is later
  // passed as a C string and would be cut there.
  return text.find_first_of("\r\n\0", 0, 3) != std::string_view::npos;
}

// Large enough that a big upload is not made of thousands of small TLS records.
constexpr long UPLOAD_BUFFER_BYTES = 512 * 1024;

void set_method_and_body(CURL* h, const HttpRequest& req, Exchange& ex) {
  // A streamed body wins over a text body when both are set. CURLOPT_CUSTOMREQUEST replaces only
  // the verb, so a PUT is prepared as a POST and then renamed.
  if (req.streamed_body != nullptr) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(h, CURLOPT_READDATA, &ex);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, on_seek);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, &ex);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(req.streamed_body->size));
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, UPLOAD_BUFFER_BYTES);
    if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else if (req.body) {
    // The explicit size lets a body contain NUL bytes. libcurl does not copy the data, so the
    // request must stay unchanged until the transfer ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body->data());
    if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else if (req.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    // Merely renaming the verb to HEAD would leave libcurl waiting for a body that never comes.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
}

// libcurl keeps only pointers to these lists, so they must outlive the transfer.
struct Lists {
  Slist headers;
  Slist connect_to;
};

void set_options(CURL* h, HttpClient& client, const ServiceConfig& config, const HttpRequest& req,
                 Lists& lists, Exchange& ex, char* error_buffer, Clock::duration left) {
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, client.share);
  curl_easy_setopt(h, CURLOPT_USERAGENT, USER_AGENT.data());  // a literal, so NUL-terminated
  // Keeps libcurl from using signals for time-outs, which would disturb a process with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are checked one by one below
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
  // To libcurl 0 means no time limit, so a remainder of 400 microseconds, which counts as 0 ms, is
  // raised to 1.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(ms, 1)));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  // Media bodies run to tens of megabytes: larger reads mean fewer TLS records handled one by one
  // and fewer calls into on_body. Other answers keep the library's default.
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE,
                   req.body_into != nullptr ? 512L * 1024 : CURL_MAX_WRITE_SIZE);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  if (req.abort != nullptr) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex);
    // libcurl leaves progress calls off by default; without this line the abort flag would not be
    // looked at.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
  if (!config.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, config.ca_file.c_str());
  if (!config.no_proxy.empty()) curl_easy_setopt(h, CURLOPT_NOPROXY, config.no_proxy.c_str());
  for (const auto& entry : config.connect_to) append(lists.connect_to, entry);
  if (lists.connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, lists.connect_to.get());
  for (const auto& [name, value] : req.headers) append(lists.headers, name + ": " + value);
  append(lists.headers, "Expect:");  // no 100-continue round trip for bodies
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, lists.headers.get());
  set_method_and_body(h, req, ex);
}

struct OneAnswer {
  HttpResponse response;
  std::string redirect_url;
};

std::expected<OneAnswer, std::string> perform_once(HttpClient& client, const ServiceConfig& config,
                                                   const HttpRequest& req, Clock::duration left) {
  // Checked before a handle is borrowed: a line break inside a name or value would start a header
  // line of its own.
  for (const auto& [name, value] : req.headers)
    if (has_line_break(name) || has_line_break(value))
      return std::unexpected(fmt::format("the request header {} holds a line break", name));
  PooledHandle pooled(client);
  CURL* h = pooled.get();
  if (h == nullptr) return std::unexpected("the HTTPS client could not start");
  Lists lists;
  Exchange ex;
  ex.max_body = req.max_body;
  ex.abort = req.abort;
  ex.upload = req.streamed_body;
  ex.body_into = req.body_into;
  // Runs for each hop, so the body of a redirect answer does not end up in front of the final one.
  if (ex.body_into != nullptr) ex.body_into->clear();
  if (req.expected_body > 0) {
    reserve_body(ex, req.max_body ? std::min(req.expected_body, *req.max_body) : req.expected_body);
    // The caller's length takes the place of the announced one, so size_body is skipped.
    ex.body_sized = true;
  }
  char error_buffer[CURL_ERROR_SIZE] = {};
  set_options(h, client, config, req, lists, ex, error_buffer, left);
  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  std::string description = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
  // Comes first because libcurl itself would only report that a callback stopped the transfer, not
  // why the source failed.
  if (ex.upload_error) return std::unexpected(*ex.upload_error);
  OneAnswer answer;
  answer.response.status = static_cast<uint16_t>(std::clamp(status, 0L, 65535L));
  // Both conditions are needed: a write error without the cut is a genuine failure.
  bool cut_on_purpose = rc == CURLE_WRITE_ERROR && ex.body_cut;
  if (rc != CURLE_OK && !cut_on_purpose) {
    // Before the final headers there is no answer to hand back. Once they are in, the status and
    // the bytes read so far are returned, with the failure in body_error.
    if (!ex.headers_done || status < 200) return std::unexpected(description);
    answer.response.body_error = description;
  }
  answer.response.body = std::move(ex.body);
  answer.response.headers = std::move(ex.headers);
  char* location = nullptr;
  // With following switched off, libcurl reports here where it would have gone, already made
  // absolute. The text belongs to the handle, so it is copied before the handle goes back.
  if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
    answer.redirect_url = location;
  return answer;
}

bool is_redirect(uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The request a redirect asks for: 303, and 301/302 after a POST, become a GET without body.
HttpRequest redirected(const HttpRequest& req, uint16_t status, const std::string& location) {
  HttpRequest next = req;
  next.url = location;
  // A 303 turns a PUT into a GET but leaves a HEAD alone; a 307 or 308 keeps method and body.
  bool to_get = status == 303 ? req.method != "HEAD"
                              : (status == 301 || status == 302) && req.method == "POST";
  if (to_get) {
    next.method = "GET";
    next.body.reset();
    next.streamed_body = nullptr;
    // The body it described is gone; the other headers travel on.
    std::erase_if(next.headers, [](const auto& h) {
      return h.first.size() == 12 && curl_strequal(h.first.c_str(), "Content-Type");
    });
  }
  return next;
}

std::string origin_text(std::string_view url) {
  auto o = url_origin(url);
  return o ? fmt::format("{}://{}:{}", o->scheme, o->host, o->port) : std::string(url);
}

bool redirect_allowed(const HttpRequest& request, const std::string& location) {
  // A request that asks for its own check but supplies no function has its redirects refused.
  if (request.redirects == Redirects::Checked)
    return request.redirect_allowed && request.redirect_allowed(location);
  // The request may carry the sign-in token: it only travels within its own https origin.
  return same_https_origin(location, request.url);
}

}  // namespace

HttpClient& shared_http_client() {
  static HttpClient* client = make_client();
  return *client;
}

// The handles go first because libcurl will not free a share that is still in use, and the client
// last because the share's callbacks lock its mutexes. No exchange may still be running on it.
void HttpClientDeleter::operator()(HttpClient* client) const {
  for (CURL* handle : client->idle) curl_easy_cleanup(handle);
  curl_share_cleanup(client->share);
  delete client;
}

OwnedHttpClient make_http_client() {
  return OwnedHttpClient(make_client());
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto same = [&](std::string_view a) {
    // Given both ends, std::equal also compares the lengths, so a mere prefix does not match.
    return std::equal(a.begin(), a.end(), name.begin(), name.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
  };
  for (const auto& [n, v] : headers)
    if (same(n)) return v;
  return std::nullopt;
}

std::expected<HttpResponse, std::string> http_send(HttpClient& client, const ServiceConfig& config,
                                                   const HttpRequest& request) {
  // Fixed once for all hops: with 30000 ms allowed and 12000 spent on the first, the second gets
  // 18000.
  const auto deadline = Clock::now() + request.timeout;
  HttpRequest current = request;
  for (int hop = 0;; ++hop) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
      return std::unexpected(
          fmt::format("Operation timed out after {} milliseconds", request.timeout.count()));
    auto answer = perform_once(client, config, current, left);
    if (!answer) return std::unexpected(answer.error());
    uint16_t status = answer->response.status;
    // A redirect status without a target is handed back as an ordinary answer.
    if (request.redirects == Redirects::None || !is_redirect(status) ||
        answer->redirect_url.empty())
      return std::move(answer->response);
    // Hops count from 0, so ten redirects are followed and an eleventh fails.
    if (hop == MAX_REDIRECTS)
      return std::unexpected(fmt::format("too many redirects (more than {})", MAX_REDIRECTS));
    // Judged against the first request, not the current hop, so a chain of redirects cannot drift
    // to another origin step by step.
    if (!redirect_allowed(request, answer->redirect_url))
      return std::unexpected(
          fmt::format("refused a redirect that leaves {}", origin_text(request.url)));
    current = redirected(current, status, answer->redirect_url);
    // The previous hop may have read part or all of the source, and the next one needs it from the
    // first byte.
    if (current.streamed_body != nullptr)
      if (auto restarted = current.streamed_body->restart(); !restarted)
        return std::unexpected(restarted.error());
  }
}

}  // namespace quenlo
