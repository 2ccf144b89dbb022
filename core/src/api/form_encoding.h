#pragma once
// Reading application/x-www-form-urlencoded text (the encoders live in api/url.h).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenlo {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Splits on "&" (empty pieces skipped) and "=" (a piece without one is a name with an empty
// value), then reads "+" as a blank and %XX as a byte; a "%" without two hex digits stays as is.
FormPairs form_decode_pairs(std::string_view query);

// %XX as a byte (and "+" as a blank when asked, as forms write it); a "%" without two hex
// digits stays as is.
std::string percent_decode(std::string_view text, bool plus_is_blank = false);

}  // namespace quenlo
