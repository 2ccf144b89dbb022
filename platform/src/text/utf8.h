#pragma once
// UTF-8 step by step: one scalar at a time, with each maximal invalid subpart read as one U+FFFD
// (as browsers decode), and the encoding of a scalar.
#include <cstddef>
#include <string>
#include <string_view>

namespace quenlo {

struct Utf8Step {
  char32_t scalar;  // U+FFFD for an invalid sequence
  size_t length;    // bytes consumed, at least 1 (the maximal invalid subpart when invalid)
  bool valid;
};

// Decodes the scalar that starts at byte i (i < s.size()).
Utf8Step utf8_next(std::string_view s, size_t i);
void append_utf8(std::string& out, char32_t c);
// s with every invalid sequence replaced by one U+FFFD.
std::string to_valid_utf8(std::string_view s);

}  // namespace quenlo
