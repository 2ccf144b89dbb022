#include "jobs/take_label.h"

#include <fmt/format.h>

#include "base/unicode_text.h"

namespace quenlo {
namespace {

// Runs of white space become one blank; leading and trailing white space disappear.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  for (std::string_view piece : split_white_space(text)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

// Room the separator " — " takes.
constexpr size_t SEPARATOR_CHARS = 3;

}  // namespace

std::string instrument_display_name(std::string_view id) {
  std::string name(id);
  if (size_t at = name.find('_'); at != std::string::npos) name[at] = ' ';
  return name;
}

std::string take_label(std::string_view instrument, std::string_view styles, uint32_t number) {
  const std::string suffix = fmt::format(" \u00B7 Take {}", number);
  const size_t suffix_chars = scalar_count(suffix);
  const std::string instrument_text = collapse_white_space(instrument);
  const std::string styles_text = collapse_white_space(styles);

  // The instrument is cut only when it alone would leave no room; a cut may end on a blank.
  const size_t instrument_room =
      suffix_chars < TAKE_LABEL_MAX_CHARS ? TAKE_LABEL_MAX_CHARS - suffix_chars : 0;
  const std::string_view instrument_part = first_scalars(instrument_text, instrument_room);
  const size_t used = scalar_count(instrument_part) + suffix_chars + SEPARATOR_CHARS;
  const size_t styles_room = used < TAKE_LABEL_MAX_CHARS ? TAKE_LABEL_MAX_CHARS - used : 0;
  const std::string_view styles_part =
      trim_end_white_space(first_scalars(styles_text, styles_room));

  if (styles_part.empty()) return fmt::format("{}{}", instrument_part, suffix);
  return fmt::format("{} \u2014 {}{}", instrument_part, styles_part, suffix);
}

}  // namespace quenlo
