/*
 * Turns a name from the project into a file name: its characters are kept or replaced by "_" in
 * one pass, then the ends are trimmed and the length cut. NumberedNames keeps repeated names
 * apart.
 */
#include "dawproject/safe_file_name.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "base/unicode_text.h"

namespace quenlo {
namespace {

bool is_numeric(char32_t c) {
  int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool keeps(char32_t c) {
  if (c == U' ' || c == U'-' || c == U'_' || c == U'.' || c == U'(' || c == U')') return true;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0 || is_numeric(c);
}

}  // namespace

std::string safe_file_name(std::string_view name) {
  std::string mapped;
  mapped.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    Utf8Step step = utf8_next(name, i);
    if (step.valid && keeps(step.scalar)) {
      mapped.append(name.substr(i, step.length));
    } else {
      mapped.push_back('_');
    }
    i += step.length;
  }
  std::string_view kept = trim_white_space(mapped);
  while (!kept.empty() && kept.front() == '.') kept.remove_prefix(1);
  while (!kept.empty() && kept.back() == '.') kept.remove_suffix(1);
  if (kept.empty()) return "Untitled";
  return std::string(first_scalars(kept, SAFE_FILE_NAME_MAX_CHARS));
}

std::string NumberedNames::take(const std::string& name) {
  std::string candidate = name;
  // Starts at 2, as the plain name was number one. Taking "Bass" twice gives "Bass" and "2 Bass";
  // had "2 Bass" already been taken as a name itself, the second would be "3 Bass".
  uint64_t& next = next_.try_emplace(name, 2).first->second;
  while (taken_.contains(candidate)) candidate = fmt::format("{} {}", next++, name);
  taken_.insert(candidate);
  return candidate;
}

}  // namespace quenlo
