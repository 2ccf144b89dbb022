#pragma once
// The bodies the Prepare run sends the project link endpoints: a first link
// carries the audio Lyvo already holds, a sync names the existing link.
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "api/api_error.h"
#include "api/endpoints.h"

namespace quenlo {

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
