/*
 * Compresses the Live Set text to gzip in memory and hashes audio files with SHA-256. A GzipWriter
 * goes through start, any number of add calls and one finish; its State holds the zlib stream, the
 * failure flag and the output, and run() is where deflate is called. gzip_document takes the same
 * path with a single piece and the largest possible limit. sha256_files spreads sha256_file over
 * up to four threads, each result landing at its path's index.
 */
#include "dawproject/package_parts.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>

namespace quenlo {

struct GzipWriter::State {
  z_stream zs{};
  gz_header header{};  // zlib reads it when it writes the header, after start has returned
  // deflateEnd belongs to a stream that deflateInit2 has set up, so the destructor asks this flag
  // first.
  bool started = false;
  bool failed = false;
  uint64_t max_bytes = 0;
  std::string out;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (started) deflateEnd(&zs);
  }

  // Runs the compressor over what input it holds, keeping all it gives out.
  void run(int flush) {
    std::array<unsigned char, 65536> buf;
    for (;;) {
      zs.next_out = buf.data();
      zs.avail_out = static_cast<uInt>(buf.size());
      int rc = deflate(&zs, flush);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        failed = true;
        return;
      }
      out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - zs.avail_out);
      // A completely full buffer may mean more output is waiting, so without a flush the loop ends
      // here when the input is used up and room was left over. While finishing it goes on to
      // Z_STREAM_END.
      if (rc == Z_STREAM_END || (flush == Z_NO_FLUSH && zs.avail_in == 0 && zs.avail_out != 0))
        return;
      if (rc == Z_BUF_ERROR) {
        // No progress is possible: fine while input is awaited, a fault while finishing.
        failed = flush == Z_FINISH;
        return;
      }
    }
  }
};

GzipWriter::GzipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defined here, where State is complete; unique_ptr can't delete
// a type that is merely declared, as in the header.
GzipWriter::GzipWriter(GzipWriter&&) noexcept = default;
GzipWriter& GzipWriter::operator=(GzipWriter&&) noexcept = default;
GzipWriter::~GzipWriter() = default;

std::expected<GzipWriter, std::string> GzipWriter::start(uint64_t max_bytes) {
  // zlib keeps pointers to the stream and the header, so they live on the heap and never move.
  auto state = std::make_unique<State>();
  state->max_bytes = max_bytes;
  // 15 window bits plus 16: a gzip wrapper instead of zlib's own.
  if (deflateInit2(&state->zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::unexpected(std::string("Couldn't start the compressor."));
  state->started = true;
  state->header.os = 255;  // zlib writes the extra flags itself: 2 at level 9
  if (deflateSetHeader(&state->zs, &state->header) != Z_OK)
    return std::unexpected(std::string("Couldn't set the gzip header."));
  return GzipWriter(std::move(state));
}

bool GzipWriter::over_limit() const {
  return state_->out.size() > state_->max_bytes;
}

bool GzipWriter::add(std::string_view text) {
  State& s = *state_;
  while (!text.empty() && !s.failed && !over_limit()) {
    // avail_in is a uInt, narrower than size_t on common 64-bit systems, so long text goes in
    // pieces of at most 1 GiB. The limit is tested between pieces.
    size_t piece = std::min<size_t>(text.size(), 1u << 30);
    s.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.zs.avail_in = static_cast<uInt>(piece);
    s.run(Z_NO_FLUSH);
    text.remove_prefix(piece - s.zs.avail_in);
    s.zs.avail_in = 0;
  }
  return !s.failed && !over_limit();
}

std::expected<std::string, std::string> GzipWriter::finish() {
  State& s = *state_;
  // The limit isn't looked at here: after add has refused text, this still ends a valid stream,
  // but of the text taken so far. The output is moved out, so finish is to be called once.
  if (!s.failed) s.run(Z_FINISH);
  if (s.failed) return std::unexpected(std::string("Couldn't compress the Live Set."));
  return std::move(s.out);
}

std::expected<std::string, std::string> gzip_document(std::string_view text) {
  auto writer = GzipWriter::start(UINT64_MAX);
  if (!writer) return std::unexpected(writer.error());
  // The result can be ignored: a compressor failure stays in failed, and finish reports it.
  writer->add(text);
  return writer->finish();
}

std::string sha256_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "";
  // Closes fd on each return below.
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "";
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return "";
  std::array<unsigned char, 8192> buf;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "";
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n)) != 1) return "";
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1) return "";
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    text.push_back(HEX[digest[i] >> 4]);
    text.push_back(HEX[digest[i] & 0xF]);
  }
  return text;
}

std::vector<std::string> sha256_files(const std::vector<std::filesystem::path>& paths) {
  constexpr size_t MAX_WORKERS = 4;
  std::vector<std::string> digests(paths.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    // fetch_add gives each index to one thread, so no two write the same element, and digests,
    // sized beforehand, needs no lock.
    for (size_t i = next.fetch_add(1); i < paths.size(); i = next.fetch_add(1))
      digests[i] = sha256_file(paths[i]);
  };
  // hardware_concurrency may answer 0, hence the 1. Three files on eight cores make three workers:
  // two helpers and the calling thread.
  size_t cores = std::max(1u, std::thread::hardware_concurrency());
  size_t workers = std::min({MAX_WORKERS, cores, paths.size()});
  std::vector<std::thread> helpers;
  for (size_t k = 1; k < workers; ++k) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer helpers: the calling thread still hashes whatever is left
    }
  }
  work();
  // The helpers must be joined before the return, since they use digests, next and paths through
  // references.
  for (std::thread& t : helpers) t.join();
  return digests;
}

}  // namespace quenlo
