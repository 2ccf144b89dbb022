/*
 * Checks, trims and parses raw bytes without using the locale, leaving UTF-8 decoding to utf8_next
 * and to_valid_utf8. The functions share no state, and trim_ascii returns a view into the caller's
 * bytes, which must outlive it.
 */
#include "base/text.h"

#include <limits>

#include "base/unicode_text.h"

namespace quenlo {
bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    Utf8Step step = utf8_next(bytes, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

std::string path_text(const std::filesystem::path& path) {
  return to_valid_utf8(path.native());
}

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view ws = " \t\n\v\f\r";
  size_t start = text.find_first_not_of(ws);
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(ws);
  return text.substr(start, end - start + 1);
}

std::optional<uint32_t> parse_u32_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checking after each digit keeps value below 2^32 before the next multiplication, so the
    // 64-bit sum cannot wrap however long the text is; 4294967296 is refused at its last digit.
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  std::string_view tail = text.substr(text.size() - suffix.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    char a = tail[i], b = suffix[i];
    // Only A to Z are folded, so bytes outside ASCII must match exactly.
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace quenlo
