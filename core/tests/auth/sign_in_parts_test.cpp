/*
 * Checks the pieces the sign-in is built from, each by itself and without a service. Encodings,
 * the challenge and the authorize address are compared with fixed strings; the random verifier and
 * state are checked for length, alphabet and a difference between two calls. The one-shot channel
 * tests let one end go, or move it to another thread, and check what the other end sees.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "api/form_encoding.h"
#include "api/url.h"
#include "auth/one_shot.h"
#include "auth/pkce.h"
#include "auth/sign_in.h"

using namespace quenlo;

namespace {

std::vector<unsigned char> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// True for an empty text as well, so the tests check the length separately.
bool all_of_alphabet(const std::string& text, std::string_view alphabet) {
  return std::all_of(text.begin(), text.end(),
                     [&](char c) { return alphabet.find(c) != std::string_view::npos; });
}

constexpr std::string_view BASE64URL_ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

TEST(Base64Url, StandardVectorsWithoutPadding) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}};
  for (auto [in, out] : cases) EXPECT_EQ(base64url(bytes_of(in)), out) << in;
  // In groups of six bits these bytes are 62, 63, 62, 63, the two values for which the URL
  // alphabet has "-" and "_" in place of "+" and "/".
  const unsigned char url_safe[] = {0xfb, 0xff, 0xbf};
  EXPECT_EQ(base64url(url_safe), "-_-_");
}

TEST(Pkce, ChallengeOfTheKnownVerifier) {
  // The worked example of RFC 7636, appendix B.
  EXPECT_EQ(s256_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, FreshVerifierAndMatchingChallenge) {
  Pkce a = make_pkce();
  Pkce b = make_pkce();
  EXPECT_EQ(a.verifier.size(), 43u);
  // A SHA-256 digest has 256 bits; at six bits a character that takes 43 characters, without
  // padding.
  EXPECT_EQ(a.challenge.size(), 43u);
  EXPECT_TRUE(all_of_alphabet(a.verifier, BASE64URL_ALPHABET));
  EXPECT_TRUE(all_of_alphabet(a.challenge, BASE64URL_ALPHABET));
  EXPECT_EQ(a.challenge, s256_challenge(a.verifier));
  EXPECT_NE(a.verifier, b.verifier);
}

TEST(Pkce, StateIsThirtyTwoLowerCaseHexDigits) {
  std::string a = make_state();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_TRUE(all_of_alphabet(a, "0123456789abcdef"));
  EXPECT_NE(a, make_state());
}

TEST(AuthorizeAddress, SevenPairsInOrderFormEncoded) {
  std::string redirect = redirect_address(18923);
  EXPECT_EQ(redirect, "http://127.0.0.1:18923/oauth/callback");
  // The spaces between the scopes become "+", and colons and slashes are escaped, while "-" and
  // "_" stay as they are.
  EXPECT_EQ(authorize_address("https://api.lyvo.example", redirect, "0123abcd", "ch-al_lenge"),
            "https://api.lyvo.example/api/v2/external/oauth/authorize/?response_type=code"
            "&client_id=lyvo-link"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A18923%2Foauth%2Fcallback"
            "&scope=profile%3Aread+create%3Aupload+studio%3Awrite+create%3Agenerate+create%3Aread"
            "&state=0123abcd&code_challenge=ch-al_lenge&code_challenge_method=S256");
}

TEST(FormEncoding, DecodesPairsLeniently) {
  // The empty piece in "&&" is skipped, "b" without "=" gets an empty value, only the first "="
  // splits a pair, and "%zz" and "%4" stay as text because they are not full escapes.
  FormPairs expected{{"a", "1 2"}, {"b", ""}, {"c d", "x=y"}, {"e", "%zz%4"}, {"f", "\xc3\xa9"}};
  EXPECT_EQ(form_decode_pairs("a=1+2&&b&c%20d=x=y&e=%zz%4&f=%c3%A9"), expected);
  EXPECT_TRUE(form_decode_pairs("").empty());
  FormPairs round{{"k", "a b&c=d%"}};
  EXPECT_EQ(form_decode_pairs(form_urlencode(round)), round);
}

TEST(OneShot, ValueCrossesThreads) {
  auto [tx, rx] = make_one_shot<std::string>();
  std::thread sender([tx = std::move(tx)]() mutable { EXPECT_TRUE(tx.send("hello")); });
  EXPECT_EQ(rx.receive(), std::optional<std::string>("hello"));
  sender.join();
}

TEST(OneShot, SenderGoneWithoutValueWakesTheReceiverEmpty) {
  auto [tx, rx] = make_one_shot<int>();
  // The thread only owns the sender and lets it go when it ends. The receiver must then come back
  // empty instead of waiting for a value.
  std::thread sender([tx = std::move(tx)] {});
  sender.join();
  EXPECT_EQ(rx.receive(), std::nullopt);
}

TEST(OneShot, SendToAGoneReceiverFailsQuietly) {
  auto [tx, rx] = make_one_shot<int>();
  EXPECT_TRUE(tx.receiver_alive());
  { auto gone = std::move(rx); }
  // The block above moved the receiver into a local that ended with it, so the sender has nobody
  // left to send to.
  EXPECT_FALSE(tx.receiver_alive());
  EXPECT_FALSE(tx.send(1));
}

TEST(OneShot, CloseAndWaitReturnsOnceTheSenderHasGone) {
  auto [tx, rx] = make_one_shot<int>();
  std::atomic<bool> sender_done{false};
  std::thread sender([tx = std::move(tx), &sender_done]() mutable {
    while (tx.receiver_alive()) std::this_thread::yield();
    sender_done = true;  // its work ends before it goes
    EXPECT_FALSE(tx.send(3));
  });
  // Closing is what ends the sender's loop, so joining the thread first would hang. The call
  // returns only when the sender is gone, which is why sender_done is already set before the join.
  rx.close_and_wait();
  EXPECT_TRUE(sender_done.load());
  sender.join();
}
