/*
 * Builds the JSON bodies for linking and syncing a project and reads what comes back. Error bodies
 * go through the strict parser and manifests through nlohmann values; a reply of an unexpected
 * shape yields "no" or an empty map rather than an error.
 */
#include "api/lyvo_link.h"

#include "base/strict_json.h"

namespace quenlo {
namespace {

// The first member of that name; the error body comes from outside, so it may repeat keys.
const JsonValue* member(const JsonValue& value, std::string_view key) {
  const JsonObject* object = value.object();
  if (object == nullptr) return nullptr;
  for (const auto& [name, v] : *object)
    if (name == key) return &v;
  return nullptr;
}

// The object's own "error_type", else that of its "detail" object.
const JsonValue* error_type(const JsonValue& body) {
  // The outer member wins even when it is not a string; the nested one is then not consulted.
  if (const JsonValue* own = member(body, "error_type")) return own;
  const JsonValue* detail = member(body, "detail");
  return detail != nullptr ? member(*detail, "error_type") : nullptr;
}

bool says_not_found(std::string_view body) {
  auto parsed = parse_strict_json(body);  // depth-limited: the body is the service's
  if (!parsed || parsed->object() == nullptr) return false;
  const JsonValue* type = error_type(*parsed);
  return type != nullptr && type->string() != nullptr && *type->string() == "not_found";
}

}  // namespace

nlohmann::json sync_body(const nlohmann::json& client_info, std::string_view link_id) {
  return {{"analytics_context", client_info}, {"link_id", link_id}};
}

nlohmann::json link_body(const nlohmann::json& client_info,
                         const std::map<std::string, std::string>& known_audio) {
  // Starting from an explicit object sends {} when no audio is known; a default value would be
  // sent as null.
  nlohmann::json clips = nlohmann::json::object();
  for (const auto& [digest, text] : known_audio) clips[digest] = text;
  return {{"analytics_context", client_info},
          {"link_manifest",
           {{"clips", std::move(clips)}, {"required_hashes", nlohmann::json::array()}}}};
}

bool sync_not_ready_yet(const ApiError& error) {
  // A plain text search, so a 400 body need not be valid JSON.
  if (error.status == 400) return error.body.find("no_studio_project") != std::string::npos;
  return error.status == 404 && says_not_found(error.body);
}

std::map<std::string, std::string> held_audio(const nlohmann::json& reply) {
  std::map<std::string, std::string> held;
  if (!reply.is_object()) return held;
  auto manifest = reply.find("link_manifest");
  // The fallback applies only when "link_manifest" is absent. One that is present but not an
  // object gives an empty map.
  if (manifest == reply.end()) manifest = reply.find("sync_manifest");
  if (manifest == reply.end() || !manifest->is_object()) return held;
  auto clips = manifest->find("clips");
  if (clips == manifest->end() || !clips->is_object()) return held;
  for (const auto& [digest, text] : clips->items())
    if (text.is_string()) held.emplace(digest, text.get<std::string>());
  return held;
}

}  // namespace quenlo
