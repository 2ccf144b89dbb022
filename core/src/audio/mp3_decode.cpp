// MP3 take audio through libmpg123, read straight from memory.
#include <fmt/format.h>
#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "audio/take_audio.h"

namespace quenlo {
namespace {

struct MemoryReader {
  ByteView bytes;
  size_t pos = 0;
};

mpg123_ssize_t read_memory(void* handle, void* buf, size_t count) {
  auto* r = static_cast<MemoryReader*>(handle);
  size_t n = r->pos < r->bytes.size() ? std::min(count, r->bytes.size() - r->pos) : 0;
  if (n == 0) return 0;  // empty data may have no address at all, which memcpy must not get
  std::memcpy(buf, r->bytes.data() + r->pos, n);
  r->pos += n;
  return static_cast<mpg123_ssize_t>(n);
}

off_t seek_memory(void* handle, off_t offset, int whence) {
  auto* r = static_cast<MemoryReader*>(handle);
  off_t base = whence == SEEK_SET   ? 0
               : whence == SEEK_CUR ? static_cast<off_t>(r->pos)
                                    : static_cast<off_t>(r->bytes.size());
  off_t to = base + offset;
  if (to < 0) return -1;  // like lseek, a position past the end is allowed and reads nothing
  r->pos = static_cast<size_t>(to);
  return to;
}

struct HandleCloser {
  void operator()(mpg123_handle* h) const {
    mpg123_close(h);
    mpg123_delete(h);
  }
};
using Handle = std::unique_ptr<mpg123_handle, HandleCloser>;

std::unexpected<std::string> read_error(const char* text) {
  return std::unexpected(fmt::format("Couldn’t read the take: {}", text));
}

// Asks for 32-bit float output at every rate, in the stream's own channel count.
std::expected<Handle, std::string> open_decoder(MemoryReader& reader) {
  static std::once_flag init_once;
  std::call_once(init_once, [] { mpg123_init(); });
  int err = MPG123_OK;
  Handle h(mpg123_new(nullptr, &err));
  if (!h) return read_error(mpg123_plain_strerror(err));
  mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  mpg123_format_none(h.get());
  const long* rates = nullptr;
  size_t rate_count = 0;
  mpg123_rates(&rates, &rate_count);
  for (size_t i = 0; i < rate_count; ++i)
    mpg123_format(h.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  if (mpg123_replace_reader_handle(h.get(), read_memory, seek_memory, nullptr) != MPG123_OK ||
      mpg123_open_handle(h.get(), &reader) != MPG123_OK)
    return read_error(mpg123_strerror(h.get()));
  // The size lets the decoder tell the stream's length from its bit rate when no header says.
  mpg123_set_filesize(h.get(), static_cast<off_t>(reader.bytes.size()));
  return h;
}

// False, with nothing appended, when the frames would make the take longer than it may be.
bool append_frames(DecodedAudio& out, const float* samples, size_t count, int channels,
                   size_t max_frames) {
  const size_t c = static_cast<size_t>(std::max(channels, 1));
  const size_t second = c > 1 ? 1 : 0;
  const size_t frames = count / c;
  const size_t at = out.left.size();
  if (frames > max_frames - at) return false;  // at never passes max_frames
  out.left.resize(at + frames);
  out.right.resize(at + frames);
  float* left = out.left.data() + at;
  float* right = out.right.data() + at;
  for (size_t f = 0; f < frames; ++f) {
    left[f] = samples[f * c];
    right[f] = samples[f * c + second];
  }
  return true;
}

// No MPEG audio frame carries more than 24 samples per channel per byte (1,152 samples in 48
// bytes at the lowest rates), so the stream's own claim of its length is believed only up to
// what its bytes can hold.
constexpr size_t MAX_FRAMES_PER_BYTE = 24;

// Room for the whole stream up front, so the lists never grow and copy while decoding.
void reserve_stream(mpg123_handle* h, size_t bytes, size_t max_frames, DecodedAudio& out) {
  const off_t claimed = mpg123_length(h);
  if (claimed <= 0) return;
  const size_t frames =
      std::min({static_cast<size_t>(claimed), bytes * MAX_FRAMES_PER_BYTE, max_frames});
  out.left.reserve(frames);
  out.right.reserve(frames);
}

}  // namespace

std::expected<DecodedAudio, std::string> decode_mp3(ByteView bytes, size_t max_frames) {
  MemoryReader reader{bytes};
  auto h = open_decoder(reader);
  if (!h) return std::unexpected(h.error());
  DecodedAudio out;
  out.sample_rate = 44100;
  int channels = 0;
  for (;;) {
    off_t frame_no = 0;
    unsigned char* audio = nullptr;
    size_t size = 0;
    int rc = mpg123_decode_frame(h->get(), &frame_no, &audio, &size);
    if (rc == MPG123_NEW_FORMAT) {
      long rate = 0;
      int encoding = 0;
      mpg123_getformat(h->get(), &rate, &channels, &encoding);
      out.sample_rate = static_cast<uint32_t>(rate);
      if (out.left.capacity() == 0) reserve_stream(h->get(), bytes.size(), max_frames, out);
    } else if (rc == MPG123_OK) {
      if (!append_frames(out, reinterpret_cast<const float*>(audio), size / sizeof(float), channels,
                         max_frames))
        return read_error(TAKE_TOO_LONG);
    } else if (rc == MPG123_DONE) {
      break;
    } else {
      return read_error(mpg123_strerror(h->get()));
    }
  }
  // No stream format at all means the bytes were not MPEG audio to begin with.
  if (channels == 0) return read_error("no MP3 audio was found in the data.");
  if (out.left.empty()) return std::unexpected(std::string("The take has no audio."));
  return out;
}

}  // namespace quenlo
