#pragma once
// What the volume worker reports when it has carried out a change of a take file's level.
#include <expected>
#include <string>

namespace quenlo {

struct VolumeChanged {
  std::string request_id;
  std::string clip_id;
  std::expected<float, std::string> wav_gain_db;  // the new gain, or why it failed
};

}  // namespace quenlo
