#pragma once
// The error of one call of the service's API: status 0 when no HTTP answer came; a message that
// can be logged or shown as it stands; the whole answer body. Status 401 means signed out.
#include <cstddef>
#include <cstdint>
#include <string>

namespace quenlo {

// How many characters of an answer's text a message shows; the body keeps it whole.
inline constexpr size_t MESSAGE_BODY_CHARS = 300;

struct ApiError {
  uint16_t status = 0;
  std::string message;
  std::string body;
};

// Status 401, message "HTTP 401: " with the first 300 characters of text, body the text.
ApiError api_error_from_text(std::string text);

}  // namespace quenlo
