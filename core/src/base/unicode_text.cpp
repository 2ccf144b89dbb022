/*
 * Walks UTF-8 text one utf8_next step at a time, so those cuts fall between steps and not inside a
 * character. The returned views point into the caller's text, which must outlive them. The walks
 * need a step length above zero to finish.
 */
#include "base/unicode_text.h"

#include <unicode/uchar.h>

namespace quenlo {
bool is_white_space(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

std::string_view trim_end_white_space(std::string_view s) {
  size_t end = 0;  // byte just after the last scalar that is not white space
  for (size_t i = 0; i < s.size();) {
    Utf8Step step = utf8_next(s, i);
    i += step.length;
    // Scanning forward avoids decoding backwards; end stays put over white space, so "a b"
    // followed by two blanks gives 3.
    if (!is_white_space(step.scalar)) end = i;
  }
  return s.substr(0, end);
}

std::string_view trim_white_space(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    Utf8Step step = utf8_next(s, i);
    if (!is_white_space(step.scalar)) break;
    i += step.length;
  }
  return trim_end_white_space(s.substr(i));
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    Utf8Step step = utf8_next(s, i);
    if (is_white_space(step.scalar)) {
      // A second blank in a row finds i equal to start, so no empty piece is added.
      if (i > start) pieces.push_back(s.substr(start, i - start));
      start = i + step.length;
    }
    i += step.length;
  }
  if (start < s.size()) pieces.push_back(s.substr(start));
  return pieces;
}

size_t scalar_count(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += utf8_next(s, i).length) ++n;
  return n;
}

std::string_view first_scalars(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t taken = 0; taken < n && i < s.size(); ++taken) i += utf8_next(s, i).length;
  return s.substr(0, i);
}

std::string_view trim_trailing_matches(std::string_view s, std::string_view suffix) {
  // Every text ends with an empty suffix and removing it changes nothing, so the loop below would
  // never end.
  if (suffix.empty()) return s;
  while (s.ends_with(suffix)) s.remove_suffix(suffix.size());
  return s;
}

}  // namespace quenlo
