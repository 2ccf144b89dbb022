/*
 * Downloads media into memory, either as parallel byte ranges or in one request. download_in_parts
 * asks for a single byte to learn the total from Content-Range, cuts it with part_ranges, runs
 * fetch_part on one thread per range and joins the pieces in order. The threads share the client,
 * the address and an abort flag, and each writes only its own slot. They borrow the function's
 * locals, so they must be joined before it returns. fetch_one_piece makes a new client for each
 * attempt instead.
 */
#include "jobs/ranged_download.h"

#include <fmt/format.h>

#include <charconv>
#include <exception>
#include <thread>

#include "base/byte_room.h"
#include "jobs/media_url.h"

namespace quenlo {
namespace {

// Callers fill this by position, so moving or inserting a field changes what their braces mean.
struct MediaGet {
  std::optional<std::string> range;
  std::optional<size_t> max_body;
  size_t expected_body = 0;
  std::chrono::milliseconds timeout = MEDIA_TIMEOUT;
  const std::atomic<bool>* abort = nullptr;
  Bytes* body_into = nullptr;  // the body goes here instead of the response's text
};

// A GET without token or redirects. Transport failures and statuses of 400 and above come back
// as the client's description, with the address shown without its query.
std::expected<HttpResponse, std::string> media_get(HttpClient& client, const ServiceConfig& config,
                                                   const std::string& url, const MediaGet& get) {
  HttpRequest req;
  req.url = url;
  req.redirects = Redirects::None;
  req.timeout = get.timeout;
  req.max_body = get.max_body;
  req.expected_body = get.expected_body;
  req.abort = get.abort;
  req.body_into = get.body_into;
  if (get.range) req.headers.emplace_back("Range", *get.range);
  auto res = http_send(client, config, req);
  if (!res) return std::unexpected(fmt::format("{} ({})", res.error(), url_without_query(url)));
  if (res->status >= 400)
    return std::unexpected(
        fmt::format("HTTP status {} for {}", res->status, url_without_query(url)));
  return res;
}

void wait_before(Sleeper& sleeper, int attempt) {
  // No wait before the first attempt, then 1 s before attempt 1 and 2 s before attempt 2.
  if (attempt > 0) sleeper.sleep_for(std::chrono::seconds(attempt));
}

bool printable_or_tab(std::string_view text) {
  for (char c : text)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// Rounds the part size up, and each end is exclusive: 10 bytes in 4 parts give 0-3, 3-6, 6-9 and
// 9-10. With more parts than bytes the surplus ranges are empty: 2 bytes in 4 parts end with 2-2
// twice.
std::vector<PartRange> part_ranges(uint64_t total, size_t parts) {
  parts = std::max<size_t>(parts, 1);
  uint64_t size = total / parts + (total % parts != 0 ? 1 : 0);
  std::vector<PartRange> out;
  for (size_t i = 0; i < parts; ++i) {
    uint64_t start = std::min(i * size, total);
    out.push_back({start, std::min((i + 1) * size, total)});
  }
  return out;
}

std::optional<uint64_t> content_range_total(std::string_view value) {
  if (!printable_or_tab(value)) return std::nullopt;
  size_t slash = value.rfind('/');
  std::string_view text = trim(slash == std::string_view::npos ? value : value.substr(slash + 1));
  // from_chars takes no leading plus, so it is dropped here.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t total = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), total);
  // Refuses overflow, and also trailing characters: "12x" parses as 12 but stops short of the end.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return total;
}

std::expected<Bytes, std::string> fetch_part(HttpClient& client, const ApiContext& ctx,
                                             const std::string& url, uint64_t start, uint64_t end,
                                             const std::atomic<bool>* abort) {
  // An empty range needs no request, and `end - 1` below would wrap around for an end of 0.
  if (start >= end) return Bytes{};
  const size_t length = static_cast<size_t>(end - start);
  std::string last;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // When abort is set before the first attempt, the error returned is an empty text.
    if (abort != nullptr && abort->load()) break;
    wait_before(ctx.seams.sleeper, attempt);
    // Made anew for each attempt, so bytes of a broken one never mix into the next.
    Bytes body;
    // HTTP ranges include their last byte, hence `end - 1`: 3 to 6 is asked for as "bytes=3-5", 3
    // bytes long.
    MediaGet get{
        fmt::format("bytes={}-{}", start, end - 1), length, length, MEDIA_TIMEOUT, abort, &body};
    auto res = media_get(client, ctx.config, url, get);
    if (!res) {
      last = res.error();
    } else if (res->status != 206) {
      // Any other status is refused: a 200 carries the file from its start, not the part asked
      // for.
      last = fmt::format("status {}", res->status);
    } else if (res->body_error) {
      last = *res->body_error;
    } else if (body.size() != length) {
      last = "short part";
    } else {
      return body;
    }
  }
  return std::unexpected(last);
}

namespace {

// What one part thread hands back through its join.
struct PartSlot {
  // Starts as an error, so a slot that was never filled can't pass for a finished part.
  std::expected<Bytes, std::string> result = std::unexpected(std::string());
  bool fault = false;
};

std::expected<uint64_t, std::string> probe_size(HttpClient& client, const ApiContext& ctx,
                                                const std::string& url) {
  // One byte at most is read: a host that ignores the range must not send us the whole file here.
  auto probe = media_get(client, ctx.config, url, MediaGet{"bytes=0-0", size_t{1}});
  if (!probe) return std::unexpected(probe.error());
  auto value = probe->header("Content-Range");
  auto total = value ? content_range_total(*value) : std::nullopt;
  if (!total) return std::unexpected("no size from the server");
  // Checked before the caller reserves memory for the total the server named.
  if (*total == 0 || *total > MAX_TAKE_BYTES) return std::unexpected("unexpected size");
  return *total;
}

// Stops the parts still running (they make no further attempt and their exchange ends) and
// waits for them, so no thread outlives the call.
void stop_parts(std::atomic<bool>& abort, std::vector<std::thread>& threads, size_t from) {
  // Set before the joins, which would otherwise wait for the remaining parts to download in full.
  abort = true;
  for (size_t i = from; i < threads.size(); ++i)
    if (threads[i].joinable()) threads[i].join();
}

}  // namespace

std::expected<Bytes, std::string> download_in_parts(const ApiContext& ctx, const std::string& url,
                                                    size_t parts) {
  OwnedHttpClient client = make_http_client();
  auto total = probe_size(*client, ctx, url);
  if (!total) return std::unexpected(total.error());
  std::vector<PartRange> ranges = part_ranges(*total, parts);
  // Sized once, before any thread starts, because the threads write into its elements by
  // reference.
  std::vector<PartSlot> slots(ranges.size());
  std::vector<std::thread> threads;
  threads.reserve(ranges.size());
  std::atomic<bool> abort{false};
  try {
    for (size_t i = 0; i < ranges.size(); ++i)
      threads.emplace_back([&, i] {
        try {
          slots[i].result = fetch_part(*client, ctx, url, ranges[i].start, ranges[i].end, &abort);
        } catch (...) {
          // An exception leaving a thread function would end the process, so it is noted for the
          // joining side.
          slots[i].fault = true;
        }
      });
  } catch (const std::exception&) {
    // Starting a thread can fail partway through. Those already running must be joined, since
    // destroying a joinable std::thread terminates the process.
    stop_parts(abort, threads, 0);
    return std::unexpected("a part failed");
  }
  Bytes joined;
  reserve_bytes(joined, static_cast<size_t>(*total));
  for (size_t i = 0; i < threads.size(); ++i) {
    // The slot may be read only after this join. Going by index keeps the bytes in file order,
    // whichever part finishes first.
    threads[i].join();
    std::string error;
    if (slots[i].fault)
      error = "a part failed";
    else if (!slots[i].result)
      error = slots[i].result.error();
    if (slots[i].fault || !slots[i].result) {
      // Parts up to i are joined already, so only the later ones are left to stop.
      stop_parts(abort, threads, i + 1);
      return std::unexpected(error);
    }
    joined.insert(joined.end(), slots[i].result->begin(), slots[i].result->end());
    Bytes().swap(*slots[i].result);  // each part's buffer goes as soon as it is joined
  }
  if (joined.size() != *total) return std::unexpected("incomplete");
  return joined;
}

std::expected<Bytes, std::string> fetch_one_piece(const ApiContext& ctx, const std::string& url,
                                                  const OnePieceRules& rules) {
  std::string last;
  for (int attempt = 0; attempt < rules.attempts; ++attempt) {
    wait_before(ctx.seams.sleeper, attempt);
    OwnedHttpClient client = make_http_client();
    Bytes body;
    auto res = media_get(*client, ctx.config, url,
                         MediaGet{std::nullopt, rules.max_body, 0, rules.timeout, nullptr, &body});
    if (!res) {
      last = res.error();
    } else if (res->body_error) {
      last = *res->body_error;
    } else if (rules.empty_up_to && body.size() <= *rules.empty_up_to) {
      // With a limit of 100, a body of 100 bytes counts as empty and is tried again, while one of
      // 101 is returned.
      last = "The stream was empty.";
    } else {
      return body;
    }
  }
  // Holds the error of the last attempt only, and is empty when the rules allow no attempts.
  return std::unexpected(last);
}

}  // namespace quenlo
