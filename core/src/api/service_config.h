#pragma once
// Where the service lives and how this process reaches it. Production uses the addresses the
// build sets; tests and local runs point it at the fake service and its own CA.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"

namespace quenlo {

inline constexpr uint16_t CALLBACK_PORT = 18923;
inline constexpr const char* TEST_API_BASE_VAR = "LYVO_QUENLO_TEST_API_BASE";
inline constexpr const char* TEST_CA_FILE_VAR = "LYVO_QUENLO_TEST_CA_FILE";
// The storage host name the fake service hands out for uploads; while the test API base is set
// it is reached at that base's address.
inline constexpr const char* TEST_UPLOAD_HOST = "lyvo-quenlo-uploads.s3.us-east-1.amazonaws.com";

struct ServiceConfig {
  std::string api_base;  // API_BASE: an https origin, no path, no trailing slash
  std::string web_base;
  std::vector<std::string> trusted_media_hosts;
  std::string ca_file;  // PEM file to trust instead of the built-in roots; empty: built-in
  std::vector<std::string>
      connect_to;        // "HOST:PORT:ADDRESS:PORT" mappings to the loopback, tests only
  std::string no_proxy;  // hosts that never go through a proxy; empty: as the environment says
  uint16_t callback_port = CALLBACK_PORT;
};

// The service's real addresses.
ServiceConfig production_service_config();

// The real addresses, unless the test hooks name others while LYVO_CUBASE_QUENLO_DATA is set.
// A hook API base that is not an https origin is ignored; a valid one also carries uploads to
// TEST_UPLOAD_HOST to its own address.
ServiceConfig service_config_from_env(const Env& env);

}  // namespace quenlo
