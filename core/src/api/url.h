#pragma once
// Addresses: origins for the rules on where the sign-in token may go, and the encodings that
// keep ids and form values from changing the shape of an address or a form body.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenlo {

struct UrlOrigin {
  std::string scheme;  // lower case
  std::string host;    // lower case
  long port = 0;       // the scheme's default port when none is written
  bool operator==(const UrlOrigin&) const = default;
};

// The origin of an absolute address; nothing when it does not parse.
std::optional<UrlOrigin> url_origin(std::string_view url);

// Both addresses are https and share one origin.
bool same_https_origin(std::string_view a, std::string_view b);

// An https origin written as scheme and host (and port), with no path, query or trailing slash.
bool is_https_origin(std::string_view text);

// Every byte except A-Z a-z 0-9 "-._~" as %XX, and the dots of a text that is only "." or "..":
// safe inside one path segment or query value.
std::string percent_encode(std::string_view text);

// application/x-www-form-urlencoded: A-Z a-z 0-9 "*-._" kept, blank as "+", the rest %XX.
std::string form_urlencode(std::string_view text);
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace quenlo
