/*
 * Checks how text is encoded for URLs and form bodies, how HTTPS origins are recognised and
 * compared, and how the service configuration is put together from the environment. The two halves
 * meet in the last test, where an address from the environment is taken only if it is an HTTPS
 * origin.
 */
#include "api/url.h"

#include <gtest/gtest.h>

#include "api/service_config.h"
#include "map_env.h"

namespace quenlo {
namespace {

// Encoding goes byte by byte, so é gives two escapes and a slash can't open a new path segment.
TEST(UrlTest, PercentEncodingKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(percent_encode("abc-XYZ_0.9~"), "abc-XYZ_0.9~");
  EXPECT_EQ(percent_encode("a/b c?d#e&f=g%"), "a%2Fb%20c%3Fd%23e%26f%3Dg%25");
  EXPECT_EQ(percent_encode("../é"), "..%2F%C3%A9");
  // The length is given because the text would otherwise end at the zero byte.
  EXPECT_EQ(percent_encode(std::string("\0\xFF", 2)), "%00%FF");
}

// Form rules differ from percent_encode: a space becomes a plus, the star stays and the tilde is
// escaped.
TEST(UrlTest, FormEncoding) {
  EXPECT_EQ(form_urlencode("a b*-._~+&="), "a+b*-._%7E%2B%26%3D");
  EXPECT_EQ(form_urlencode({{"grant_type", "refresh_token"}, {"x y", "é"}}),
            "grant_type=refresh_token&x+y=%C3%A9");
  // The type is spelled out because bare braces could mean either overload.
  EXPECT_EQ(form_urlencode(std::vector<std::pair<std::string, std::string>>{}), "");
}

// Host names ignore case and a missing port means 443. Two equal http addresses still fail, as the
// scheme must be https.
TEST(UrlTest, OriginsCompareSchemeHostAndPort) {
  EXPECT_TRUE(same_https_origin("https://api.lyvo.ai/a?b", "https://API.lyvo.ai"));
  EXPECT_TRUE(same_https_origin("https://api.lyvo.ai:443/a", "https://api.lyvo.ai"));
  EXPECT_FALSE(same_https_origin("https://api.lyvo.ai:444/a", "https://api.lyvo.ai"));
  EXPECT_FALSE(same_https_origin("http://api.lyvo.ai/a", "http://api.lyvo.ai"));
  EXPECT_FALSE(same_https_origin("https://api.lyvo.ai.evil.com/", "https://api.lyvo.ai"));
  // Everything before the @ is user information, so the host here is the part after it.
  EXPECT_FALSE(same_https_origin("https://api.lyvo.ai@evil.com/", "https://api.lyvo.ai"));
  EXPECT_FALSE(same_https_origin("not a url", "https://api.lyvo.ai"));
  auto origin = url_origin("https://127.0.0.1:8443/x");
  ASSERT_TRUE(origin.has_value());
  EXPECT_EQ(*origin, (UrlOrigin{"https", "127.0.0.1", 8443}));
}

// Stricter than the comparison above: even a lone trailing slash is refused, so a path can be
// appended to the base as it is.
TEST(UrlTest, HttpsOriginsHaveNoPathQueryOrTrailingSlash) {
  EXPECT_TRUE(is_https_origin("https://api.lyvo.ai"));
  EXPECT_TRUE(is_https_origin("https://127.0.0.1:4443"));
  EXPECT_FALSE(is_https_origin("https://api.lyvo.ai/"));
  EXPECT_FALSE(is_https_origin("https://api.lyvo.ai/v1"));
  EXPECT_FALSE(is_https_origin("https://api.lyvo.ai?x=1"));
  EXPECT_FALSE(is_https_origin("https://user@api.lyvo.ai"));
  EXPECT_FALSE(is_https_origin("http://api.lyvo.ai"));
  EXPECT_FALSE(is_https_origin(""));
}

TEST(ServiceConfigTest, ProductionUsesTheBuildsAddresses) {
  ServiceConfig config = production_service_config();
  EXPECT_TRUE(is_https_origin(config.api_base)) << config.api_base;
  EXPECT_FALSE(config.web_base.empty());
  EXPECT_EQ(config.trusted_media_hosts.size(), 4u);
  EXPECT_TRUE(config.ca_file.empty());
  EXPECT_TRUE(config.connect_to.empty());
  EXPECT_TRUE(config.no_proxy.empty());
  EXPECT_EQ(config.callback_port, 18923);
}

TEST(ServiceConfigTest, TestHooksActOnlyWhileTheDataVariableIsSet) {
  MapEnv env{{"LYVO_QUENLO_TEST_API_BASE", "https://127.0.0.1:4443"},
             {"LYVO_QUENLO_TEST_CA_FILE", "/tmp/ca.pem"}};
  ServiceConfig without = service_config_from_env(env);
  EXPECT_EQ(without.api_base, production_service_config().api_base);
  EXPECT_TRUE(without.ca_file.empty());
  EXPECT_TRUE(without.connect_to.empty());

  // The same environment now counts, because the hooks are read only once this variable is
  // present.
  env.set("LYVO_CUBASE_QUENLO_DATA", "");
  ServiceConfig with = service_config_from_env(env);
  EXPECT_EQ(with.api_base, "https://127.0.0.1:4443");
  EXPECT_EQ(with.ca_file, "/tmp/ca.pem");
  EXPECT_FALSE(with.no_proxy.empty());
  // Uploads to the fake's storage host reach the fake itself.
  EXPECT_EQ(with.connect_to,
            std::vector<std::string>{std::string(TEST_UPLOAD_HOST) + ":443:127.0.0.1:4443"});
}

// With a plain http address the hook is dropped as a whole: the production address stays and no
// connection is redirected.
TEST(ServiceConfigTest, HookApiBaseMustBeAnHttpsOrigin) {
  MapEnv env{{"LYVO_CUBASE_QUENLO_DATA", "/tmp/x"},
             {"LYVO_QUENLO_TEST_API_BASE", "http://127.0.0.1:80"}};
  EXPECT_EQ(service_config_from_env(env).api_base, production_service_config().api_base);
  EXPECT_TRUE(service_config_from_env(env).connect_to.empty());
}

}  // namespace
}  // namespace quenlo
