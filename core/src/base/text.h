#pragma once
// Small text helpers for bytes that come from the file system or a child process.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenlo {

bool is_valid_utf8(std::string_view bytes);
// The path as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// ASCII white space (blank, tab, line feed, vertical tab, form feed, carriage return) trimmed.
std::string_view trim_ascii(std::string_view text);

// A decimal unsigned 32-bit number with an optional leading "+"; nothing for any other
// character, an empty text, a lone sign or an overflow.
std::optional<uint32_t> parse_u32_decimal(std::string_view text);

bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix);

}  // namespace quenlo
