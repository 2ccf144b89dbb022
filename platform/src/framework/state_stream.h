#pragma once
// Frames the state document in the host's stream: the four bytes "LQST", the document's length
// as a little-endian 32-bit number, then the document. Hosts may hand one stream holding other
// chunks too, seeked to ours, so we read exactly our own bytes and never seek.
#include <optional>
#include <string>
#include <string_view>

#include "vst3/base.h"

namespace quenlo::fw {

inline constexpr uint32_t kMaxStateBytes = 64u << 20;

bool write_state_bytes(vst3::IBStream& stream, std::string_view document);
// Nothing when the stream does not hold a whole frame of ours.
std::optional<std::string> read_state_bytes(vst3::IBStream& stream);

}  // namespace quenlo::fw
