/*
 * Splits addresses into their parts with libcurl's URL parser to compare origins, and escapes text
 * for use in paths, queries and form bodies. The origin checks answer false for an address that
 * cannot be parsed, so a malformed one never counts as a match. The encoders work byte by byte and
 * need no parser.
 */
#include "api/url.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

namespace quenlo {
namespace {

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// libcurl allocates the value, so it is copied and then released with curl_free. An absent part is
// an error code to libcurl and becomes nothing here, which is how is_https_origin sees that there
// is no query, fragment or user.
std::optional<std::string> url_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(u, part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Schemes libcurl cannot transfer still parse, leaving the callers to judge the scheme. Text
// without any scheme fails, as no default is asked for.
std::unique_ptr<CURLU, UrlFree> parse(std::string_view url) {
  std::unique_ptr<CURLU, UrlFree> u(curl_url());
  if (!u) return nullptr;
  std::string text(url);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return nullptr;
  return u;
}

constexpr char HEX[] = "0123456789ABCDEF";

// ASCII only, whatever locale the host process runs in.
bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void append_escaped(std::string& out, unsigned char c) {
  out += '%';
  out += HEX[c >> 4];
  out += HEX[c & 0x0F];
}

}  // namespace

std::optional<UrlOrigin> url_origin(std::string_view url) {
  auto u = parse(url);
  if (!u) return std::nullopt;
  auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  auto host = url_part(u.get(), CURLUPART_HOST);
  // With the default port filled in, an https address without a port equals the same one written
  // with :443.
  auto port = url_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return UrlOrigin{lower(*scheme), lower(*host), std::strtol(port->c_str(), nullptr, 10)};
}

bool same_https_origin(std::string_view a, std::string_view b) {
  auto oa = url_origin(a);
  auto ob = url_origin(b);
  // Checking one scheme is enough, since the equality that follows covers the other.
  return oa && ob && oa->scheme == "https" && *oa == *ob;
}

bool is_https_origin(std::string_view text) {
  // The slash has to be looked for in the text itself: the parser reports the path "/" whether or
  // not one was written.
  if (text.empty() || text.back() == '/') return false;
  auto u = parse(text);
  if (!u) return false;
  auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  auto path = url_part(u.get(), CURLUPART_PATH);
  return scheme && lower(*scheme) == "https" && (!path || *path == "/") &&
         !url_part(u.get(), CURLUPART_QUERY) && !url_part(u.get(), CURLUPART_FRAGMENT) &&
         !url_part(u.get(), CURLUPART_USER);
}

// Input must be unescaped, because "%" itself becomes "%25". "a/b" gives "a%2Fb", which stays one
// segment.
std::string percent_encode(std::string_view text) {
  std::string out;
  // "." or ".." as a whole segment would be taken as a step within the path and dropped or
  // climb a level, so an id made of them would change which address is asked.
  if (text == "." || text == "..") {
    for (size_t i = 0; i < text.size(); ++i) append_escaped(out, '.');
    return out;
  }
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
      out += ch;
    else
      append_escaped(out, c);
  }
  return out;
}

// Unlike percent_encode, this keeps "*" and escapes "~". A literal "+" becomes "%2B", so it cannot
// be confused with a blank: "a b+" gives "a+b%2B".
std::string form_urlencode(std::string_view text) {
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
      out += ch;
    else if (c == ' ')
      out += '+';
    else
      append_escaped(out, c);
  }
  return out;
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // An empty `out` marks the first pair reliably, since even a pair of empty texts adds "=".
    if (!out.empty()) out += '&';
    out += form_urlencode(name);
    out += '=';
    out += form_urlencode(value);
  }
  return out;
}

}  // namespace quenlo
