#include "jobs/project_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "audio/take_files.h"

namespace quenlo {
namespace fs = std::filesystem;

std::expected<fs::path, std::string> write_new_project_file(const fs::path& folder,
                                                            std::string_view folder_word,
                                                            const ReserveName& reserve,
                                                            ByteView bytes) {
  return write_new_project_file(folder, folder_word, reserve,
                                [bytes](const ByteSink& sink) { return sink(bytes); });
}

std::expected<fs::path, std::string> write_new_project_file(const fs::path& folder,
                                                            std::string_view folder_word,
                                                            const ReserveName& reserve,
                                                            const ByteProducer& produce) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec)
    return std::unexpected(
        fmt::format("Couldn't open the project's {} folder: {}", folder_word, ec.message()));
  ReservedPath reserved = reserve(folder);
  if (!reserved.created) {
    // The name was not ours (the reservation failed for a reason that may have passed): it is
    // only ever created anew, never opened over a file that another has put there.
    if (!create_new_file(reserved.path)) return std::unexpected(std::string(std::strerror(errno)));
    reserved.created = true;
  }
  auto written = write_file_streamed(reserved.path, produce);
  if (written) return reserved.path;
  // The name was ours alone; an empty or half-written file there would look like a take.
  if (reserved.created) fs::remove(reserved.path, ec);
  return std::unexpected(written.error());
}

}  // namespace quenlo
