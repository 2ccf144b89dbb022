#pragma once
// UTF-8 and UTF-16 conversions for the texts that cross the VST3 boundary. Malformed input is
// never an error: each maximal ill-formed subsequence becomes one U+FFFD, as browsers decode.
#include <cstddef>
#include <string>
#include <string_view>

namespace quenlo::fw {

std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);
// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);
bool is_valid_utf8(std::string_view text);

// Writes text into a fixed buffer of `units` UTF-16 units, cut to units - 1 and NUL-terminated.
void copy_utf16(std::u16string_view text, char16_t* dst, size_t units);
void copy_utf8_as_utf16(std::string_view text, char16_t* dst, size_t units);
// Writes text into a fixed 8-bit buffer of `size` bytes, cut to size - 1 bytes and NUL-terminated.
void copy_cut(std::string_view text, char* dst, size_t size);
// The units up to the first NUL, looking at most `max_units` far.
std::u16string_view utf16_until_nul(const char16_t* text, size_t max_units);

}  // namespace quenlo::fw
