/*
 * Checks the JSON form of a session in both directions, and the locked holder through which a
 * session is shared. The writer puts ten keys in a fixed order without spaces. The reader demands
 * each of them exactly once and with the exact type, skips unknown keys, and also accepts an array
 * of the ten values in the same order. Many cases are made by editing VALID, so a change to that
 * text affects them.
 */
#include "api/session.h"

#include <gtest/gtest.h>

namespace quenlo {
namespace {

// All ten fields are filled, and differently, so a round trip shows a field that was lost or
// swapped. The scope carries a line break and a tab to cover control characters.
Session sample() {
  Session s;
  s.access_token = "at";
  s.refresh_token = "rt";
  s.expires_at = 1'765'800'000'123;
  s.api_base = "https://api.lyvo.ai";
  s.display_name = "Zoë \"Z\" O'Neil \\ 東京 🎵";
  s.handle = "zoe";
  s.avatar_url = "https://cdn.lyvo.ai/a.png";
  s.user_id = "u-1";
  s.email = "zoe@example.com";
  s.scope = "profile:read\ncreate:read\t";
  return s;
}

constexpr const char* VALID =
    R"({"access_token":"a","refresh_token":"r","expires_at":5,"api_base":"b","display_name":"",)"
    R"("handle":"","avatar_url":"","user_id":"","email":"","scope":""})";

TEST(SessionJsonTest, WritesTheTenKeysInOrderCompactly) {
  Session s;
  s.access_token = "a";
  s.refresh_token = "r";
  s.expires_at = 5;
  s.api_base = "b";
  EXPECT_EQ(session_json(s), VALID);
  EXPECT_EQ(read_session_json(VALID).value(), s);
}

TEST(SessionJsonTest, QuotesBackslashesControlsAndNonAsciiSurvive) {
  Session s = sample();
  std::string text = session_json(s);
  // The line break inside the scope has to be written as an escape, so the text stays on one line.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  auto back = read_session_json(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, s);
}

TEST(SessionJsonTest, NegativeAndExtremeIntegersAreKept) {
  // Both limits must survive exactly. A reader that went through double would fail, since double
  // cannot hold 9223372036854775807.
  for (int64_t v : {int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::max(),
                    std::numeric_limits<int64_t>::min()}) {
    Session s = sample();
    s.expires_at = v;
    EXPECT_EQ(read_session_json(session_json(s)).value().expires_at, v);
  }
}

std::string with_expires(const std::string& value) {
  std::string text = VALID;
  size_t at = text.find("\"expires_at\":5");
  // The 14 characters are the quoted key, the colon and the digit 5. The value goes in unquoted,
  // so a caller can pass null, a fraction or a quoted text. If VALID had another number here, find
  // would return npos and replace would throw.
  return text.replace(at, 14, "\"expires_at\":" + value);
}

TEST(SessionJsonTest, EveryKeyIsRequired) {
  const char* keys[] = {"access_token", "refresh_token", "expires_at", "api_base", "display_name",
                        "handle",       "avatar_url",    "user_id",    "email",    "scope"};
  for (const char* key : keys) {
    std::string text = VALID;
    std::string renamed = std::string("\"") + key + "\"";
    // Turns "scope" into "xscope", for example. The reader skips unknown keys, so the missing one
    // is all it can complain about.
    text.replace(text.find(renamed), renamed.size(), std::string("\"x") + key + "\"");
    auto read = read_session_json(text);
    ASSERT_FALSE(read.has_value()) << key;
    EXPECT_EQ(read.error(), std::string("missing field `") + key + "`");
  }
}

TEST(SessionJsonTest, StrictReaderTable) {
  struct Case {
    std::string text;
    bool ok;
  };
  std::string valid = VALID;
  std::string body = valid.substr(1);  // without the opening brace
  // Range and form are separate rules for expires_at: 9223372036854775807 fits and one more does
  // not, while 1.0 and 1e3 are refused although their values are whole. White space may follow the
  // closing brace or bracket, but nothing else may. An array needs exactly ten values; nine and
  // eleven both fail.
  std::vector<Case> cases = {
      {valid, true},
      {valid + " \n\t", true},
      {"{\"extra\":[1,{\"a\":null}],\"extra\":2," + body, true},  // unknown keys, even twice
      {"{\"handle\":\"h\"," + body, false},                       // a known key twice
      {with_expires("1e3"), false},
      {with_expires("1.0"), false},
      {with_expires("1.5"), false},
      {with_expires("\"5\""), false},
      {with_expires("null"), false},
      {with_expires("9223372036854775807"), true},
      {with_expires("9223372036854775808"), false},
      {with_expires("-9223372036854775808"), true},
      {with_expires("-9223372036854775809"), false},
      {std::string(VALID).replace(valid.find("\"a\""), 3, "5"), false},     // a text as a number
      {std::string(VALID).replace(valid.find("\"a\""), 3, "null"), false},  // a text as null
      {valid + "x", false},
      {valid + valid, false},
      {"", false},
      {"\"text\"", false},
      {R"(["a","r",5,"b","","","","","",""])", true},
      {R"(["a","r",5,"b","","","","","",""] )", true},
      {R"(["a","r",5,"b","","","","",""])", false},
      {R"(["a","r",5,"b","","","","","","",""])", false},
      {R"(["a","r",5.0,"b","","","","","",""])", false},
  };
  for (const Case& c : cases) EXPECT_EQ(read_session_json(c.text).has_value(), c.ok) << c.text;
}

TEST(SessionJsonTest, ArrayFormGivesTheSameSession) {
  auto from_array = read_session_json(R"(["a","r",5,"b","","","","","",""])");
  ASSERT_TRUE(from_array.has_value());
  EXPECT_EQ(*from_array, read_session_json(VALID).value());
}

TEST(SessionJsonTest, DuplicateMessageNamesTheKey) {
  // VALID + 1 skips the opening brace, so the added scope comes first and the regular one at the
  // end is the duplicate.
  std::string text = std::string("{\"scope\":\"x\",") + (VALID + 1);
  EXPECT_EQ(read_session_json(text).error(), "duplicate field `scope`");
}

// The holder starts empty, and replacing its content with nullopt empties it again, so a session
// can be taken away without discarding the holder.
TEST(SharedSessionTest, CopiesAndReplacesUnderItsLock) {
  SharedSession shared = make_shared_session();
  EXPECT_FALSE(copy_session(*shared).has_value());
  replace_session(*shared, sample());
  EXPECT_EQ(copy_session(*shared), sample());
  replace_session(*shared, std::nullopt);
  EXPECT_FALSE(copy_session(*shared).has_value());
}

}  // namespace
}  // namespace quenlo
