/*
 * Checks the JSON bodies built for a link and the reading of the replies, without any server. The
 * two body builders are compared mainly by their dumped text, while sync_not_ready_yet and
 * held_audio run over tables of replies. Many rows have the wrong shape on purpose: the readers
 * have to answer false or an empty map for them instead of throwing.
 */
#include "api/lyvo_link.h"

#include <gtest/gtest.h>

namespace quenlo {
namespace {

using nlohmann::json;

// nlohmann::json sorts object keys, so the dumps below can be compared as fixed text. The empty
// macos_version has to stay in the body as an empty string.
const json kInfo = {{"device_id", "d"},
                    {"live_version", "Cubase 13.0.41"},
                    {"macos_version", ""},
                    {"quenlo_app_version", "0.7.34"}};

TEST(LinkBodies, SyncNamesTheLinkBesideTheClientInformation) {
  EXPECT_EQ(sync_body(kInfo, "link-7").dump(),
            R"({"analytics_context":{"device_id":"d","live_version":"Cubase 13.0.41",)"
            R"("macos_version":"","quenlo_app_version":"0.7.34"},"link_id":"link-7"})");
}

TEST(LinkBodies, LinkCarriesTheKnownAudioAndNoRequiredHashes) {
  json empty = link_body(kInfo, {});
  EXPECT_EQ(empty["analytics_context"], kInfo);
  EXPECT_EQ(empty["link_manifest"].dump(), R"({"clips":{},"required_hashes":[]})");
  // Given as bb, aa and expected as aa, bb: the dump does not depend on the order in which the
  // audio was listed.
  json known = link_body(kInfo, {{"bb", "held-2"}, {"aa", "held-1"}});
  EXPECT_EQ(known["link_manifest"].dump(),
            R"({"clips":{"aa":"held-1","bb":"held-2"},"required_hashes":[]})");
  EXPECT_EQ(known.size(), 2u);
}

TEST(LinkBodies, WhichSyncRefusalsAreWorthAskingAgain) {
  struct Case {
    uint16_t status;
    const char* body;
    bool again;
  };
  // Status and content must fit together. A 404 needs error_type not_found, at the top or inside
  // detail; a 400 needs only the text no_studio_project somewhere in the body, JSON or not. The
  // same texts under 409 or 500 give false.
  const Case cases[] = {
      {404, R"({"detail":{"error_type":"not_found"}})", true},
      {404, R"({"error_type":"not_found"})", true},
      // The object's own member decides, even when its detail says otherwise.
      {404, R"({"error_type":"gone","detail":{"error_type":"not_found"}})", false},
      {404, R"({"error_type":null,"detail":{"error_type":"not_found"}})", false},
      {404, R"({"detail":"not_found"})", false},
      {404, R"({"detail":{"error_type":"expired"}})", false},
      {404, R"(["not_found"])", false},
      {404, "not_found", false},
      {404, "", false},
      {400, R"({"detail":"no_studio_project"})", true},
      {400, "the link has no_studio_project yet", true},
      {400, R"({"detail":{"error_type":"not_found"}})", false},
      {409, R"({"detail":"no_studio_project"})", false},
      {500, R"({"error_type":"not_found"})", false},
      {0, "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sync_not_ready_yet(ApiError{c.status, "m", c.body}), c.again)
        << c.status << " " << c.body;
}

TEST(LinkBodies, ANestedErrorBodyIsRefusedNotFollowed) {
  // Following 100,000 nested arrays by recursion could exhaust the stack and end the process, so
  // returning at all is part of what is tested.
  std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  EXPECT_FALSE(sync_not_ready_yet(ApiError{404, "m", deep}));
}

TEST(LinkBodies, HeldAudioComesFromTheLinkOrElseTheSyncManifest) {
  struct Case {
    const char* reply;
    std::map<std::string, std::string> held;
  };
  // A link_manifest that is present decides alone, even when it is unusable: the text "none" gives
  // an empty map although the sync_manifest beside it has clips. Within clips only string values
  // count, so b with the number 2 is left out while a and c stay.
  const Case cases[] = {
      {R"({"link_manifest":{"clips":{"a":"x","b":2,"c":"y"}}})", {{"a", "x"}, {"c", "y"}}},
      {R"({"sync_manifest":{"clips":{"s":"z"}}})", {{"s", "z"}}},
      {R"({"link_manifest":{"clips":{"l":"1"}},"sync_manifest":{"clips":{"s":"2"}}})",
       {{"l", "1"}}},
      {R"({"link_manifest":"none","sync_manifest":{"clips":{"s":"2"}}})", {}},
      {R"({"link_manifest":{"clips":["a"]}})", {}},
      {R"({"link_manifest":{}})", {}},
      {R"({})", {}},
      {R"(null)", {}},
      {R"([1])", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(held_audio(json::parse(c.reply)), c.held) << c.reply;
}

}  // namespace
}  // namespace quenlo
