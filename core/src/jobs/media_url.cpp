/*
 * Judges by an address's scheme and host whether take audio may be fetched from it, and shortens
 * addresses for showing.
 */
#include "jobs/media_url.h"

#include <algorithm>

#include "api/url.h"

namespace quenlo {
namespace {

// Compares whole labels from left to right: "a.s3-x.b" matches at its second label, while "mys3.b"
// does not match.
bool has_s3_label(std::string_view host) {
  while (!host.empty()) {
    size_t dot = host.find('.');
    std::string_view label = host.substr(0, dot);
    if (label == "s3" || label.starts_with("s3-")) return true;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return false;
}

}  // namespace

bool is_s3_url(std::string_view url) {
  auto origin = url_origin(url);
  if (!origin || origin->scheme != "https" || origin->host.empty()) return false;
  // The leading dot excludes the bare domain and hosts that merely end in the same letters.
  std::string suffix = "." + std::string(AWS_DOMAIN);
  return origin->host.ends_with(suffix) && has_s3_label(origin->host);
}

bool is_known_media_url(std::string_view url, const ServiceConfig& config) {
  auto origin = url_origin(url);
  if (!origin || origin->scheme != "https") return false;
  const auto& hosts = config.trusted_media_hosts;
  return std::find(hosts.begin(), hosts.end(), origin->host) != hosts.end() || is_s3_url(url);
}

std::string url_without_query(std::string_view url) {
  return std::string(url.substr(0, url.find_first_of("?#")));
}

}  // namespace quenlo
