/*
 * Checks two helpers for links from the service: one completes a link against the web site, the
 * other takes the studio project id out of a link. Both are given the same base, so relative and
 * absolute links can stand in one table.
 */
#include "jobs/studio_links.h"

#include <gtest/gtest.h>

namespace quenlo {
namespace {

constexpr const char* kWeb = "https://web.example";

TEST(AbsoluteWebUrl, LeavesEmptyAndHttpLinksAlone) {
  EXPECT_EQ(absolute_web_url("", kWeb), "");
  EXPECT_EQ(absolute_web_url("https://other.example/x", kWeb), "https://other.example/x");
  EXPECT_EQ(absolute_web_url("http://plain.example", kWeb), "http://plain.example");
  // The test is the literal prefix, not the scheme.
  EXPECT_EQ(absolute_web_url("httpfoo", kWeb), "httpfoo");
}

TEST(AbsoluteWebUrl, ResolvesReferencesAgainstTheWebSite) {
  struct Case {
    const char* link;
    const char* want;
  };
  // A link starting with two slashes takes only the scheme from the base and keeps its own host.
  // Dot segments are resolved, so /a/../b becomes /b.
  const Case cases[] = {
      {"/studio/abc", "https://web.example/studio/abc"},
      {"/studio?project_id=p9", "https://web.example/studio?project_id=p9"},
      {"studio/abc", "https://web.example/studio/abc"},
      {"//cdn.example/a", "https://cdn.example/a"},
      {"/a/../b", "https://web.example/b"},
  };
  for (const Case& c : cases) EXPECT_EQ(absolute_web_url(c.link, kWeb), c.want) << c.link;
}

TEST(AbsoluteWebUrl, AnUnusableBaseGivesTheLinkBack) {
  EXPECT_EQ(absolute_web_url("/studio/abc", "not a url"), "/studio/abc");
}

TEST(StudioProjectId, FromPathOrQuery) {
  struct Case {
    const char* link;
    const char* want;
  };
  // The id comes from the query or from the path after /studio/. In i%207+b both %20 and + decode
  // to a blank, and that value wins over the x in the path. Of two project_id values the first
  // counts. A query without an id gives nothing even when the path has one, as in
  // /studio/abc?other=1. The host is not compared.
  const Case cases[] = {
      {"https://web.example/studio/abc123", "abc123"},
      {"https://web.example/studio/abc123/", "abc123"},
      {"/studio?project_id=p9", "p9"},
      {"/studio/x?initial_project_id=i%207+b", "i 7 b"},
      {"/studio?a=1&project_id=first&project_id=second", "first"},
      {"/studio?initial_project_id=", ""},
      {"/studio", ""},
      {"/studio/", ""},
      {"/studio/abc?other=1", ""},
      {"/studio/studio-home", ""},
      {"/projects/abc", ""},
      {"", ""},
      {"https://other.example/studio/zz", "zz"},
      {"https://[bad", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(studio_project_id_from_url(c.link, kWeb), c.want) << c.link;
}

}  // namespace
}  // namespace quenlo
