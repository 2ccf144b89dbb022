#pragma once
// A place in laid-out text in its three forms: a character index into the whole text, a row
// and column, and a paragraph and offset. A place at the end of a wrapped row is also the start
// of the next one; `prefer_next_row` says which of the two is meant.
#include <cstddef>

#include "text/text_layout.h"

namespace quenlo::win {

struct CCursor {
  size_t index = 0;
  bool prefer_next_row = false;
  bool operator==(const CCursor&) const = default;
};

struct RCursor {
  size_t row = 0;
  size_t column = 0;
  bool operator==(const RCursor&) const = default;
};

struct PCursor {
  size_t paragraph = 0;
  size_t offset = 0;
  bool prefer_next_row = false;
  bool operator==(const PCursor&) const = default;
};

struct Cursor {
  CCursor ccursor;
  RCursor rcursor;
  PCursor pcursor;
  bool operator==(const Cursor&) const = default;
};

// The place after the last character (all zero for a text without rows).
Cursor end_cursor(const Galley& galley);
Cursor from_ccursor(const Galley& galley, CCursor c);
// Rows past the end give the end; the column is cut to the row's glyph count.
Cursor from_rcursor(const Galley& galley, RCursor r);
Cursor from_pcursor(const Galley& galley, PCursor p);

}  // namespace quenlo::win
