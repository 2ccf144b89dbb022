/*
 * Lower-cases UTF-8 by way of UTF-16 and ICU, returning the input unchanged if ICU fails.
 */
#include "lib/lower_case.h"

#include <unicode/ustring.h>

#include "framework/text16.h"

namespace quenlo {

std::string lower_case(std::string_view text) {
  std::u16string src = fw::utf8_to_utf16(text);
  // Lower-casing can lengthen text: "İ" grows from one unit to two. The extra unit leaves room for
  // a terminator.
  std::u16string out(src.size() * 3 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strToLower(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                           reinterpret_cast<const UChar*>(src.data()),
                           static_cast<int32_t>(src.size()), "", &status);
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<size_t>(n));
  return fw::utf16_to_utf8(out);
}

}  // namespace quenlo
