#pragma once
// Texts across the AppKit boundary: NSString to owned UTF-8 and back, and file URLs.
#include <optional>
#include <string>
#include <string_view>

namespace quenlo {

// The string's UTF-8 bytes, each invalid sequence replaced by U+FFFD; none for a nil string.
std::optional<std::string> nsstring_to_string(const std::optional<std::string>& string);
// NSString stringWithUTF8String:: a text with a NUL inside becomes the empty string; a text that
// is not UTF-8 gives nil, as Foundation does.
std::optional<std::string> nsstring_from_text(std::string_view text);
// NSURL fileURLWithPath:.
std::string file_url_for_path(std::string_view path);

}  // namespace quenlo
