/*
 * Writes input events in short readable form. GoogleTest finds these overloads through the event's
 * namespace, so they have to stay in it.
 */
#include "support/event_print.h"

#include <ostream>

namespace quenlo::win {

void PrintTo(const KeyEvent& e, std::ostream* os) {
  *os << "Key(" << int(e.key) << (e.pressed ? " down" : " up") << ")";
}
void PrintTo(const TextEvent& e, std::ostream* os) {
  *os << "Text(\"" << e.text << "\")";
}
void PrintTo(const PasteEvent& e, std::ostream* os) {
  *os << "Paste(\"" << e.text << "\")";
}
void PrintTo(const CopyEvent&, std::ostream* os) {
  *os << "Copy";
}
void PrintTo(const CutEvent&, std::ostream* os) {
  *os << "Cut";
}
void PrintTo(const ImeEvent& e, std::ostream* os) {
  // Indexed by the kind's numeric value, so the names must keep the enum's order.
  static const char* kKinds[] = {"Enabled", "Preedit", "Commit", "Disabled"};
  *os << "Ime" << kKinds[int(e.kind)] << "(\"" << e.text << "\")";
}

}  // namespace quenlo::win
