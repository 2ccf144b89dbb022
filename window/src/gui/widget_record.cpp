/*
 * Searches the last finished pass in drawing order; `nth` counts down on label matches only.
 */
#include "gui/widget_record.h"

namespace quenlo::gui {

const WidgetEntry* WidgetRecord::find(std::string_view label, size_t nth) const {
  for (const auto& entry : last_)
    if (entry.label == label && nth-- == 0) return &entry;
  return nullptr;
}

}  // namespace quenlo::gui
