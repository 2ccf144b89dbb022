#pragma once
// Byte buffers of take files: owned as Bytes, passed in as ByteView.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quenlo {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// The bytes of a text buffer (for callers that hold file contents as std::string).
inline ByteView byte_view(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace quenlo
