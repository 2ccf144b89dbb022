#pragma once
// Small UTF-8 helpers: scalar-by-scalar decoding, Unicode White_Space trimming and splitting,
// and counting and cutting by Unicode scalar values instead of bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// The Unicode White_Space property.
bool is_white_space(char32_t c);
std::string_view trim_white_space(std::string_view s);
std::string_view trim_end_white_space(std::string_view s);
// Pieces between runs of white space; empty pieces are dropped.
std::vector<std::string_view> split_white_space(std::string_view s);

// Number of Unicode scalar values (an invalid sequence counts as one).
size_t scalar_count(std::string_view s);
// The first n scalars of s (all of s when it has fewer).
std::string_view first_scalars(std::string_view s, size_t n);

// s with every trailing occurrence of `suffix` removed ("a.cpr.cpr" less ".cpr" is "a").
std::string_view trim_trailing_matches(std::string_view s, std::string_view suffix);

}  // namespace quenlo
