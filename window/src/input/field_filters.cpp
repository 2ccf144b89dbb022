/*
 * Prepares events for a one-line text field before they are applied. One filter turns line breaks
 * into spaces and takes Enter out of the stream, reporting its press through a flag. The other
 * finds the letter nearest the caret by a fixed order of search and, if it is right-to-left,
 * exchanges the arrow keys in place.
 */
#include "input/field_filters.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "text/text_edit.h"

namespace quenlo::win {
namespace {

bool is_letter(char32_t c) {
  // ASCII is answered without asking ICU; 0xAA is the first alphabetic character beyond it.
  if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) return true;
  return c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

// The character at c, else the one before, else the first letter after, else the last before.
std::optional<char32_t> deciding_letter(const std::u32string& s, size_t c) {
  if (c < s.size() && is_letter(s[c])) return s[c];
  if (c > 0 && c - 1 < s.size() && is_letter(s[c - 1])) return s[c - 1];
  for (size_t i = c; i < s.size(); ++i) {
    if (is_letter(s[i])) return s[i];
  }
  // The min keeps a caret past the end within the string. For "ab " with the caret at 3, only this
  // loop finds a letter, the b.
  for (size_t i = std::min(c, s.size()); i > 0; --i) {
    if (is_letter(s[i - 1])) return s[i - 1];
  }
  return std::nullopt;
}

}  // namespace

std::string replace_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Skips the LF while `c` still holds the CR, so the pair yields one space; CR LF LF yields
    // two.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out.push_back(c == '\r' || c == '\n' ? ' ' : c);
  }
  return out;
}

bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

bool single_line_event_filter(ToolkitEvent& event, bool& enter) {
  if (auto* t = std::get_if<TextEvent>(&event)) {
    t->text = replace_line_breaks(t->text);
    return !t->text.empty();
  }
  if (auto* p = std::get_if<PasteEvent>(&event)) {
    p->text = replace_line_breaks(p->text);
    return !p->text.empty();
  }
  if (auto* k = std::get_if<KeyEvent>(&event); k && k->key == Key::Enter) {
    if (k->pressed) enter = true;
    // Press and release are both dropped. `enter` is never reset here, so the caller must start it
    // at false.
    return false;
  }
  return true;
}

bool is_rtl_caret_char(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF);
}

bool arrows_swapped_in_rtl_text(std::optional<size_t> caret, const std::u32string& chars) {
  if (!caret || std::none_of(chars.begin(), chars.end(), is_rtl_caret_char)) return false;
  std::optional<char32_t> letter = deciding_letter(chars, *caret);
  return letter && is_rtl_caret_char(*letter);
}

void swap_arrows_in_rtl_text(std::optional<size_t> caret, std::string_view text,
                             std::vector<ToolkitEvent>& events) {
  // Decided once for the whole list, from the caret and text as passed in.
  if (!arrows_swapped_in_rtl_text(caret, chars_of(text))) return;
  for (auto& e : events) {
    auto* k = std::get_if<KeyEvent>(&e);
    if (!k) continue;
    if (k->key == Key::ArrowLeft) {
      k->key = Key::ArrowRight;
    } else if (k->key == Key::ArrowRight) {
      k->key = Key::ArrowLeft;
    }
  }
}

}  // namespace quenlo::win
