#include "framework/text16.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quenlo::fw {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar value at text[i], advancing i past it; an ill-formed prefix yields
// U+FFFD and advances past the longest prefix that could have started a valid sequence.
char32_t next_scalar(std::string_view text, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t b0 = byte(i++);
  if (b0 < 0x80) return b0;
  int needed;
  char32_t cp;
  uint8_t lower = 0x80, upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    needed = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    needed = 2, cp = b0 & 0x0F;
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    needed = 3, cp = b0 & 0x07;
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
  } else {
    return kReplacement;
  }
  for (int k = 0; k < needed; ++k) {
    if (i >= text.size() || byte(i) < lower || byte(i) > upper) return kReplacement;
    cp = (cp << 6) | (byte(i++) & 0x3F);
    lower = 0x80, upper = 0xBF;
  }
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = next_scalar(text, i);
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) append_utf8(out, next_scalar(text, i));
  return out;
}

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    if (next_scalar(text, i) == kReplacement &&
        text.substr(start, i - start) != std::string_view("\xEF\xBF\xBD"))
      return false;
  }
  return true;
}

void copy_utf16(std::u16string_view text, char16_t* dst, size_t units) {
  if (dst == nullptr || units == 0) return;
  size_t n = std::min(text.size(), units - 1);
  std::copy_n(text.data(), n, dst);
  std::fill(dst + n, dst + units, u'\0');
}

void copy_utf8_as_utf16(std::string_view text, char16_t* dst, size_t units) {
  copy_utf16(utf8_to_utf16(text), dst, units);
}

void copy_cut(std::string_view text, char* dst, size_t size) {
  if (dst == nullptr || size == 0) return;
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(dst, text.data(), n);
  std::memset(dst + n, 0, size - n);
}

std::u16string_view utf16_until_nul(const char16_t* text, size_t max_units) {
  if (text == nullptr) return {};
  size_t n = 0;
  while (n < max_units && text[n] != u'\0') ++n;
  return {text, n};
}

}  // namespace quenlo::fw
