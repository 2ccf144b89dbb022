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

std::expected<std::string, std::string> gzip_document(std::string_view text) {
  z_stream zs{};
  // 15 window bits plus 16: a gzip wrapper instead of zlib's own.
  if (deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::unexpected(std::string("Couldn't start the compressor."));
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, deflateEnd);
  gz_header header{};
  header.os = 255;  // zlib writes the extra flags itself: 2 at level 9
  if (deflateSetHeader(&zs, &header) != Z_OK)
    return std::unexpected(std::string("Couldn't set the gzip header."));
  std::string out;
  std::array<unsigned char, 65536> buf;
  size_t at = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (zs.avail_in == 0 && at < text.size()) {
      size_t piece = std::min<size_t>(text.size() - at, 1u << 30);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
      zs.avail_in = static_cast<uInt>(piece);
      at += piece;
    }
    zs.next_out = buf.data();
    zs.avail_out = static_cast<uInt>(buf.size());
    rc = deflate(&zs, at == text.size() ? Z_FINISH : Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      return std::unexpected(std::string("Couldn't compress the Live Set."));
    out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - zs.avail_out);
  }
  return out;
}

std::string sha256_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "";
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
    for (size_t i = next.fetch_add(1); i < paths.size(); i = next.fetch_add(1))
      digests[i] = sha256_file(paths[i]);
  };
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
  for (std::thread& t : helpers) t.join();
  return digests;
}

}  // namespace quenlo
