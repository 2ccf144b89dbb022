/*
 * Runs a local HTTPS server that logs requests and answers them from scripts or from built-in
 * account, OAuth, studio, MIDI and link routes. The library's worker threads turn a request into a
 * RecordedRequest, then log it and pick its answer under one mutex, a script coming before the
 * built-in routes. Delays and holds wait on a condition variable that gives the mutex up, and the
 * answer is written after unlocking. Storage uploads take their own path, because their multipart
 * body is parsed as it arrives. Stopping must wake the waiting replies and shut the open
 * connections before the server thread can be joined.
 */
#include "fake_lyvo/fake_lyvo.h"

#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "fake_lyvo/fake_link.h"
#include "fake_lyvo/fake_midi.h"
#include "fake_lyvo/fake_oauth.h"
#include "fake_lyvo/fake_studio.h"
#include "fake_lyvo/test_ca.h"

namespace quenlo::fake {
namespace {

using Form = std::map<std::string, std::string>;

// The cast to unsigned char is needed because tolower is undefined for negative char values, which
// bytes above 127 can be.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Splits on "&" and "=" before decoding, so an encoded separator stays inside its value:
// "a=1%262&b" gives a = "1&2" and b = "". For a repeated name the first value stays, since emplace
// does not overwrite.
Form parse_form(std::string_view body) {
  Form form;
  while (!body.empty()) {
    size_t amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    size_t eq = pair.find('=');
    std::string name = form_decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : form_decode(pair.substr(eq + 1));
    form.emplace(std::move(name), std::move(value));
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
  }
  return form;
}

// A missing field and an empty one look the same to the caller.
std::string form_value(const Form& form, const std::string& name) {
  auto it = form.find(name);
  return it == form.end() ? std::string() : it->second;
}

nlohmann::json default_user_info() {
  return {{"user_id", "user-1"},
          {"handle", "fakeuser"},
          {"display_name", "Fake User"},
          {"email", "fake@example.com"},
          {"avatar_url", ""},
          {"total_credits_remaining", 500},
          {"monthly_limit", 1000},
          {"generate_stem_credit_cost", 10},
          {"generate_stem_models", {{{"key", "stem-v1"}, {"name", "Stems"}, {"credit_cost", 10}}}}};
}

// Splits the raw target at its first "?" and leaves both halves percent-encoded, as scripts are
// matched against the raw path. Header names are lowered here because the lookups in
// RecordedRequest lower just the name they are asked for. For a POST the body is still empty at
// this point; handle_post fills it in.
RecordedRequest record_of(const httplib::Request& req) {
  RecordedRequest rec;
  rec.method = req.method;
  size_t q = req.target.find('?');
  rec.path = req.target.substr(0, q);
  if (q != std::string::npos) rec.query = req.target.substr(q + 1);
  for (const auto& [name, value] : req.headers) rec.headers.emplace_back(lower(name), value);
  rec.body = req.body;
  rec.remote_port = req.remote_port;
  return rec;
}

// Returns 0 when the descriptor is closed, is no socket or is not IPv4. The bound port is above 0,
// so 0 cannot match it in close_connections.
uint16_t local_port_of(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  if (addr.ss_family != AF_INET) return 0;
  return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

// getpeername fails on a socket that is not connected, such as a listening one.
bool has_peer(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  return getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
}

// `next` counts up to replies.size() and stays there; scripted() then repeats the last reply.
struct Script {
  std::vector<Reply> replies;
  size_t next = 0;
};

// Returns -1 for a request without TLS state; record() and write() skip their socket work for it.
int connection_fd(const httplib::Request& req) {
  return req.ssl != nullptr ? SSL_get_fd(req.ssl) : -1;
}

// The Host header carries a port when the client uses a non-default one, so both forms match. The
// ":" in the prefix keeps a longer host name that merely starts the same from matching.
bool is_storage_host(const RecordedRequest& rec) {
  std::string host = rec.header("host");
  return host == STORAGE_HOST || host.starts_with(std::string(STORAGE_HOST) + ":");
}

}  // namespace

namespace {

// Returns -1 for a character that is no hex digit, which form_decode uses to tell a real escape
// from a stray "%".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// An incomplete or malformed escape is kept as it stands instead of failing: "a%2Fb+c" becomes
// "a/b c", while "100%" and "%zz" come out unchanged.
std::string form_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // For "%2F" this is 2 * 16 + 15 = 47, the byte for "/".
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      // Skips the two digits; the loop's own step skips the "%".
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

Reply json_reply(int status, const nlohmann::json& body) {
  Reply reply;
  reply.status = status;
  reply.body = body.dump();
  return reply;
}

// Sets the content type because a Reply is JSON by default.
Reply text_reply(int status, std::string body) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.content_type = "text/plain";
  return reply;
}

// The body matters for CutBody, which sends its first half: 20 of these 40 characters, so a client
// cannot parse what it got as JSON. The drop faults close the connection without sending it.
Reply fault_reply(Fault fault) {
  Reply reply = text_reply(200, "{\"cut\": \"this body never arrives whole\"}");
  reply.fault = fault;
  return reply;
}

std::string RecordedRequest::header(std::string_view name) const {
  std::string key = lower(name);
  for (const auto& [n, v] : headers)
    if (n == key) return v;
  // An absent header reads the same as an empty one; has_header tells them apart.
  return {};
}

bool RecordedRequest::has_header(std::string_view name) const {
  std::string key = lower(name);
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first == key; });
}

// Room for every connection a burst of clients opens at once.
constexpr int LISTEN_BACKLOG = 128;

// The state shared by the server's worker threads and the test's own thread. The port and
// certificates are set before the server thread starts and are read without the mutex afterwards.
struct FakeLyvo::Impl {
  TestCertificates certs;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  uint16_t port = 0;
  int listen_fd = -1;  // the server's own socket, owned by the server

  // Guards the flags, scripts, log, descriptors, tokens and account bodies below. It is not
  // recursive, so code that holds it must not call the public FakeLyvo methods that lock it.
  mutable std::mutex mutex;
  std::condition_variable stop_cv;             // wakes delayed and held replies
  mutable std::condition_variable request_cv;  // wakes wait_for_requests
  bool stopping = false;
  // A count rather than a flag, so one release frees the replies holding at that moment and a
  // later hold waits for the next release.
  uint64_t releases = 0;
  std::map<std::pair<std::string, std::string>, Script> scripts;
  std::vector<RecordedRequest> log;
  // Descriptors are added by record() and not removed when a connection ends, so a number in here
  // may be closed or reused; close_connections checks for that.
  std::set<int> connection_fds;
  std::string access = "access-0";
  std::string refresh = "refresh-0";
  // Numbers the token pairs. The starting pair is 0, so the first one issued is "access-1" and
  // "refresh-1".
  int issued = 0;
  nlohmann::json user_info = default_user_info();
  nlohmann::json waitlist = {{"has_studio_access", true}};
  FakeMidi midi;
  FakeStudio studio;
  FakeLink link;
  FakeOAuth oauth;

  void handle(const httplib::Request& req, httplib::Response& res, RecordedRequest rec);
  void handle_post(const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& content);
  void handle_upload(const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& content, RecordedRequest rec);
  // Records the request; with the mutex held.
  void record(const RecordedRequest& rec, int fd);
  // Waits out the reply's delay or hold; with the mutex held by `lock`.
  void wait_before(const Reply& reply, std::unique_lock<std::mutex>& lock);
  static void write(const Reply& reply, httplib::Response& res, int fd);
  std::optional<Reply> scripted(const RecordedRequest& rec);  // called with mutex held
  Reply choose_reply(const RecordedRequest& rec);             // called with mutex held
  Reply builtin_reply(const RecordedRequest& rec);
  Reply token_reply(const RecordedRequest& rec);
  Reply issue_tokens();
  // Compares the whole header value, so a token replaced by issue_tokens() stops working at once.
  bool authorized(const RecordedRequest& rec) const {
    return rec.header("authorization") == "Bearer " + access;
  }
  void close_connections();
};

// The client id is checked before the grant type, and that before the code or token, so a request
// with several mistakes gets the error of the first check. Runs with the mutex held, as it reads
// and replaces the token pair.
Reply FakeLyvo::Impl::token_reply(const RecordedRequest& rec) {
  Form form = parse_form(rec.body);
  if (form_value(form, "client_id") != CLIENT_ID)
    return json_reply(401, {{"error", "invalid_client"}});
  if (form_value(form, "grant_type") == "authorization_code") {
    // redeem() returns a reply just when it refuses the code; an empty result lets the tokens be
    // issued.
    if (auto refused = oauth.redeem(form)) return *refused;
    return issue_tokens();
  }
  if (form_value(form, "grant_type") != "refresh_token")
    return json_reply(400, {{"error", "unsupported_grant_type"}});
  // Refresh tokens work once: after "refresh-0" is redeemed the current one is "refresh-1", and
  // sending "refresh-0" again gets invalid_grant.
  if (form_value(form, "refresh_token") != refresh)
    return json_reply(400, {{"error", "invalid_grant"}});
  return issue_tokens();
}

// Replaces both tokens, so the previous access token is refused from here on, even if the client
// does not receive this reply.
Reply FakeLyvo::Impl::issue_tokens() {
  ++issued;
  access = "access-" + std::to_string(issued);
  refresh = "refresh-" + std::to_string(issued);
  return json_reply(
      200, {{"access_token", access},
            {"token_type", "Bearer"},
            {"expires_in", 3600},
            {"refresh_token", refresh},
            {"scope", "profile:read create:upload studio:write create:generate create:read"}});
}

// The token and authorisation routes come first and need no bearer token. The studio, MIDI and
// link parts are then asked in turn; they get the authorisation result as a flag, and an empty
// answer passes the request on.
Reply FakeLyvo::Impl::builtin_reply(const RecordedRequest& rec) {
  if (rec.method == "POST" && rec.path == TOKEN_PATH) return token_reply(rec);
  if (rec.method == "GET" && rec.path == AUTHORIZE_PATH)
    return oauth.authorize(parse_form(rec.query));
  if (auto reply = studio.reply(rec, parse_form(rec.query), authorized(rec))) return *reply;
  if (auto reply = midi.reply(rec, authorized(rec))) return *reply;
  if (auto reply = link.reply(rec, authorized(rec))) return *reply;
  bool user_info_route = rec.method == "GET" && rec.path == USER_INFO_PATH;
  bool waitlist_route = rec.method == "GET" && rec.path == WAITLIST_PATH;
  // An unknown route gives 404 whether or not the token is good, so a 401 from the check below
  // means that the route exists.
  if (!user_info_route && !waitlist_route) return json_reply(404, {{"detail", "Not found."}});
  if (!authorized(rec)) return json_reply(401, {{"detail", "Invalid or expired token."}});
  return json_reply(200, user_info_route ? user_info : waitlist);
}

std::optional<Reply> FakeLyvo::Impl::scripted(const RecordedRequest& rec) {
  auto it = scripts.find({rec.method, rec.path});
  // An empty reply list counts as no script. The test also protects the size() - 1 below from
  // wrapping around.
  if (it == scripts.end() || it->second.replies.empty()) return std::nullopt;
  Script& s = it->second;
  // With two replies, `next` runs 0, 1, 2 and the index 0, 1, 1, so the second reply keeps
  // answering.
  Reply reply = s.replies[std::min(s.next, s.replies.size() - 1)];
  if (s.next < s.replies.size()) ++s.next;
  return reply;
}

Reply FakeLyvo::Impl::choose_reply(const RecordedRequest& rec) {
  if (auto reply = scripted(rec)) return *reply;
  return builtin_reply(rec);
}

// Wakes wait_for_requests on arrival, before an answer is chosen or sent.
void FakeLyvo::Impl::record(const RecordedRequest& rec, int fd) {
  log.push_back(rec);
  request_cv.notify_all();
  if (fd >= 0) connection_fds.insert(fd);
}

// Both waits release the mutex, so other requests and the test's calls go on meanwhile. The reply
// is already chosen by now, so its effects, such as new tokens, are in force before the client
// sees it.
void FakeLyvo::Impl::wait_before(const Reply& reply, std::unique_lock<std::mutex>& lock) {
  if (reply.delay.count() > 0) stop_cv.wait_for(lock, reply.delay, [&] { return stopping; });
  // Read after the delay: a release_held() during the delay does not free this reply.
  uint64_t seen = releases;
  if (reply.hold) stop_cv.wait(lock, [&] { return stopping || releases > seen; });
}

void FakeLyvo::Impl::handle(const httplib::Request& req, httplib::Response& res,
                            RecordedRequest rec) {
  // Replies go out exactly as made here: the server library must not cut them to a Range itself.
  const_cast<httplib::Request&>(req).ranges.clear();
  int fd = connection_fd(req);
  Reply reply;
  {
    // Recording and choosing under one lock hands out scripted replies in the order of the log.
    // The lock is kept until wait_before waits, so a test that sees this request through
    // wait_for_requests finds a reply without delay already holding, and release_held() will free
    // it.
    std::unique_lock lock(mutex);
    record(rec, fd);
    reply = choose_reply(rec);
    wait_before(reply, lock);
  }
  // Runs after the lock is gone, so writing a response does not block other requests.
  write(reply, res, fd);
}

void FakeLyvo::Impl::write(const Reply& reply, httplib::Response& res, int fd) {
  if (reply.fault == Fault::DropConnection || reply.fault == Fault::DropMidUpload) {
    // Shuts the socket down instead of closing it, because the library still owns the descriptor
    // and closes it itself. The status set next cannot reach the client.
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    res.status = 500;
    return;
  }
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  // An empty stretch goes out as an empty body: the library sends no length for a provider of none.
  if (reply.kept_bytes && reply.kept_length > 0) {
    // The library calls this after the handler has returned, so the lambda shares ownership of the
    // bytes. Offsets count from the start of the stretch: with kept_first 100, offset 1048576
    // reads at byte 1048676. The stretch must lie within kept_bytes.
    res.set_content_provider(reply.kept_length, reply.content_type,
                             [bytes = reply.kept_bytes, first = reply.kept_first](
                                 size_t offset, size_t length, httplib::DataSink& sink) {
                               // At most 1 MiB goes out per call; the library calls again with a
                               // higher offset until the length is reached.
                               constexpr size_t PIECE = size_t{1} << 20;
                               return sink.write(bytes->data() + first + offset,
                                                 std::min(length, PIECE));
                             });
    return;
  }
  if (reply.fault == Fault::CutBody) {
    auto body = std::make_shared<std::string>(reply.body);
    // Announces the full length, sends half on the first call and fails on the second, so the
    // client sees a good status and then a body that ends early.
    res.set_content_provider(body->size(), reply.content_type,
                             [body](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;  // closes the connection mid-body
                               sink.write(body->data(), body->size() / 2);
                               return true;
                             });
    return;
  }
  res.set_content(reply.body, reply.content_type);
}

// POST bodies are read here rather than by the server library, so the storage host can take a
// multipart upload apart as it arrives and a fault can close the connection halfway.
void FakeLyvo::Impl::handle_post(const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& content) {
  RecordedRequest rec = record_of(req);
  // Must come before the multipart check below, which refuses forms sent to other hosts.
  if (is_storage_host(rec)) return handle_upload(req, res, content, std::move(rec));
  if (req.is_multipart_form_data()) {
    res.status = 415;  // only the storage host takes forms
    return;
  }
  // The body has to be complete before handle(), which copies the record into the log.
  content([&](const char* data, size_t n) {
    rec.body.append(data, n);
    return true;
  });
  handle(req, res, std::move(rec));
}

// The request is logged before its body is read, so a test can wait for an upload that is still
// arriving. The log entry therefore has no body; the parsed parts go to FakeLink::store. The mutex
// is free during the read, so a slow upload does not hold up other requests.
void FakeLyvo::Impl::handle_upload(const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& content, RecordedRequest rec) {
  int fd = connection_fd(req);
  std::optional<Reply> script;
  {
    std::lock_guard lock(mutex);
    record(rec, fd);
    script = scripted(rec);
  }
  // This fault closes the connection before any of the body is read.
  if (script && script->fault == Fault::DropConnection) return write(*script, res, fd);
  StoredUpload upload;
  upload.content_type = req.get_header_value("Content-Type");
  upload.content_length =
      std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
  bool cut = script && script->fault == Fault::DropMidUpload;
  uint64_t received = 0;
  // Bytes belong to the part announced last by on_part; bytes before a first part end the read.
  // For DropMidUpload the read stops at half the Content-Length: with 1000 announced, once the
  // parts hold 500 bytes. Part headers and boundaries are not counted.
  auto on_bytes = [&](const char* data, size_t n) {
    if (upload.parts.empty()) return false;
    upload.parts.back().content.append(data, n);
    received += n;
    return !(cut && received >= upload.content_length / 2);
  };
  auto on_part = [&](const httplib::MultipartFormData& part) {
    upload.parts.push_back({part.name, part.filename, part.content_type, ""});
    return true;
  };
  // False for a request that is no form, whose body is then not read, and when the parser or a
  // callback stops early.
  bool whole = req.is_multipart_form_data() && content(on_part, on_bytes);
  // Drops the connection even if the read ended before reaching the halfway mark.
  if (cut) return write(*script, res, fd);
  // A scripted reply wins over both other cases and skips store(), so FakeLink does not see that
  // upload.
  Reply reply = script  ? *script
                : whole ? link.store(std::move(upload))
                        : text_reply(400, "<Error><Code>MalformedPOSTRequest</Code></Error>");
  {
    std::unique_lock lock(mutex);
    wait_before(reply, lock);
  }
  write(reply, res, fd);
}

// Connections kept alive by a client would hold the server's threads until their time-out.
void FakeLyvo::Impl::close_connections() {
  // Copied so that the socket calls below run without the mutex.
  std::set<int> fds;
  {
    std::lock_guard lock(mutex);
    fds = connection_fds;
  }
  // A recorded number may by now belong to another socket of the process. Requiring the fake's
  // port as the local end and a connected peer spares those, including a client socket in the same
  // process, which has that port at its far end.
  for (int fd : fds)
    if (local_port_of(fd) == port && has_peer(fd)) ::shutdown(fd, SHUT_RDWR);
}

FakeLyvo::FakeLyvo(const FakeLyvoOptions& options) : impl_(std::make_unique<Impl>()) {
  // A client that hangs up must not end the test process by SIGPIPE on the server's write.
  ::signal(SIGPIPE, SIG_IGN);
  Impl& d = *impl_;
  std::vector<std::string> names = options.host_names;
  // Lets clients reach the storage host by its real name with certificate checks on.
  names.push_back(STORAGE_HOST);
  d.certs = make_test_certificates(names);
  d.server =
      std::make_unique<httplib::SSLServer>(d.certs.server_cert.get(), d.certs.server_key.get());
  if (!d.server->is_valid()) throw std::runtime_error("fake-lyvo: TLS server setup failed");
  // Clients keep connections open between requests, and a ranged download opens several at once:
  // enough workers that none waits for another's idle connection to time out.
  d.server->new_task_queue = [] { return new httplib::ThreadPool(64); };
  // Small answers go out at once instead of waiting for the client's delayed acknowledgement.
  d.server->set_tcp_nodelay(true);
  // The raw pointer stays valid because stop() joins the server thread before Impl is destroyed.
  auto handler = [impl = &d](const httplib::Request& req, httplib::Response& res) {
    impl->handle(req, res, record_of(req));
  };
  d.server->Get(".*", handler);
  // This overload leaves reading the body to the handler; for the other methods the library reads
  // it before calling.
  d.server->Post(".*", [impl = &d](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& content) {
    impl->handle_post(req, res, content);
  });
  d.server->Put(".*", handler);
  d.server->Patch(".*", handler);
  d.server->Delete(".*", handler);
  d.server->Options(".*", handler);
  // The library listens with a backlog of 5: a burst of connections (eight ranged parts at once,
  // several clients) would lose connection attempts and wait a second for their retries. Listening
  // again on the bound socket gives it a backlog that fits.
  d.server->set_socket_options([impl = &d](socket_t sock) {
    // Setting a callback replaces the library's own socket options, so they are applied here
    // again.
    httplib::default_socket_options(sock);
    // Runs while the port is being bound below, so the descriptor is known by the time listen() is
    // called again.
    impl->listen_fd = sock;
  });
  // The system picks a free port, so several fakes can run side by side.
  int port = d.server->bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("fake-lyvo: no port on 127.0.0.1");
  if (d.listen_fd >= 0 && ::listen(d.listen_fd, LISTEN_BACKLOG) != 0)
    throw std::runtime_error("fake-lyvo: the listen backlog could not be set");
  // Must be set before the thread starts, since port() and close_connections() read it without a
  // lock.
  d.port = static_cast<uint16_t>(port);
  d.thread = std::thread([server = d.server.get()] { server->listen_after_bind(); });
  // stop() only acts on a running server, so a fake stopped at once must be running by then.
  for (int i = 0; i < 10'000 && !d.server->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The destructor does not run when a constructor throws, so the thread has to be joined here:
  // destroying a joinable std::thread ends the process.
  if (!d.server->is_running()) {
    d.server->stop();
    d.thread.join();
    throw std::runtime_error("fake-lyvo: the server did not start");
  }
}

FakeLyvo::~FakeLyvo() {
  stop();
}

// The order matters: waiting replies are woken first, then the server stops accepting, then open
// connections are shut so that idle workers return, and then the join can finish. A second call
// finds the thread already joined and returns early. `stopping` is not reset, so a stopped fake
// stays stopped.
void FakeLyvo::stop() {
  Impl& d = *impl_;
  {
    // Changing the flag under the mutex keeps a reply that is just about to wait from missing the
    // wake-up.
    std::lock_guard lock(d.mutex);
    d.stopping = true;
  }
  d.stop_cv.notify_all();
  if (!d.thread.joinable()) return;
  d.server->stop();
  d.close_connections();
  d.thread.join();
}

uint16_t FakeLyvo::port() const {
  return impl_->port;
}

FakeStudio& FakeLyvo::studio() {
  return impl_->studio;
}

std::string FakeLyvo::base_url() const {
  return "https://127.0.0.1:" + std::to_string(impl_->port);
}

// The reference is good for as long as this FakeLyvo lives.
const std::string& FakeLyvo::ca_pem() const {
  return impl_->certs.ca_pem;
}

// Replaces an earlier script for the same pair and starts at its first reply; an empty list brings
// the built-in answer back. The path must be written as sent, percent-encoded and without the
// query.
void FakeLyvo::script(const std::string& method, const std::string& path,
                      std::vector<Reply> replies) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[{method, path}] = Script{std::move(replies), 0};
}

// Returns a copy, so the caller can walk it while new requests come in.
std::vector<RecordedRequest> FakeLyvo::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::vector<RecordedRequest> FakeLyvo::requests_to(std::string_view method,
                                                   std::string_view path) const {
  std::vector<RecordedRequest> out;
  for (auto& rec : requests())
    if (rec.method == method && rec.path == path) out.push_back(rec);
  return out;
}

// Empties the log alone: scripts keep their position and tokens stay. Later counts in
// wait_for_requests start from zero.
void FakeLyvo::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

// Counts the whole log, so requests that came before this call count too, and a count of 0
// succeeds at once. Arrival is what counts: the reply may still be delayed or held.
bool FakeLyvo::wait_for_requests(std::string_view method, std::string_view path, size_t count,
                                 std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->request_cv.wait_for(lock, limit, [&] {
    return static_cast<size_t>(
               std::count_if(impl_->log.begin(), impl_->log.end(), [&](const RecordedRequest& r) {
                 return r.method == method && r.path == path;
               })) >= count;
  });
}

// Raises the count under the mutex, then wakes the waiters, which compare it with the value they
// saw when their hold began.
void FakeLyvo::release_held() {
  {
    std::lock_guard lock(impl_->mutex);
    ++impl_->releases;
  }
  impl_->stop_cv.notify_all();
}

// Returned by value, since the next token request replaces it.
std::string FakeLyvo::access_token() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->access;
}

std::string FakeLyvo::refresh_token() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->refresh;
}

// Sent as given with status 200; the request still needs the current access token.
void FakeLyvo::set_user_info(nlohmann::json body) {
  std::lock_guard lock(impl_->mutex);
  impl_->user_info = std::move(body);
}

void FakeLyvo::set_authorize_decision(const AuthorizeDecision& decision) {
  impl_->oauth.set_decision(decision);
}

int FakeLyvo::verified_code_exchanges() const {
  return impl_->oauth.verified_exchanges();
}

// Replaces the whole body rather than merging into the default one.
void FakeLyvo::set_waitlist_status(nlohmann::json body) {
  std::lock_guard lock(impl_->mutex);
  impl_->waitlist = std::move(body);
}

FakeMidi& FakeLyvo::midi() {
  return impl_->midi;
}

FakeLink& FakeLyvo::link() {
  return impl_->link;
}

}  // namespace quenlo::fake
