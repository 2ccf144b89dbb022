#pragma once
// Which addresses take audio may be fetched from: https on the service's own media hosts, or on
// an Amazon S3 endpoint.
#include <string>
#include <string_view>

#include "api/service_config.h"

namespace quenlo {

// The domain under which Amazon S3 endpoints are named.
inline constexpr std::string_view AWS_DOMAIN = "amazonaws.com";

// https, a host under AWS_DOMAIN (on a label boundary) with a label "s3" or "s3-...".
bool is_s3_url(std::string_view url);

// https on one of config.trusted_media_hosts (whole host names), or is_s3_url.
bool is_known_media_url(std::string_view url, const ServiceConfig& config);

// The address up to its query or fragment: media addresses carry signatures there, which must
// not reach the log or the user.
std::string url_without_query(std::string_view url);

}  // namespace quenlo
