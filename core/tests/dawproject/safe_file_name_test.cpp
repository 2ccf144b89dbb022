/*
 * Runs safe_file_name on a table of names and expected results: what turns into an underscore,
 * what is trimmed from the ends, how long a name may get and when the result is Untitled. A second
 * test measures a cut name in bytes, which tells a limit in characters from one in bytes.
 */
#include "dawproject/safe_file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace quenlo {
namespace {

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(SafeFileName, MapsTrimsAndCuts) {
  // Two bytes in UTF-8, so counting bytes and counting characters give different cuts.
  const std::string hebrew_letter = "\xD7\x90";  // U+05D0
  struct Case {
    const char* what;
    std::string name;
    std::string expected;
  } cases[] = {
      {"slash and colon", "My Song: take/final", "My Song_ take_final"},
      {"only dots", "....", "Untitled"},
      {"only blanks", "   ", "Untitled"},
      {"empty", "", "Untitled"},
      {"dots at both ends", "..hidden.", "hidden"},
      {"dots then blanks stay trimmed in order", " .a. ", "a"},
      {"accents and brackets kept", "Ça va (déjà)", "Ça va (déjà)"},
      {"kept punctuation", "a-b_c.d (e)", "a-b_c.d (e)"},
      {"other punctuation", "a&b'c\"d*e?f", "a_b_c_d_e_f"},
      {"control characters", "a\tb\nc", "a_b_c"},
      {"digits of other scripts", "\xD9\xA3\xD9\xA4", "\xD9\xA3\xD9\xA4"},  // Arabic-Indic 3 4
      {"roman numeral is numeric", "\xE2\x85\xA2", "\xE2\x85\xA2"},         // U+2162
      {"invalid UTF-8",
       "a\xFF"
       "b",
       "a_b"},
      {"emoji", "beat \xF0\x9F\x8E\xB5", "beat _"},
      {"100 letters cut to 80", repeated("a", 100), repeated("a", 80)},
      {"100 Hebrew letters keep 80 characters", repeated(hebrew_letter, 100),
       repeated(hebrew_letter, 80)},
      {"dot removal comes before the cut", "." + repeated("b", 85), repeated("b", 80)},
      {"blank at the cut stays", repeated("c", 79) + " d", repeated("c", 79) + " "},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_file_name(c.name), c.expected) << c.what;
}

TEST(SafeFileName, HebrewCutIsMeasuredInCharacters) {
  // 100 letters of two bytes go in and 80 come out, hence 160 bytes. A cut at 80 bytes would keep
  // just 40 letters.
  std::string name = safe_file_name(repeated("\xD7\x90", 100));
  EXPECT_EQ(name.size(), 160u);
}

}  // namespace
}  // namespace quenlo
