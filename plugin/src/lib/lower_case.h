#pragma once
// Full Unicode lower-casing in the root locale (so "İ" and "ẞ" map as Unicode says), for the
// places that compare host texts regardless of letter case.
#include <string>
#include <string_view>

namespace quenlo {

std::string lower_case(std::string_view text);

}  // namespace quenlo
