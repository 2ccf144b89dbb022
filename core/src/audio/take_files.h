#pragma once
// Take files on disk: the service's originals in the data folder, whole-file reads, and
// rewriting a take file in place so a player that holds it open sees the new audio.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "audio/bytes.h"
#include "platform/env.h"

namespace quenlo {

// The largest take file the system downloads or reads.
inline constexpr uint64_t MAX_TAKE_BYTES = 1'073'741'824;  // 1 GiB

// "<data folder>/work/originals/<clip id>.wav", the clip id kept to ASCII letters, digits and
// "-". Creates the folder; the file may not exist.
std::filesystem::path original_take_path(std::string_view clip_id, const Env& env);

// Stores the bytes as the take's original unless one is stored already. Written to a temporary
// sibling of this call's own and renamed, so a reader never sees half a file. Never reports an
// error.
void keep_take_original(std::string_view clip_id, ByteView bytes, const Env& env);

// Puts new contents into an existing file without replacing it on disk (same inode), synced
// to the disk; creates the file when it is not there. Only a regular file is written, and the
// open never waits. Errors are the system's text.
std::expected<void, std::string> replace_take_file(const std::filesystem::path& path,
                                                   ByteView bytes);

// The whole file when it is a regular file of at most MAX_TAKE_BYTES; errors are the system's
// text or say why the file was refused. Never waits on a pipe.
std::expected<Bytes, std::string> read_file_bytes(const std::filesystem::path& path);

// Writes bytes to path, created or truncated; errors are the system's text.
std::expected<void, std::string> write_file_bytes(const std::filesystem::path& path,
                                                  ByteView bytes);
// As write_file_bytes, with the bytes handed over piece by piece; the producer's own error
// ends the write and is returned as it is.
std::expected<void, std::string> write_file_streamed(const std::filesystem::path& path,
                                                     const ByteProducer& produce);

}  // namespace quenlo
