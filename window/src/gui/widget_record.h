#pragma once
// Every widget the editor draws in a pass says what it is called and where it lies, so tests find
// a control by its label and click its centre, as a person would.
#include <string>
#include <string_view>
#include <vector>

#include "gui/gui_types.h"

namespace quenlo::gui {

struct WidgetEntry {
  std::string label;
  RectF rect;
  Sense sense = Sense::Hover;
  bool enabled = true;
};

class WidgetRecord {
 public:
  void begin_pass() { current_.clear(); }
  void add(WidgetEntry entry) { current_.push_back(std::move(entry)); }
  void end_pass() { last_ = current_; }
  // The widgets of the pass running now, so far, in drawing order.
  const std::vector<WidgetEntry>& current_pass() const { return current_; }
  // The widgets of the last finished pass, in drawing order.
  const std::vector<WidgetEntry>& last_pass() const { return last_; }
  // The nth widget of the last pass with this label; nullptr when there is none.
  const WidgetEntry* find(std::string_view label, size_t nth = 0) const;

 private:
  std::vector<WidgetEntry> current_;
  std::vector<WidgetEntry> last_;
};

}  // namespace quenlo::gui
