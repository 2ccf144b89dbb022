/*
 * Tracks the input method's composition and a virtual caret, and turns its calls into events for
 * the GUI adapter. Marked text sits at the caret without advancing it; a commit moves the caret on
 * by the text's UTF-16 length. Replacement ranges are measured back from that caret to give a
 * number of characters to delete. insert_text, set_marked_text and unmark_text also set
 * text_handled, which the key routing reads to learn whether a key produced text.
 */
#include "input/text_input_client.h"

#include <algorithm>

#include "base/unicode_text.h"

namespace quenlo::win {

// Lead bytes decide: continuation bytes (0x80 to 0xBF) add nothing, and a four-byte sequence
// counts two for its surrogate pair. The bytes 61 F0 9F 98 80 give 1 + 2 = 3.
uint64_t utf16_length(std::string_view utf8) {
  uint64_t n = 0;
  for (char ch : utf8) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      n += 1;
    } else if (b >= 0xF0) {
      n += 2;
    } else if (b >= 0xC0) {
      n += 1;
    }
  }
  return n;
}

std::string text_of_utf8(std::optional<std::string_view> bytes) {
  return bytes ? to_valid_utf8(*bytes) : std::string();
}

std::string text_of_utf16(std::optional<std::u16string_view> units) {
  std::string out;
  if (!units) return out;
  const std::u16string_view s = *units;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    bool high = c >= 0xD800 && c <= 0xDBFF;
    bool low_next = i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF;
    if (high && low_next) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the extra step of i skips the low
      // half.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

// The caller holds mutex_, which cannot be locked twice by one thread. The range's length is not
// used: with the caret at 1048576, location 1048574 gives 2.
uint64_t TextInputClient::replace_count_locked(Utf16Range replacement) const {
  if (state_.marked_text || replacement.location == kNotFound) return 0;
  if (replacement.location >= state_.caret_utf16) return 0;
  return std::min(state_.caret_utf16 - replacement.location, kMaxReplaceCount);
}

std::optional<TextInputEvent> TextInputClient::insert_text(std::string_view raw,
                                                           Utf16Range replacement) {
  std::string text = to_valid_utf8(raw);
  std::unique_lock lock(mutex_);
  bool composing = state_.marked_text.has_value();
  // Counted before marked_text is reset, because the count has to be 0 when the commit ends a
  // composition.
  uint64_t replace = replace_count_locked(replacement);
  state_.text_handled = true;
  state_.marked_text.reset();
  // text_handled is already set here, so a key whose insertion changes nothing is not sent on as a
  // plain key.
  if (!composing && text.empty() && replace == 0) return std::nullopt;
  state_.caret_utf16 =
      state_.caret_utf16 - std::min(replace, state_.caret_utf16) + utf16_length(text);
  return TextInputEvent{TextInputKind::Commit, replace, std::move(text)};
}

TextInputEvent TextInputClient::set_marked_text(std::string_view raw, Utf16Range selected,
                                                Utf16Range replacement) {
  std::string text = to_valid_utf8(raw);
  std::unique_lock lock(mutex_);
  state_.text_handled = true;
  uint64_t replace = replace_count_locked(replacement);
  // The replaced characters leave the caret count once: while text stays marked, later calls get a
  // count of 0.
  state_.caret_utf16 -= std::min(replace, state_.caret_utf16);
  if (text.empty()) {
    state_.marked_text.reset();
  } else {
    state_.marked_text = text;
    state_.selected_range = selected;
  }
  return TextInputEvent{TextInputKind::Marked, replace, std::move(text)};
}

std::optional<TextInputEvent> TextInputClient::unmark_text() {
  std::unique_lock lock(mutex_);
  state_.text_handled = true;
  // A moved-from optional still holds a value, so the reset below is what ends the composition.
  std::optional<std::string> marked = std::move(state_.marked_text);
  state_.marked_text.reset();
  if (!marked) return std::nullopt;
  state_.caret_utf16 += utf16_length(*marked);
  return TextInputEvent{TextInputKind::Commit, 0, std::move(*marked)};
}

bool TextInputClient::has_marked_text() const {
  std::unique_lock lock(mutex_);
  return state_.marked_text.has_value();
}

Utf16Range TextInputClient::marked_range() const {
  std::unique_lock lock(mutex_);
  if (!state_.marked_text) return {kNotFound, 0};
  return {state_.caret_utf16, utf16_length(*state_.marked_text)};
}

Utf16Range TextInputClient::selected_range() const {
  std::unique_lock lock(mutex_);
  if (!state_.marked_text) return {state_.caret_utf16, 0};
  // The stored selection is relative to the start of the marked text, which is the caret.
  return {state_.caret_utf16 + state_.selected_range.location, state_.selected_range.length};
}

// Only the last event let through is compared, so an older one delivered again after a newer one
// passes.
bool TextInputClient::is_new_key_event(const KeyEventIdentity& event) {
  std::unique_lock lock(mutex_);
  if (state_.last_key_event == event) return false;
  state_.last_key_event = event;
  return true;
}

void TextInputClient::clear_text_handled() {
  std::unique_lock lock(mutex_);
  state_.text_handled = false;
}

bool TextInputClient::text_handled() const {
  std::unique_lock lock(mutex_);
  return state_.text_handled;
}

TextInputState TextInputClient::snapshot() const {
  std::unique_lock lock(mutex_);
  return state_;
}

TextInputClient& text_input_state() {
  static auto* state = new TextInputClient;  // outlives static destruction
  return *state;
}

void ImeRectSlot::set(const ImeRect& rect) {
  std::unique_lock lock(mutex_);
  rect_ = rect;
}

ImeRect ImeRectSlot::get() const {
  std::unique_lock lock(mutex_);
  return rect_;
}

ImeRectSlot& ime_rect() {
  static auto* slot = new ImeRectSlot;
  return *slot;
}

ViewRect input_method_caret_rect(const ImeRect& r) {
  if (!r.valid) return {0, 0, 1, 16};
  return {r.x, r.y, std::max(r.width, 1.0f), std::max(r.height, 1.0f)};
}

}  // namespace quenlo::win
