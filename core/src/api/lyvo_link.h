#pragma once
// The service's project link endpoints and the bodies the Prepare run sends them: a first link
// carries the audio Lyvo already holds, a sync names the existing link.
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "api/api_error.h"

namespace quenlo {

inline constexpr std::string_view LINK_PATH = "/api/lyvo-link/link";
inline constexpr std::string_view SYNC_PATH = "/api/lyvo-link/sync";
inline constexpr std::string_view UPLOAD_COMPLETE_PATH = "/api/lyvo-link/upload-complete/";
inline constexpr std::string_view CONVERSION_STATUS_PATH = "/api/lyvo-link/conversion-status/";

// {"analytics_context": client_info, "link_id": link_id}
nlohmann::json sync_body(const nlohmann::json& client_info, std::string_view link_id);

// {"analytics_context": client_info, "link_manifest": {"clips": known audio, "required_hashes":
// []}}
nlohmann::json link_body(const nlohmann::json& client_info,
                         const std::map<std::string, std::string>& known_audio);

// A sync refused because the service has not finished setting the link up yet: 400 naming
// "no_studio_project", or 404 whose JSON error type is "not_found". Worth asking again.
bool sync_not_ready_yet(const ApiError& error);

// The audio Lyvo already holds, from the "clips" object of the reply's "link_manifest" (else its
// "sync_manifest"): digest to Lyvo's text, text values only.
std::map<std::string, std::string> held_audio(const nlohmann::json& reply);

}  // namespace quenlo
