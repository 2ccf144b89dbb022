/*
 * Text helpers that work on raw bytes and don't depend on the locale. Checking and repairing UTF-8
 * share one step, next_sequence, which measures the sequence at the front; the callers cut off
 * that many bytes and repeat until none are left. The other helpers trim, parse and compare ASCII
 * text.
 */
#include "engine/text.h"

#include <limits>

namespace quenlo {
namespace {

struct Sequence {
  size_t length;  // bytes taken
  bool valid;
};

// The sequence at the start of bytes; an invalid one covers its "maximal subpart" (the lead
// byte and the continuation bytes that still fit), so one U+FFFD stands for it.
Sequence next_sequence(std::string_view bytes) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // Reads the first byte unchecked, so bytes must not be empty; both callers test that in their
  // loop condition.
  unsigned char c = b(0);
  if (c < 0x80) return {1, true};
  size_t len;
  // Only the second byte's range is ever narrowed: the raised lower bounds after E0 and F0 keep
  // out overlong forms, the lowered upper bound after F4 keeps out values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  for (size_t i = 1; i < len; ++i) {
    bool fits = i < bytes.size() && b(i) >= (i == 1 ? lo : 0x80) && b(i) <= (i == 1 ? hi : 0xBF);
    // i is at least 1 here, so the callers' loops advance on bad input too. E2 82 41 gives length
    // 2, and 41 is then read afresh.
    if (!fits) return {i, false};
  }
  return {len, true};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    Sequence seq = next_sequence(bytes);
    if (!seq.valid) return false;
    bytes.remove_prefix(seq.length);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    Sequence seq = next_sequence(bytes);
    if (seq.valid)
      out.append(bytes.substr(0, seq.length));
    else
      out += "\xEF\xBF\xBD";
    bytes.remove_prefix(seq.length);
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view ws = " \t\n\v\f\r";
  size_t start = text.find_first_not_of(ws);
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(ws);
  return text.substr(start, end - start + 1);
}

// One leading plus sign is allowed: "+42" gives 42, while "+", "-1" and " 5" give none.
std::optional<uint32_t> parse_u32_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so the 64-bit value can't wrap however long the text is: 4294967295
    // passes, 4294967296 gives none.
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  std::string_view tail = text.substr(text.size() - suffix.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    char a = tail[i], b = suffix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace quenlo
