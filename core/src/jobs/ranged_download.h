#pragma once
// Fetching a file from a media address: in byte ranges on parallel threads, or in one piece.
// Media clients follow no redirects and send no token; every wait goes through the Sleeper.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_context.h"
#include "api/http_client.h"
#include "audio/bytes.h"
#include "audio/take_files.h"
#include "platform/clock.h"

namespace quenlo {

inline constexpr std::chrono::milliseconds MEDIA_TIMEOUT{300'000};

struct PartRange {
  uint64_t start = 0;  // inclusive
  uint64_t end = 0;    // exclusive
  bool operator==(const PartRange&) const = default;
};

// `parts` ranges of ceil(total / parts) bytes; the last ones are shorter or empty.
std::vector<PartRange> part_ranges(uint64_t total, size_t parts);

// The total length after the last "/" of a Content-Range value; none when it is not a plain
// unsigned decimal (an optional "+" allowed) or holds characters other than tab and printable
// ASCII.
std::optional<uint64_t> content_range_total(std::string_view value);

// One range, up to three attempts (waits of 0, 1, 2 s); only a 206 of exactly the range's length
// counts. Stops before a further attempt once `abort` is set.
std::expected<Bytes, std::string> fetch_part(HttpClient& client, const ApiContext& ctx,
                                             const std::string& url, uint64_t start, uint64_t end,
                                             const std::atomic<bool>* abort = nullptr);

// The whole file in `parts` ranges fetched at once, sized by a one-byte probe.
std::expected<Bytes, std::string> download_in_parts(const ApiContext& ctx, const std::string& url,
                                                    size_t parts);

struct OnePieceRules {
  size_t max_body = MAX_TAKE_BYTES;  // a longer body is cut here
  std::chrono::milliseconds timeout = MEDIA_TIMEOUT;
  // Bodies of at most this many bytes fail the attempt with "The stream was empty.".
  std::optional<size_t> empty_up_to;
  int attempts = 3;
};

// Up to three attempts (waits of 0, 1, 2 s), each on a new client; the last failure's text when
// all fail.
std::expected<Bytes, std::string> fetch_one_piece(const ApiContext& ctx, const std::string& url,
                                                  const OnePieceRules& rules);

}  // namespace quenlo
