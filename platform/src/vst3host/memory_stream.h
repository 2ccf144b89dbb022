#pragma once
// An IBStream over bytes in memory, as hosts hand plug-ins for their state.
#include <string>

#include "vst3host/ptr.h"

namespace quenlo::vst3host {

class MemoryStream final : public RefCounted<vst3::IBStream> {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}

  vst3::tresult read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override;
  vst3::tresult write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override;
  vst3::tresult seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override;
  vst3::tresult tell(vst3::int64* pos) override;

  const std::string& bytes() const { return bytes_; }
  size_t position() const { return pos_; }
  // At most this many bytes per read call, to exercise readers that must accept short reads.
  void set_read_chunk(size_t n) { read_chunk_ = n; }

 private:
  std::string bytes_;
  size_t pos_ = 0;
  size_t read_chunk_ = 0;
};

}  // namespace quenlo::vst3host
