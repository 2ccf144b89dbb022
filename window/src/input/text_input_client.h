#pragma once
// The plug-in view's side of the input method: a small process-wide state (a virtual caret
// counted in UTF-16 units, the composition) and the text-input events its methods send to the
// GUI adapter. The view never sees the field's text. Main thread only; the mutexes guard short
// reads and updates and are never held across a call out.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quenlo::win {

inline constexpr uint64_t kNotFound = 0x7FFFFFFFFFFFFFFF;  // AppKit's NSNotFound
inline constexpr uint64_t kMaxReplaceCount = 64;
inline constexpr uint64_t kStartCaretUtf16 = uint64_t{1} << 20;

struct Utf16Range {
  uint64_t location = 0;
  uint64_t length = 0;
  bool operator==(const Utf16Range&) const = default;
};

enum class TextInputKind : uint8_t { Commit = 0, Marked = 1 };

struct TextInputEvent {
  TextInputKind kind = TextInputKind::Commit;
  uint64_t replace_count = 0;  // characters before the caret to delete first, at most 64
  std::string text;            // valid UTF-8
  bool operator==(const TextInputEvent&) const = default;
};

// What tells two deliveries of one key event apart from two key events.
struct KeyEventIdentity {
  const void* object = nullptr;
  double timestamp = 0;
  uint64_t type = 0;
  uint16_t key_code = 0;
  bool operator==(const KeyEventIdentity&) const = default;
};

struct TextInputState {
  std::optional<std::string> marked_text;
  Utf16Range selected_range;
  uint64_t caret_utf16 = kStartCaretUtf16;
  std::optional<KeyEventIdentity> last_key_event;
  bool text_handled = false;
};

// UTF-16 units of a UTF-8 text, counted from its bytes.
uint64_t utf16_length(std::string_view utf8);

// The text of a string argument as valid UTF-8: absent is empty; ill-formed UTF-8 sequences and
// unpaired surrogates each become U+FFFD.
std::string text_of_utf8(std::optional<std::string_view> bytes);
std::string text_of_utf16(std::optional<std::u16string_view> units);

class TextInputClient {
 public:
  // Commits text; nothing to send when there was no composition, no text and nothing to replace.
  std::optional<TextInputEvent> insert_text(std::string_view text, Utf16Range replacement);
  TextInputEvent set_marked_text(std::string_view text, Utf16Range selected,
                                 Utf16Range replacement);
  std::optional<TextInputEvent> unmark_text();

  bool has_marked_text() const;
  Utf16Range marked_range() const;
  Utf16Range selected_range() const;
  // True, and remembered as the last one, when the event differs from the last one let through.
  bool is_new_key_event(const KeyEventIdentity& event);
  void clear_text_handled();
  bool text_handled() const;
  TextInputState snapshot() const;

 private:
  uint64_t replace_count_locked(Utf16Range replacement) const;

  mutable std::mutex mutex_;
  TextInputState state_;
};

// The one state shared by every plug-in view of the process.
TextInputClient& text_input_state();

// The caret rectangle of the text field being edited, in view points with y pointing down.
struct ImeRect {
  bool valid = false;
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ImeRect&) const = default;
};

class ImeRectSlot {
 public:
  void set(const ImeRect& rect);
  ImeRect get() const;

 private:
  mutable std::mutex mutex_;
  ImeRect rect_;
};

ImeRectSlot& ime_rect();

struct ViewRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ViewRect&) const = default;
};

// Where the input method places its candidate window, before conversion to the screen: the
// published caret, at least 1 by 1, or a 1 by 16 rectangle at the view's origin.
ViewRect input_method_caret_rect(const ImeRect& rect);

}  // namespace quenlo::win
