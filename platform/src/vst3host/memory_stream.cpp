/*
 * Keeps a byte string and one position shared by reading, writing and seeking. The position may
 * lie beyond the end: reads there deliver nothing, and a write fills the gap.
 */
#include "vst3host/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace quenlo::vst3host {

using namespace vst3;

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
  if (numBytesRead != nullptr) *numBytesRead = 0;
  if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
  // The inner min keeps the subtraction from wrapping when pos_ is past the end. With 10 bytes,
  // position 8 and a request for 4, n is 2.
  size_t n = std::min(static_cast<size_t>(numBytes), bytes_.size() - std::min(pos_, bytes_.size()));
  if (read_chunk_ > 0) n = std::min(n, read_chunk_);
  if (n > 0) std::memcpy(buffer, bytes_.data() + pos_, n);
  pos_ += n;
  if (numBytesRead != nullptr) *numBytesRead = static_cast<int32>(n);
  // End of data is not an error: callers must look at the count, which is then 0.
  return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
  if (numBytesWritten != nullptr) *numBytesWritten = 0;
  if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
  auto n = static_cast<size_t>(numBytes);
  // Grows only when needed; writing 2 bytes at position 6 of a 4-byte stream gives 8, with bytes 4
  // and 5 zero.
  if (bytes_.size() < pos_ + n) bytes_.resize(pos_ + n);
  if (n > 0) std::memcpy(bytes_.data() + pos_, buffer, n);
  pos_ += n;
  if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
  return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
  int64 base = mode == kIBSeekSet   ? 0
               : mode == kIBSeekCur ? static_cast<int64>(pos_)
               : mode == kIBSeekEnd ? static_cast<int64>(bytes_.size())
                                    : -1;
  // An unknown mode arrives as -1 and fails here, leaving pos_ unchanged.
  if (base < 0 || base + pos < 0) return kInvalidArgument;
  pos_ = static_cast<size_t>(base + pos);
  if (result != nullptr) *result = static_cast<int64>(pos_);
  return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
  if (pos == nullptr) return kInvalidArgument;
  *pos = static_cast<int64>(pos_);
  return kResultOk;
}

}  // namespace quenlo::vst3host
