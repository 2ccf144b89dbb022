/*
 * Starts from the built-in addresses and lets environment variables replace some of them for test
 * runs.
 */
#include "api/service_config.h"

#include <fmt/format.h>

#include "api/url.h"
#include "base/log.h"

namespace quenlo {

ServiceConfig production_service_config() {
  ServiceConfig config;
  config.api_base = QUENLO_API_BASE;
  config.web_base = QUENLO_WEB_BASE;
  config.trusted_media_hosts = {"files.lyvo.ai", "files-eu.lyvo.ai", "audio-processing.lyvo.ai",
                                "cdn.lyvo.ai"};
  return config;
}

ServiceConfig service_config_from_env(const Env& env) {
  ServiceConfig config = production_service_config();
  // Without this variable the other hooks are not even read, so setting them alone changes
  // nothing.
  if (!env.get(DATA_DIR_VAR)) return config;
  if (auto base = env.get(TEST_API_BASE_VAR); base && is_https_origin(*base)) {
    config.api_base = *base;
    // The fake service listens on the loopback; a proxy from the environment must not see it.
    config.no_proxy = fmt::format("127.0.0.1,localhost,{}", TEST_UPLOAD_HOST);
    if (auto origin = url_origin(*base))
      config.connect_to.push_back(
          fmt::format("{}:443:{}:{}", TEST_UPLOAD_HOST, origin->host, origin->port));
  }
  if (auto ca = env.get(TEST_CA_FILE_VAR); ca && !ca->empty()) config.ca_file = *ca;
  return config;
}

}  // namespace quenlo
