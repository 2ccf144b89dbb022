#pragma once
// What the user reads for an instrument id and for one take.
#include <cstdint>
#include <string>
#include <string_view>

namespace quenlo {

inline constexpr size_t TAKE_LABEL_MAX_CHARS = 128;

// "Backing_Vocals" -> "Backing Vocals": the first underscore becomes a blank, later ones stay.
std::string instrument_display_name(std::string_view id);

// "{instrument} — {styles} · Take {number}", white space collapsed, at most 128 Unicode scalar
// values; the styles give way first, the suffix is always whole.
std::string take_label(std::string_view instrument, std::string_view styles, uint32_t number);

}  // namespace quenlo
