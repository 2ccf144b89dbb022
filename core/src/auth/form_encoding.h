#pragma once
// The application/x-www-form-urlencoded form: query strings and form bodies.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenlo {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Letters, digits and "*-._" stay; a blank becomes "+"; every other byte becomes %XX.
std::string form_encode(std::string_view text);
// "name=value" pairs joined by "&", in the given order.
std::string form_encode_pairs(const FormPairs& pairs);
// Splits on "&" (empty pieces skipped) and "=" (a piece without one is a name with an empty
// value), then reads "+" as a blank and %XX as a byte; a "%" without two hex digits stays as is.
FormPairs form_decode_pairs(std::string_view query);

}  // namespace quenlo
