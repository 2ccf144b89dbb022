/*
 * Resolves links against the web site's base address and reads a studio project id out of them.
 * studio_project_id_from_url first makes the link absolute, then parses it with libcurl's URL
 * functions and looks in the query or, without one, in the path. A parsing failure is not reported
 * as an error: the link comes back unchanged, or the id is empty.
 */
#include "jobs/studio_links.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "api/form_encoding.h"

namespace quenlo {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

Url parse_url(const std::string& text) {
  Url url(curl_url());
  if (!url) return nullptr;
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return nullptr;
  return url;
}

// One part of a parsed URL; nothing when the URL has no such part.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  CurlText out;
  if (curl_url_get(url, part, &out.text, flags) != CURLUE_OK || out.text == nullptr)
    return std::nullopt;
  return std::string(out.text);
}

// Takes the first pair with either key, in query order; neither key has priority over the other.
std::optional<std::string> project_id_in_query(std::string_view query) {
  for (auto& [key, value] : form_decode_pairs(query))
    if (key == "project_id" || key == "initial_project_id") return std::move(value);
  return std::nullopt;
}

// "/studio/abc/" gives "abc", as empty segments are passed over; "/studio" and "/studio-x" give an
// empty id because the last segment begins with "studio".
std::string project_id_in_path(std::string_view path) {
  if (!path.starts_with("/studio")) return {};
  std::string_view last;
  for (std::string_view rest = path.substr(1); !rest.empty();) {
    size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    if (!segment.empty()) last = segment;
    // Needed to end the loop: npos + 1 is 0, so the next line would start on the same segment
    // again.
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  return last.starts_with("studio") ? std::string() : std::string(last);
}

}  // namespace

std::string absolute_web_url(std::string_view link, std::string_view web_base) {
  if (link.empty() || link.starts_with("http")) return std::string(link);
  Url url = parse_url(std::string(web_base));
  if (!url) return std::string(link);
  // Setting a relative reference on a URL that holds the base resolves it against the base.
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(link).c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK)
    return std::string(link);
  return url_part(url.get(), CURLUPART_URL).value_or(std::string(link));
}

std::string studio_project_id_from_url(std::string_view link, std::string_view web_base) {
  Url url = parse_url(absolute_web_url(link, web_base));
  if (!url) return {};
  std::optional<std::string> query = url_part(url.get(), CURLUPART_QUERY);
  // A query settles the matter alone: "/studio/abc?tab=1" gives an empty id, and the path is not
  // looked at.
  if (query) return project_id_in_query(*query).value_or(std::string());
  return project_id_in_path(url_part(url.get(), CURLUPART_PATH).value_or("/"));
}

}  // namespace quenlo
