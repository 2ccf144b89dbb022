#pragma once
// The installation's device id: 32 hexadecimal digits kept in the file "device-id" of the data
// folder, made on first need and never rewritten while it holds a non-empty text.
#include <filesystem>
#include <string>

namespace quenlo {

inline constexpr const char* DEVICE_ID_FILE = "device-id";

// The id stored in `folder`, or a new one (written there; a failed write is ignored).
std::string device_id(const std::filesystem::path& folder);

}  // namespace quenlo
