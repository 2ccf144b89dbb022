#pragma once
// Small UTF-8 helpers (the decoding itself is in text/utf8.h): Unicode White_Space trimming and
// splitting,
// and counting and cutting by Unicode scalar values instead of bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.h"

namespace quenlo {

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
