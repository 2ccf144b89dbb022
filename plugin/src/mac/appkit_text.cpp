/*
 * Converts text for AppKit calls in both directions, with an empty optional standing for nil.
 */
#include "mac/appkit_text.h"

#include "appkit/foundation.h"
#include "framework/text16.h"

namespace quenlo {

std::optional<std::string> nsstring_to_string(const std::optional<std::string>& string) {
  if (!string) return std::nullopt;
  return fw::utf8_lossy(*string);
}

std::optional<std::string> nsstring_from_text(std::string_view text) {
  // This test comes first, so a text with both a NUL and invalid UTF-8 gives the empty string, not
  // none.
  if (text.find('\0') != std::string_view::npos) return std::string();
  if (!fw::is_valid_utf8(text)) return std::nullopt;
  return std::string(text);
}

std::string file_url_for_path(std::string_view path) {
  return appkit::file_url_from_path(path);
}

}  // namespace quenlo
