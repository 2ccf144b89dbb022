/*
 * Converts text between UTF-8 and UTF-16 and copies it into fixed buffers. The UTF-8 side leans on
 * utf8_next() for the length and scalar of each step, while surrogate pairs are built and taken
 * apart here. The copy functions zero the rest of the buffer, so no earlier content stays behind
 * the text.
 */
#include "framework/text16.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text/utf8.h"

namespace quenlo::fw {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    Utf8Step step = utf8_next(text, i);
    i += step.length;
    char32_t cp = step.scalar;
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D and lower ten bits 0x200 give the pair
      // 0xD83D 0xDE00.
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
      // A surrogate without its partner has no UTF-8 form. Only this unit is consumed, so the next
      // one is still read on its own.
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::string utf8_lossy(std::string_view text) {
  return to_valid_utf8(text);
}

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    Utf8Step step = utf8_next(text, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

void copy_utf16(std::u16string_view text, char16_t* dst, size_t units) {
  // Zero units must return here, as units - 1 would wrap around.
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
  // The limit is tested before each read, so a full buffer without a NUL is not overrun. The view
  // points into text and must not outlive it.
  size_t n = 0;
  while (n < max_units && text[n] != u'\0') ++n;
  return {text, n};
}

}  // namespace quenlo::fw
