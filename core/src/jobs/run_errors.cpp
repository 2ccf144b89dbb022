/*
 * Turns a raw error text into the sentence, and sometimes the button, that the user sees.
 * classify_error strips prefixes, then tests for cancellation, for an outdated client and for the
 * ordered pattern table; the first test that matches decides. A table hit gives a Kind, which
 * message_for words according to the context. The compiled patterns are the one shared state,
 * built on first use and only read afterwards.
 */
#include "jobs/run_errors.h"

// Must stand before the include: pcre2.h maps its unsuffixed names, such as pcre2_code, to the
// 8-bit library by this width.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <stdexcept>

#include "base/unicode_text.h"

namespace quenlo {
namespace {

enum class Kind {
  Reach,
  Session,
  Locked,
  Credits,
  Busy,
  Unavailable,
  Copyright,
  Inputs,
  Blocked,
  Plan,
  Context,
  NoAudio,
  Files,
  Audio
};

struct Row {
  Kind kind;
  const char* pattern;
  const char* also;  // a second pattern that must match as well, or null
};

// Tried in this order; the first row that matches decides.
constexpr std::array<Row, 14> ROWS = {{
    {Kind::Reach,
     R"(net::ERR|fetch failed|failed to fetch|ENOTFOUND|ECONNRESET|ETIMEDOUT|ENETDOWN|ENETUNREACH|EHOSTUNREACH|ENETRESET|EPIPE|UND_ERR_(?:SOCKET|CONNECT_TIMEOUT)|network (?:error|request failed)|check your connection)",
     nullptr},
    {Kind::Session, R"(sign in|session expired|not signed in|HTTP 401\b)", nullptr},
    {Kind::Locked, R"(HTTP 423\b|unlock your account)", nullptr},
    {Kind::Credits, R"(insufficient.*credits|not enough credits|out of credits)", nullptr},
    {Kind::Busy, R"(HTTP 429\b|rate.?limit|too many requests)", nullptr},
    {Kind::Unavailable, R"(HTTP 5\d\d\b|after 3 attempts)", nullptr},
    {Kind::Copyright, R"(HTTP 424\b)", R"(\bcopyright_infringe?ment\b)"},
    {Kind::Inputs, R"(HTTP 422\b)", R"(/api/v2/external/oauth/generate-stem\b)"},
    {Kind::Blocked,
     R"(moderat(?:ion|ed)|prompt.*(?:blocked|not allowed)|copyright|This song didn't pass our content checks\.)",
     nullptr},
    {Kind::Plan, R"(HTTP 403\b)", nullptr},
    {Kind::Context, R"(Context render did not finish)", nullptr},
    {Kind::NoAudio, R"(Generation failed:|Take did not finish)", nullptr},
    {Kind::Files, R"(could not be read|permission|access denied|not permitted)", nullptr},
    {Kind::Audio, R"(audio.*(?:download|unavailable|not available)|Download failed)", nullptr},
}};

constexpr const char* OUTDATED_PATTERN = R"(HTTP 426\b|unsupported_version)";

// Case-insensitive, unanchored, Unicode-aware \b and \d; text that is not valid UTF-8 still
// matches.
pcre2_code* compile(const char* pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                   PCRE2_CASELESS | PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF,
                                   &error, &offset, nullptr);
  if (code == nullptr)
    throw std::logic_error(std::string("error pattern does not compile: ") + pattern);
  return code;
}

struct Compiled {
  pcre2_code* outdated = compile(OUTDATED_PATTERN);
  // Both arrays run parallel to ROWS: index i holds the patterns of row i, and a null in `also`
  // means the row has no second condition.
  std::array<pcre2_code*, ROWS.size()> first{};
  std::array<pcre2_code*, ROWS.size()> also{};
  Compiled() {
    for (size_t i = 0; i < ROWS.size(); ++i) {
      first[i] = compile(ROWS[i].pattern);
      also[i] = ROWS[i].also != nullptr ? compile(ROWS[i].also) : nullptr;
    }
  }
};

// Compiled once, kept for the life of the process.
const Compiled& compiled() {
  // C++ runs this initialiser once even when several threads arrive together; the object is never
  // deleted, so threads still running at exit can go on using it.
  static const auto* patterns = new Compiled();
  return *patterns;
}

// Each call has its own match data, so threads can share the compiled code. Negative results cover
// both no match and a matching error, and either counts as not matching.
bool matches(const pcre2_code* code, std::string_view text) {
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  if (data == nullptr) return false;
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data,
                       nullptr);
  pcre2_match_data_free(data);
  return rc >= 0;
}

std::optional<Kind> kind_of(std::string_view text) {
  const Compiled& c = compiled();
  for (size_t i = 0; i < ROWS.size(); ++i)
    if (matches(c.first[i], text) && (c.also[i] == nullptr || matches(c.also[i], text)))
      return ROWS[i].kind;
  return std::nullopt;
}

UserError message_for(Kind kind, std::string_view context) {
  // The retry button is offered in the "request" context alone; elsewhere the sentences that use
  // it come without a button.
  std::optional<ErrorAction> retry;
  if (context == "request") retry = ErrorAction{"create-again", "Try again"};
  switch (kind) {
    case Kind::Reach:
      return {"Can’t reach Lyvo. Check your internet, then try again.", retry};
    case Kind::Session:
      return {"You’re signed out of Lyvo.", ErrorAction{"sign-in", "Sign in"}};
    case Kind::Locked:
      return {std::string("Your Lyvo account is locked. ") + SUPPORT_EMAIL + " can help.", {}};
    case Kind::Credits:
      return {"You’re out of credits.", ErrorAction{"open-plans", "Get more credits"}};
    case Kind::Busy:
      return {"Lyvo is busy. Give it a moment, then try again.", retry};
    case Kind::Unavailable:
      return {"Lyvo is having trouble right now. Try again in a moment.", retry};
    case Kind::Copyright:
      return {"Open Lyvo, try Create, and acknowledge the copyright warning to continue.",
              ErrorAction{"open-lyvo-create", "Open Lyvo"}};
    case Kind::Inputs:
      return {"Check your instrument, style, and lyrics before creating again.", {}};
    case Kind::Blocked:
      return {"This one couldn’t be made. Try a different prompt.", {}};
    case Kind::Plan:
      return {"This isn’t available on your plan.", ErrorAction{"open-plans", "See plans"}};
    case Kind::Context:
      return {"Couldn’t prepare your project audio.", retry};
    case Kind::NoAudio:
      if (context == "take") return {"This take didn’t come through.", {}};
      return {"No takes came back this time.", ErrorAction{"create-again", "Create again"}};
    case Kind::Files:
      return {"Lyvo Quenlo can’t read your project files.", {}};
    case Kind::Audio:
      return {"This audio isn’t available right now.", {}};
  }
  return {"That didn’t work this time.", {}};
}

}  // namespace

UserError classify_error(std::string_view error, std::string_view context) {
  // Repeated prefixes all go: "Error: Error: fetch failed" becomes "fetch failed".
  std::string_view text = error;
  while (text.starts_with("Error: ")) text.remove_prefix(7);
  // Tested before the patterns, so "Cancelled: HTTP 500" reports the cancellation and not a
  // service failure.
  if (text.starts_with("Cancelled") || text == "Generation cancelled.")
    return {"Cancelled.", ErrorAction{"create-again", "Create again"}};
  if (matches(compiled().outdated, text))
    return {"Lyvo says this quenlo version is too old. Update Lyvo Cubase Quenlo to continue.", {}};
  if (auto kind = kind_of(text)) return message_for(*kind, context);
  // A text that fits no row is shown only if it is not empty, has no "HTTP " in it and is at most
  // 199 Unicode scalars long: 199 pass, 200 do not. "HTTP 404" fits no row and becomes the general
  // sentence.
  bool show_as_is =
      !text.empty() && text.find("HTTP ") == std::string_view::npos && scalar_count(text) <= 199;
  return {show_as_is ? std::string(text) : std::string("That didn’t work this time."), {}};
}

}  // namespace quenlo
