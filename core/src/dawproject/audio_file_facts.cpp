/*
 * Decides from a file's name and opening bytes whether it is audio, and works out a WAV file's
 * rate, channels and length from its header. Both public functions open the path through
 * RegularFile, check ok() and then take a bounded head of the file, so a huge file costs little.
 * is_audio_file compares that head with the magic for the lower-cased extension; read_wav_facts
 * passes it to read_wav and checks the declared data size against the real file size.
 */
#include "dawproject/audio_file_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "audio/wav_reader.h"

namespace quenlo {
namespace {

constexpr size_t HEADER_PREFIX = 1024 * 1024;

// An open regular file, closed on scope exit; non-blocking so a FIFO can't hang the open.
class RegularFile {
 public:
  explicit RegularFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    struct stat st {};
    // Anything but a regular file is closed at once and fd_ goes back to -1, so ok() covers a
    // failed open, a failed fstat and a directory or device alike.
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0) size_ = static_cast<uint64_t>(st.st_size);
  }
  ~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  uint64_t size() const { return size_; }

  // Up to `limit` bytes from the start of the file.
  std::vector<uint8_t> head(size_t limit) const {
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(limit, size_)));
    size_t got = 0;
    // A read may return fewer bytes than asked, so the loop goes on from got. End of file or an
    // error ends it, and the resize cuts off the part never filled.
    while (got < bytes.size()) {
      ssize_t n = ::pread(fd_, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

std::string lower_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

bool starts_with(const std::vector<uint8_t>& b, size_t at, std::string_view magic) {
  // The length test comes first, so a head too short for the magic gives false instead of a read
  // past its end.
  return b.size() >= at + magic.size() &&
         std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
}

bool is_mpeg_frame(const std::vector<uint8_t>& b) {
  return b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0;
}

// Whether the first bytes are those of the format the extension names.
bool magic_matches(const std::string& ext, const std::vector<uint8_t>& b) {
  if (ext == "wav" || ext == "wave")
    return (starts_with(b, 0, "RIFF") || starts_with(b, 0, "RF64")) && starts_with(b, 8, "WAVE");
  if (ext == "aif" || ext == "aiff" || ext == "aifc")
    return starts_with(b, 0, "FORM") && (starts_with(b, 8, "AIFF") || starts_with(b, 8, "AIFC"));
  if (ext == "mp3") return starts_with(b, 0, "ID3") || is_mpeg_frame(b);
  if (ext == "flac") return starts_with(b, 0, "fLaC");
  if (ext == "ogg" || ext == "oga" || ext == "opus") return starts_with(b, 0, "OggS");
  if (ext == "m4a" || ext == "mp4" || ext == "aac")
    return starts_with(b, 4, "ftyp") || (ext == "aac" && is_mpeg_frame(b));
  return false;
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool is_audio_file(const std::filesystem::path& path) {
  RegularFile file(path);
  if (!file.ok()) return false;
  // Sixteen bytes cover the farthest test, four characters at offset 8.
  return magic_matches(lower_extension(path), file.head(16));
}

std::optional<WavFacts> read_wav_facts(const std::filesystem::path& path) {
  RegularFile file(path);
  if (!file.ok()) return std::nullopt;
  std::vector<uint8_t> head = file.head(HEADER_PREFIX);
  auto wav = read_wav(ByteView(head));
  if (!wav || wav->spec.channels == 0) return std::nullopt;
  // The data chunk's own size counts, limited to what the whole file holds past the chunk's
  // start; read_wav saw only the prefix.
  size_t data_at = static_cast<size_t>(wav->data.data() - head.data());
  // The chunk's size field is the four little-endian bytes just before its data. The subtraction
  // from the file size below can't wrap, because head holds at most size() bytes.
  uint64_t declared = le32(head.data() + data_at - 4);
  uint64_t present = std::min<uint64_t>(declared, file.size() - data_at);
  uint64_t width = wav->spec.bits_per_sample / 8u;
  // A last sample cut short still counts. With 16-bit stereo, 1000 bytes declared and 401 present,
  // this gives min(500, 201) = 201 samples, and the division below makes 100 whole frames.
  uint64_t samples = std::min(declared / width, (present + width - 1) / width);
  WavFacts facts;
  facts.sample_rate = wav->spec.sample_rate;
  facts.channels = wav->spec.channels;
  uint64_t frames = samples / facts.channels;
  facts.seconds =
      static_cast<double>(frames) / static_cast<double>(std::max(facts.sample_rate, 1u));
  return facts;
}

}  // namespace quenlo
