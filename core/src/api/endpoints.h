#pragma once
// Every address path this plug-in asks for: the service's API (after the API base), the web
// site's pages (after the web base) and the loopback callback of a sign-in. Ids in a path come
// from service answers, so each is percent-encoded and stays one path segment or query value.
#include <string>
#include <string_view>

#include "api/url.h"

namespace quenlo {

// ---- OAuth and the signed-in user -----------------------------------------------------------
inline constexpr std::string_view AUTHORIZE_PATH = "/api/v2/external/oauth/authorize/";
inline constexpr std::string_view TOKEN_PATH = "/api/v2/external/oauth/token/";
inline constexpr std::string_view USER_INFO_PATH = "/api/v2/external/oauth/user-info";
inline constexpr std::string_view WAITLIST_STATUS_PATH = "/api/studio/waitlist-status";

// ---- Create ---------------------------------------------------------------------------------
inline constexpr std::string_view RENDER_STATE_PATH = "/api/studio/render-state";
inline constexpr std::string_view GENERATE_STEM_PATH = "/api/v2/external/oauth/generate-stem";

inline std::string studio_project_path(std::string_view project_id) {
  return "/api/studio/project/" + percent_encode(project_id);
}
inline std::string clip_status_path(std::string_view clip_id) {
  return "/api/v2/external/oauth/clips?ids=" + percent_encode(clip_id);
}
inline std::string clip_download_path(std::string_view clip_id, std::string_view format) {
  return "/api/studio/clip/" + percent_encode(clip_id) +
         "/download?format=" + percent_encode(format);
}
inline std::string clip_midi_path(std::string_view clip_id) {
  return "/api/gen/" + percent_encode(clip_id) + "/midi";
}

// ---- Prepare: the project link, its upload and conversion ------------------------------------
inline constexpr std::string_view LINK_PATH = "/api/lyvo-link/link";
inline constexpr std::string_view SYNC_PATH = "/api/lyvo-link/sync";
inline constexpr std::string_view UPLOAD_COMPLETE_PATH = "/api/lyvo-link/upload-complete/";
inline constexpr std::string_view CONVERSION_STATUS_PATH = "/api/lyvo-link/conversion-status/";

// ---- the web site ---------------------------------------------------------------------------
inline constexpr std::string_view TERMS_PAGE_PATH = "/terms-of-service";
inline constexpr std::string_view PLANS_PAGE_PATH = "/pricing?utm_source=lyvo-quenlo";
inline constexpr std::string_view ACCOUNT_PAGE_PATH = "/account";

// ---- the sign-in's own loopback server --------------------------------------------------------
inline constexpr std::string_view CALLBACK_PATH = "/oauth/callback";

}  // namespace quenlo
