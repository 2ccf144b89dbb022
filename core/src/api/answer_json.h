#pragma once
// Reading the service's answers: bounded in size and in nesting like the record files, so no
// answer, however shaped, can exhaust a worker's stack or the host's memory.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace quenlo {

// The most bytes of one answer that are read. Real answers (a user, a few clips, an address)
// are a few kilobytes; a body beyond this is refused unread rather than held in memory.
inline constexpr size_t ANSWER_MAX_BYTES = 8 * 1024 * 1024;

// The body as one JSON value (white space around it allowed); none when it is not one, holds a
// number too large for a double, or nests deeper than the record files may (JSON_MAX_DEPTH).
std::optional<nlohmann::json> read_answer_json(std::string_view body);

}  // namespace quenlo
