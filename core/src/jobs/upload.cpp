/*
 * Sends a zip to storage as one multipart form without loading it into memory. upload_package
 * checks the address, builds the text before and after the zip once, and runs attempt up to three
 * times. Each attempt opens the file again as an OpenZip and gives the HTTP client an UploadBody,
 * which is pulled piece by piece and reports progress on the way. The boundary and the zip's size
 * are fixed before the first attempt, so the declared length is the same in each.
 */
#include "jobs/upload.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "api/http_client.h"
#include "base/text.h"
#include "base/unicode_text.h"
#include "base/wall_clock.h"
#include "jobs/media_url.h"

namespace quenlo {
namespace {

using Ms = std::chrono::milliseconds;
// The MB shown to the user are units of 2^20 bytes.
constexpr double BYTES_PER_MB = 1'048'576.0;
constexpr Ms PROGRESS_INTERVAL{250};
constexpr size_t MAX_READ = INT_MAX;     // 2^31 - 1: what one read of the file may ask for
constexpr size_t MAX_REPLY = 64 * 1024;  // a storage error is a short XML text
constexpr size_t REPLY_CHARS_SHOWN = 200;

std::string system_error_text(int err) {
  return std::system_category().message(err);
}

// True when text holds at least one of the given bytes, not the whole sequence.
bool has_any(std::string_view text, std::string_view bytes) {
  return text.find_first_of(bytes) != std::string_view::npos;
}

// The zip, open for one attempt: a regular file, never a link put in its place.
class OpenZip {
 public:
  static std::expected<OpenZip, std::string> open(const std::filesystem::path& path) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a link, and O_NONBLOCK
    // keeps it from hanging on a pipe that has no writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::unexpected(system_error_text(errno));
    // Owned from here on, so the early returns below close the descriptor.
    OpenZip zip(fd);
    struct stat st {};
    // Asks about the open descriptor, not the path, so the file checked is the file read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) return std::unexpected(system_error_text(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(system_error_text(EINVAL));
    return zip;
  }
  // The source is left with -1, which its destructor skips; otherwise the descriptor would be
  // closed twice.
  OpenZip(OpenZip&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OpenZip& operator=(OpenZip&&) = delete;
  ~OpenZip() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  explicit OpenZip(int fd) : fd_(fd) {}
  int fd_;
};

// Hands libcurl the head, then at most `zip_size` bytes of the file, then the tail, counting what
// it handed over and reporting progress at most every 250 ms and once at the end.
class UploadBody {
 public:
  // Keeps references only: head, tail, zip and ctx must outlive this object.
  UploadBody(const std::string& head, const std::string& tail, const OpenZip& zip,
             uint64_t zip_size, const UploadContext& ctx)
      : head_(head), tail_(tail), zip_(zip), zip_size_(zip_size), ctx_(ctx) {
    restart();
  }

  // The length declared to the HTTP client, worked out from the size measured before the attempts
  // and not from what the file holds now.
  uint64_t total() const { return head_.size() + zip_size_ + tail_.size(); }

  std::expected<size_t, std::string> read(char* into, size_t capacity) {
    auto n = next_piece(into, capacity);
    if (!n) return n;
    // Added before the end test, so the piece just handed over counts towards it.
    sent_ += *n;
    // libcurl stops asking once the declared length is sent, so the end is the last byte too.
    bool end = *n == 0 || sent_ >= total();
    MonoTime now = ctx_.api.seams.clock.mono_now();
    // At the end the interval is ignored but the flag allows one report only, so a last read that
    // returns 0 doesn't repeat it. Before the end, more than 250 ms must have passed since the
    // last report or restart.
    if (end ? !end_reported_ : now - last_report_ > PROGRESS_INTERVAL) {
      last_report_ = now;
      end_reported_ = end;
      report();
    }
    return n;
  }

  // Puts the file position and the counts back together; next_piece picks its source from the
  // counts, so resetting only one would send the wrong bytes. Progress starts from 0 again as
  // well.
  std::expected<void, std::string> restart() {
    if (::lseek(zip_.fd(), 0, SEEK_SET) < 0) return std::unexpected(system_error_text(errno));
    sent_ = 0;
    zip_read_ = 0;
    end_reported_ = false;
    last_report_ = ctx_.api.seams.clock.mono_now();
    return {};
  }

 private:
  std::expected<size_t, std::string> next_piece(char* into, size_t capacity) {
    if (sent_ < head_.size()) return copy(head_, sent_, into, capacity);
    if (zip_read_ < zip_size_) {
      // Bounded by the size measured earlier, so a zip that has grown since can't push the body
      // past its declared length.
      size_t want = static_cast<size_t>(std::min<uint64_t>(zip_size_ - zip_read_, capacity));
      ssize_t got = ::read(zip_.fd(), into, std::min(want, MAX_READ));
      if (got < 0) return std::unexpected(system_error_text(errno));
      if (got > 0) {
        // A read may return less than asked for; counting what came lets the next call go on from
        // there.
        zip_read_ += static_cast<uint64_t>(got);
        return static_cast<size_t>(got);
      }
      // The file ended early: the tail follows and the storage host sees a short body.
      zip_read_ = zip_size_;
    }
    uint64_t into_tail = sent_ - head_.size() - zip_read_;
    if (into_tail >= tail_.size()) return 0;
    return copy(tail_, static_cast<size_t>(into_tail), into, capacity);
  }

  // Needs from to be no greater than the piece's size, or the subtraction wraps around; next_piece
  // tests this before each call.
  static size_t copy(const std::string& piece, size_t from, char* into, size_t capacity) {
    size_t n = std::min(capacity, piece.size() - from);
    std::copy_n(piece.data() + from, n, into);
    return n;
  }

  void report() const {
    if (!ctx_.progress) return;
    double elapsed =
        std::chrono::duration<double>(ctx_.api.seams.clock.mono_now() - ctx_.started_at).count();
    ProgressReport r = upload_progress(std::min(sent_, total()), total(), elapsed);
    ctx_.progress(std::move(r.text), r.fraction);
  }

  const std::string& head_;
  const std::string& tail_;
  const OpenZip& zip_;
  uint64_t zip_size_;
  const UploadContext& ctx_;
  // Counts head, zip and tail together, while zip_read_ counts bytes of the file alone.
  uint64_t sent_ = 0;
  uint64_t zip_read_ = 0;
  bool end_reported_ = false;
  MonoTime last_report_{};
};

std::string file_name_of(const std::filesystem::path& zip) {
  // A path that ends in a slash has no file name; the form then says "file".
  std::filesystem::path name = zip.filename();
  return name.empty() ? std::string("file") : path_text(name);
}

// Built once and shared by the attempts. The boundary also goes into the Content-Type header and
// must equal the one written into head and tail.
struct Body {
  std::string head;
  std::string tail;
  std::string boundary;
};

struct Attempt {
  bool done = false;   // the storage host took the zip
  bool final = false;  // no further attempt would help (the zip can't be opened)
  std::string error;
};

// One attempt: a new client, the zip opened afresh, the counts from 0.
Attempt attempt(std::string_view url, const Body& body, const std::filesystem::path& zip,
                uint64_t zip_size, const UploadContext& ctx) {
  auto file = OpenZip::open(zip);
  // The only final failure: transport errors and refusals by the storage host are tried again.
  if (!file) return {false, true, file.error()};
  UploadBody reader(body.head, body.tail, *file, zip_size, ctx);
  // Both lambdas refer to reader, and req points to source, so these locals must stay alive until
  // http_send returns.
  BodySource source{reader.total(), [&](char* into, size_t n) { return reader.read(into, n); },
                    [&] { return reader.restart(); }};
  HttpRequest req;
  req.method = "POST";
  req.url = std::string(url);
  req.headers = {{"Content-Type", "multipart/form-data; boundary=" + body.boundary}};
  req.streamed_body = &source;
  req.timeout = upload_timeout(zip_size, ctx.min_timeout);
  // Only to another storage address, never to plain http.
  req.redirects = Redirects::Checked;
  // The target of a redirect must pass the same test as the first address.
  req.redirect_allowed = [](std::string_view to) { return is_s3_url(to); };
  req.max_body = MAX_REPLY;
  OwnedHttpClient client = make_http_client();
  auto res = http_send(*client, ctx.api.config, req);
  if (!res) return {false, false, res.error()};
  if (res->status < 400) return {true, false, {}};
  // The reply is made valid UTF-8 before the cut, so the 200 characters are counted on well-formed
  // text.
  return {false, false,
          fmt::format("upload failed ({}): {}", res->status,
                      first_scalars(to_valid_utf8(res->body), REPLY_CHARS_SHOWN))};
}

}  // namespace

std::string upload_boundary(int64_t wall_ms_now) {
  return fmt::format("----LyvoCubaseQuenlo{}", wall_ms_now);
}

// Each field part ends with its own line break. The file part ends with the blank line after its
// headers, so the zip's bytes must follow directly.
std::expected<std::string, std::string> multipart_head(const nlohmann::json& fields,
                                                       std::string_view boundary,
                                                       std::string_view file_name) {
  std::string head;
  auto refused = [] { return std::unexpected(std::string(UPLOAD_FORM_REFUSED)); };
  if (fields.is_object()) {
    for (const auto& [name, value] : fields.items()) {
      // Text goes in as it is, without JSON quotes; other values go in as compact JSON, so 7
      // becomes "7" and true becomes "true". The replace handler keeps dump from throwing on
      // ill-formed UTF-8.
      std::string text = value.is_string()
                             ? value.get<std::string>()
                             : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      if (has_any(name, "\r\n\"") || has_any(text, "\r\n") ||
          text.find(boundary) != std::string::npos)
        return refused();
      head += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n{}\r\n",
                          boundary, name, text);
    }
  }
  if (has_any(file_name, "\r\n\"")) return refused();
  head += fmt::format(
      "--{}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{}\"\r\n"
      "Content-Type: application/zip\r\n\r\n",
      boundary, file_name);
  return head;
}

// The leading line break belongs to the delimiter and not to the zip's content.
std::string multipart_tail(std::string_view boundary) {
  return fmt::format("\r\n--{}--\r\n", boundary);
}

std::chrono::milliseconds upload_timeout(uint64_t zip_bytes, std::chrono::milliseconds floor) {
  // Whole seconds, rounded down. 250,000,000 bytes give 400 s, which beats the default floor of
  // 300 s; up to 187,500,000 bytes that floor holds.
  auto by_size = std::chrono::seconds(zip_bytes / UPLOAD_BYTES_PER_SECOND);
  return std::max<std::chrono::milliseconds>(floor, by_size);
}

ProgressReport upload_progress(uint64_t sent, uint64_t total, double elapsed_seconds) {
  double fraction = total == 0 ? 0.0 : static_cast<double>(sent) / static_cast<double>(total);
  // At least 0.1 s, so that the rate below never divides by zero.
  double elapsed = std::max(elapsed_seconds, 0.1);
  std::string left;
  // Without a byte sent there is no rate to judge by, so no time is given. With 3 of 12 MB sent in
  // 6 s the rate is 0.5 MB/s and 18 s remain; at 5 s or less the text leaves the time out.
  if (sent > 0) {
    double rate = static_cast<double>(sent) / elapsed;
    double remaining = static_cast<double>(total - std::min(sent, total)) / rate;
    if (remaining > 5.0) left = ", about " + duration_text(remaining) + " left";
  }
  std::string text = fmt::format("Uploading {} of {} MB ({}%){}",
                                 short_number(static_cast<double>(sent) / BYTES_PER_MB),
                                 short_number(static_cast<double>(total) / BYTES_PER_MB),
                                 short_number(100.0 * fraction), left);
  // The upload fills the stretch from 0.4 to 0.55 of the progress bar: a quarter sent gives
  // 0.4375.
  return {std::move(text), static_cast<float>(0.4 + 0.15 * fraction)};
}

std::expected<void, std::string> upload_package(std::string_view url, const nlohmann::json& fields,
                                                const std::filesystem::path& zip,
                                                const UploadContext& ctx) {
  // Comes first, so a refused address costs no file access and no request.
  if (!is_s3_url(url)) return std::unexpected(std::string(UPLOAD_ADDRESS_REFUSED));
  Body body;
  body.boundary = upload_boundary(wall_ms(ctx.api.seams.clock));
  auto head = multipart_head(fields, body.boundary, file_name_of(zip));
  if (!head) return std::unexpected(head.error());
  body.head = std::move(*head);
  body.tail = multipart_tail(body.boundary);
  std::error_code ec;
  uint64_t zip_size = std::filesystem::file_size(zip, ec);
  if (ec) return std::unexpected(ec.message());
  std::string error;
  for (int n = 1; n <= UPLOAD_ATTEMPTS; ++n) {
    Attempt result = attempt(url, body, zip, zip_size, ctx);
    if (result.done) return {};
    if (result.final) return std::unexpected(result.error);
    error = std::move(result.error);
    // Pauses only between attempts: three failures mean two pauses, and the last error is the one
    // returned.
    if (n < UPLOAD_ATTEMPTS) ctx.api.seams.sleeper.sleep_for(UPLOAD_RETRY_PAUSE);
  }
  return std::unexpected(error);
}

}  // namespace quenlo
