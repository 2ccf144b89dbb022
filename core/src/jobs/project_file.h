#pragma once
// Putting a take's file into a folder of the Cubase project without overwriting anything there.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "audio/bytes.h"
#include "jobs/take_file_name.h"

namespace quenlo {

// Picks (and reserves) the file's name inside the folder.
using ReserveName = std::function<ReservedPath(const std::filesystem::path& folder)>;

// Makes the folder with its parents, reserves a fresh name in it and writes the bytes there.
// A folder that cannot be made gives "Couldn't open the project's {folder_word} folder: {}";
// a failed write gives the system's text and leaves no file behind under the reserved name.
std::expected<std::filesystem::path, std::string> write_new_project_file(
    const std::filesystem::path& folder, std::string_view folder_word, const ReserveName& reserve,
    ByteView bytes);
// The same with the contents handed over piece by piece; a producer's error is returned as it
// is, and the file is gone again.
std::expected<std::filesystem::path, std::string> write_new_project_file(
    const std::filesystem::path& folder, std::string_view folder_word, const ReserveName& reserve,
    const ByteProducer& produce);

}  // namespace quenlo
