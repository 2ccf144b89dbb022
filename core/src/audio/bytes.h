#pragma once
// Byte buffers of take files: owned as Bytes, passed in as ByteView.
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenlo {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// Takes the next piece of a stream of bytes (a file being written); the error ends the stream.
using ByteSink = std::function<std::expected<void, std::string>(ByteView)>;
// Hands a whole stream to a sink, piece by piece.
using ByteProducer = std::function<std::expected<void, std::string>(const ByteSink&)>;

// The bytes of a text buffer (for callers that hold file contents as std::string).
inline ByteView byte_view(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace quenlo
