/*
 * Pins down how classify_error turns a raw error text and a context word into the message and the
 * optional action offered to the user. Each test hands a table of cases to one helper, which
 * classifies every row and compares both results. Together the tables fix the precedence: a cancel
 * or an outdated version wins over the ordinary kinds, those are tried in a set order, and a text
 * that matches none is either shown as it is or replaced by a general sentence. The context mostly
 * decides whether a retry is offered.
 */
#include "jobs/run_errors.h"

#include <gtest/gtest.h>

namespace quenlo {
namespace {

// Two pairs below share an id and differ in the label alone: "create-again" is worded for a retry
// or for a new start, and "open-plans" for buying credits or for comparing plans.
const ErrorAction TRY_AGAIN{"create-again", "Try again"};
const ErrorAction CREATE_AGAIN{"create-again", "Create again"};
const ErrorAction SIGN_IN{"sign-in", "Sign in"};
const ErrorAction MORE_CREDITS{"open-plans", "Get more credits"};
const ErrorAction SEE_PLANS{"open-plans", "See plans"};
const ErrorAction OPEN_LYVO{"open-lyvo-create", "Open Lyvo"};

// The messages use the typographic apostrophe and are compared byte for byte, so a straight one
// typed in either place makes a case fail.
const char* const REACH = "Can’t reach Lyvo. Check your internet, then try again.";
const char* const SIGNED_OUT = "You’re signed out of Lyvo.";
const char* const UNAVAILABLE = "Lyvo is having trouble right now. Try again in a moment.";
const char* const BUSY = "Lyvo is busy. Give it a moment, then try again.";
const char* const BLOCKED = "This one couldn’t be made. Try a different prompt.";
const char* const FALLBACK = "That didn’t work this time.";
const char* const FILES = "Lyvo Quenlo can’t read your project files.";

// One row of a table: text and context go in, message and action are expected back. An action of
// std::nullopt means that the message must come without a button.
struct Case {
  std::string text;
  std::string context;
  std::string message;
  std::optional<ErrorAction> action;
};

// Uses EXPECT rather than ASSERT, so one wrong row does not hide those after it. The text and
// context are printed because a failure is reported at this spot and not at the row.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    UserError e = classify_error(c.text, c.context);
    EXPECT_EQ(e.message, c.message) << c.text << " [" << c.context << "]";
    EXPECT_EQ(e.action, c.action) << c.text << " [" << c.context << "]";
  }
}

// Several texts appear under more than one context. Connection, busy, server trouble and render
// failures offer "Try again" for "request" but nothing for "take" or "upload", while signing in
// and getting credits are offered whatever the context. "Generation failed: no take finished"
// changes its message too: for "take" it speaks of this one take, for "request" and "account" of
// the whole run.
TEST(ClassifyErrorTest, EveryKindWithItsMessageAndAction) {
  check({
      {"fetch failed", "request", REACH, TRY_AGAIN},
      {"net::ERR_INTERNET_DISCONNECTED", "take", REACH, std::nullopt},
      {"connect ECONNRESET 1.2.3.4", "upload", REACH, std::nullopt},
      {"UND_ERR_CONNECT_TIMEOUT", "request", REACH, TRY_AGAIN},
      {"HTTP 401: session expired (invalid_client)", "request", SIGNED_OUT, SIGN_IN},
      {"Please SIGN IN again", "take", SIGNED_OUT, SIGN_IN},
      {"GET /api/x → HTTP 423: locked", "request",
       std::string("Your Lyvo account is locked. ") + SUPPORT_EMAIL + " can help.", std::nullopt},
      {"Insufficient balance: 3 credits needed", "request", "You’re out of credits.", MORE_CREDITS},
      {"POST /api/x → HTTP 429: slow down", "request", BUSY, TRY_AGAIN},
      {"Rate-limit reached", "take", BUSY, std::nullopt},
      {"GET /api/x → HTTP 503: down", "request", UNAVAILABLE, TRY_AGAIN},
      {"POST /api/x → HTTP 424: {\"code\":\"copyright_infringement\"}", "take",
       "Open Lyvo, try Create, and acknowledge the copyright warning to continue.", OPEN_LYVO},
      {"POST /api/v2/external/oauth/generate-stem → HTTP 422: bad", "request",
       "Check your instrument, style, and lyrics before creating again.", std::nullopt},
      {"Prompt was blocked by moderation", "request", BLOCKED, std::nullopt},
      {"This song didn't pass our content checks.", "take", BLOCKED, std::nullopt},
      {"GET /api/x → HTTP 403: nope", "request", "This isn’t available on your plan.", SEE_PLANS},
      {"Context render did not finish: failed", "request", "Couldn’t prepare your project audio.",
       TRY_AGAIN},
      {"Context render did not finish: failed", "upload", "Couldn’t prepare your project audio.",
       std::nullopt},
      {"Take did not finish in time", "take", "This take didn’t come through.", std::nullopt},
      {"Generation failed: no take finished", "take", "This take didn’t come through.",
       std::nullopt},
      {"Generation failed: no take finished", "request", "No takes came back this time.",
       CREATE_AGAIN},
      {"Generation failed: no take finished", "account", "No takes came back this time.",
       CREATE_AGAIN},
      {"The file could not be read", "upload", FILES, std::nullopt},
      {"PERMISSION denied", "upload", FILES, std::nullopt},
      {"The take audio download stalled", "take", "This audio isn’t available right now.",
       std::nullopt},
      {"Download failed", "take", "This audio isn’t available right now.", std::nullopt},
  });
}

// Each alternative of each row on its own, so a slip in any one pattern shows.
TEST(ClassifyErrorTest, EveryAlternativeOfEveryRow) {
  // Put together from SUPPORT_EMAIL, so a change of that constant does not break the expected
  // text.
  const std::string locked =
      std::string("Your Lyvo account is locked. ") + SUPPORT_EMAIL + " can help.";
  const char* const CREDITS = "You’re out of credits.";
  const char* const AUDIO = "This audio isn’t available right now.";
  // The context is "upload" throughout, where retry actions are left out, so the differences
  // between rows come from the text alone. Mixed capitals such as "Session expired" and "Access
  // denied" are deliberate parts of the input: compare "PERMISSION denied" in the table above.
  check({
      {"net::ERR_NAME_NOT_RESOLVED", "upload", REACH, std::nullopt},
      {"TypeError: Failed to fetch", "upload", REACH, std::nullopt},
      {"getaddrinfo ENOTFOUND api.lyvo.ai", "upload", REACH, std::nullopt},
      {"connect ETIMEDOUT", "upload", REACH, std::nullopt},
      {"ENETDOWN", "upload", REACH, std::nullopt},
      {"ENETUNREACH", "upload", REACH, std::nullopt},
      {"EHOSTUNREACH", "upload", REACH, std::nullopt},
      {"ENETRESET", "upload", REACH, std::nullopt},
      {"write EPIPE", "upload", REACH, std::nullopt},
      {"UND_ERR_SOCKET", "upload", REACH, std::nullopt},
      {"Network error while uploading", "upload", REACH, std::nullopt},
      {"Network request failed.", "upload", REACH, std::nullopt},
      {"Please check your connection", "upload", REACH, std::nullopt},
      {"Session expired", "upload", SIGNED_OUT, SIGN_IN},
      {"Not signed in", "upload", SIGNED_OUT, SIGN_IN},
      {"Please unlock your account first", "upload", locked, std::nullopt},
      {"Not enough credits", "upload", CREDITS, MORE_CREDITS},
      {"You are out of credits", "upload", CREDITS, MORE_CREDITS},
      {"Too many requests", "upload", BUSY, std::nullopt},
      {"ratelimit hit", "upload", BUSY, std::nullopt},
      {"Failed after 3 attempts", "upload", UNAVAILABLE, std::nullopt},
      {"The result was moderated", "upload", BLOCKED, std::nullopt},
      {"Prompt not allowed here", "upload", BLOCKED, std::nullopt},
      {"Access denied", "upload", FILES, std::nullopt},
      {"Operation not permitted", "upload", FILES, std::nullopt},
      {"Audio is unavailable", "upload", AUDIO, std::nullopt},
      {"The audio is not available yet", "upload", AUDIO, std::nullopt},
  });
}

// The match is narrow. "Cancelled" with a capital counts, also behind repeated "Error: " prefixes
// or with a status after it, and so does "Generation cancelled." with its full stop. Without the
// stop, or in lower case, the text is an ordinary unmatched one and is shown unchanged. Unlike a
// retry after a lost connection, "Create again" is offered here under every context tried.
TEST(ClassifyErrorTest, CancelledWinsWhateverTheContext) {
  check({
      {"Cancelled", "take", "Cancelled.", CREATE_AGAIN},
      {"Error: Error: Cancelled", "upload", "Cancelled.", CREATE_AGAIN},
      {"Cancelled by the user (HTTP 503)", "request", "Cancelled.", CREATE_AGAIN},
      {"Generation cancelled.", "account", "Cancelled.", CREATE_AGAIN},
      {"Generation cancelled", "request", "Generation cancelled", std::nullopt},
      {"cancelled", "request", "cancelled", std::nullopt},
  });
}

// The second row also contains "fetch failed", which on its own would be reported as a lost
// connection; the version text has to be tested first. "HTTP 4260" must not be read as 426 with a
// digit after it.
TEST(ClassifyErrorTest, OutdatedVersionComesBeforeTheKinds) {
  const std::string old =
      "Lyvo says this quenlo version is too old. Update Lyvo Cubase Quenlo to continue.";
  check({
      {"POST /api/x → HTTP 426: upgrade", "request", old, std::nullopt},
      {"Error: UNSUPPORTED_VERSION fetch failed", "take", old, std::nullopt},
      {"HTTP 4260: odd", "take", FALLBACK, std::nullopt},
  });
}

// A status and a second pattern must both be present. The code is accepted in the misspelt form
// "infringment" too, but not with a letter directly before it: "xcopyright_infringement" fails the
// pair and is then caught by the bare word. For 422 the path must end at "generate-stem", so
// "generate-stems" gets the general message.
TEST(ClassifyErrorTest, PairRowsNeedBothPatterns) {
  check({
      {"POST /api/x → HTTP 424: {\"code\":\"copyright_infringment\"}", "request",
       "Open Lyvo, try Create, and acknowledge the copyright warning to continue.", OPEN_LYVO},
      // 424 without the code goes on down the list ...
      {"POST /api/x → HTTP 424: failed dependency", "request", FALLBACK, std::nullopt},
      // ... where the bare word still blocks.
      {"POST /api/x → HTTP 424: copyright", "request", BLOCKED, std::nullopt},
      {"POST /api/x → HTTP 424: xcopyright_infringement", "request", BLOCKED, std::nullopt},
      {"POST /api/studio/other → HTTP 422: bad", "request", FALLBACK, std::nullopt},
      {"POST /api/v2/external/oauth/generate-stems → HTTP 422: bad", "request", FALLBACK,
       std::nullopt},
  });
}

// Each text here holds more than one pattern, or the same kind twice, so moving a row in the
// classifier shows up. For example "HTTP 429 insufficient credits" fits both the busy and the
// credits row, and credits must win, since waiting would not help. In the same way an expired
// session outranks the 503 quoted behind it.
TEST(ClassifyErrorTest, OrderOfTheRowsDecides) {
  check({
      // The client's text after three failed attempts names the connection first.
      {"Network request failed after 3 attempts. Check your connection. (Couldn't connect)",
       "request", REACH, TRY_AGAIN},
      {"GET /api/x → HTTP 503: x After 3 attempts. Please try again.", "request", UNAVAILABLE,
       TRY_AGAIN},
      {"HTTP 401: session expired (HTTP 503)", "take", SIGNED_OUT, SIGN_IN},
      {"HTTP 429 insufficient credits", "take", "You’re out of credits.", MORE_CREDITS},
      {"Context render did not finish: Generation failed: x", "request",
       "Couldn’t prepare your project audio.", TRY_AGAIN},
  });
}

// A status counts only when no further digit or letter follows: "HTTP 503:" matches, while "HTTP
// 50312" and "HTTP 429x" do not. The near misses get the general message instead of being shown,
// because they still hold "HTTP" and a space.
TEST(ClassifyErrorTest, WordBoundariesAfterTheStatus) {
  check({
      {"HTTP 50312 happened", "request", FALLBACK, std::nullopt},
      {"HTTP 503: happened", "request", UNAVAILABLE, TRY_AGAIN},
      {"HTTP 4010 odd", "request", FALLBACK, std::nullopt},
      {"HTTP 429x", "take", FALLBACK, std::nullopt},
  });
}

// Unmatched text is shown without its "Error: " prefix as long as it is short, not empty and free
// of "HTTP" followed by a space. That last test minds the case, so "bad http 404 answer" is shown.
TEST(ClassifyErrorTest, UnmatchedTextsAreShownUpTo199Characters) {
  std::string text199;
  // "ä" takes two bytes in UTF-8, so these 199 characters are 398 bytes. A limit counted in bytes
  // would wrongly reject the text; one more character, the 200th, must bring the general message.
  for (int i = 0; i < 199; ++i) text199 += "ä";
  check({
      {"Set a loop in the quenlo, then create again.", "request",
       "Set a loop in the quenlo, then create again.", std::nullopt},
      {"Error: Something odd", "take", "Something odd", std::nullopt},
      {text199, "take", text199, std::nullopt},
      {text199 + "ä", "take", FALLBACK, std::nullopt},
      {"", "request", FALLBACK, std::nullopt},
      {"Error: ", "request", FALLBACK, std::nullopt},
      {"Bad HTTP-answer", "request", "Bad HTTP-answer", std::nullopt},
      {"Bad HTTP answer", "request", FALLBACK, std::nullopt},
      {"bad http 404 answer", "request", "bad http 404 answer", std::nullopt},
  });
}

// The bytes 0xFF and 0xFE never occur in valid UTF-8, so decoding has to get past them without
// giving up on the rest of the text.
TEST(ClassifyErrorTest, TextThatIsNotValidUtf8StillClassifies) {
  // The space after \xFE also ends the hex escape; an "f" straight after it would be read as
  // another hex digit.
  check({{"\xFF\xFE fetch failed", "take", REACH, std::nullopt}});
}

}  // namespace
}  // namespace quenlo
