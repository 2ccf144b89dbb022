#pragma once
// The GUI toolkit's input events that reach text fields, in the order the adapter queues them.
#include <optional>
#include <string>
#include <variant>

#include "gui/gui_types.h"

namespace quenlo::win {

// The keys are the window shell's: one table of keys for the whole window layer.
using Key = gui::Key;

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool command = false;  // the Command key
  bool operator==(const Modifiers&) const = default;
};

struct KeyEvent {
  Key key = Key::Unknown;
  bool pressed = true;
  Modifiers modifiers;
  bool repeat = false;
  std::optional<Key> physical_key;
  bool operator==(const KeyEvent&) const = default;
};

struct TextEvent {
  std::string text;
  bool operator==(const TextEvent&) const = default;
};

struct PasteEvent {
  std::string text;
  bool operator==(const PasteEvent&) const = default;
};

struct CopyEvent {
  bool operator==(const CopyEvent&) const = default;
};

struct CutEvent {
  bool operator==(const CutEvent&) const = default;
};

enum class ImeKind { Enabled, Preedit, Commit, Disabled };

struct ImeEvent {
  ImeKind kind = ImeKind::Enabled;
  std::string text;
  bool operator==(const ImeEvent&) const = default;
};

using ToolkitEvent = std::variant<KeyEvent, TextEvent, PasteEvent, CopyEvent, CutEvent, ImeEvent>;

}  // namespace quenlo::win
