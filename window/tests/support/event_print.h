#pragma once
// Readable test failure messages for the toolkit's input events.
#include <iosfwd>

#include "input/toolkit_event.h"

namespace quenlo::win {

void PrintTo(const KeyEvent& e, std::ostream* os);
void PrintTo(const TextEvent& e, std::ostream* os);
void PrintTo(const PasteEvent& e, std::ostream* os);
void PrintTo(const CopyEvent& e, std::ostream* os);
void PrintTo(const CutEvent& e, std::ostream* os);
void PrintTo(const ImeEvent& e, std::ostream* os);

}  // namespace quenlo::win
