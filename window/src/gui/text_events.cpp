/*
 * Translates events in both directions between the shell's types and those of the text-edit core.
 * `shell_event` converts a single adapter event; `editing_events` walks a pass in order, trying
 * each key first as a shortcut and then as an ordinary key, and carries text, paste and
 * input-method events across. Pointer events and modifier changes produce no editing event.
 */
#include "gui/text_events.h"

#include <utility>

namespace quenlo::gui {
namespace {

// Space has no editing meaning (it arrives as text).
Key toolkit_key(Key key) {
  return key == Key::Space || key == Key::Count ? Key::Unknown : key;
}

win::Modifiers toolkit_modifiers(const Modifiers& m) {
  return win::Modifiers{m.shift, m.ctrl, m.alt, m.command};
}

Modifiers shell_modifiers(const win::Modifiers& m) {
  // The last shell modifier has no counterpart in the toolkit's type, so it is false here and is
  // lost in `toolkit_modifiers`.
  return Modifiers{m.shift, m.ctrl, m.alt, m.command, false};
}

ImeKind shell_ime_kind(win::ImeKind kind) {
  switch (kind) {
    case win::ImeKind::Enabled:
      return ImeKind::Enabled;
    case win::ImeKind::Preedit:
      return ImeKind::Preedit;
    case win::ImeKind::Commit:
      return ImeKind::Commit;
    case win::ImeKind::Disabled:
      return ImeKind::Disabled;
  }
  // The switch has no default, so a compiler can warn about a kind left out; only a value outside
  // the enum gets here.
  return ImeKind::Disabled;
}

win::ImeKind toolkit_ime_kind(ImeKind kind) {
  switch (kind) {
    case ImeKind::Enabled:
      return win::ImeKind::Enabled;
    case ImeKind::Preedit:
      return win::ImeKind::Preedit;
    case ImeKind::Commit:
      return win::ImeKind::Commit;
    case ImeKind::Disabled:
      return win::ImeKind::Disabled;
  }
  return win::ImeKind::Disabled;
}

// A key with Command: the edit shortcuts the toolkit's fields know as events of their own.
std::optional<win::ToolkitEvent> shortcut(const KeyEvent& k,
                                          const std::function<std::optional<std::string>()>& read) {
  // Shift and repeat aren't tested, so Command-Shift-V pastes as well, and so does a repeated
  // press. Releases fall through and are sent as ordinary keys.
  if (!k.pressed || !k.modifiers.command || k.modifiers.ctrl || k.modifiers.alt)
    return std::nullopt;
  if (k.key == Key::C) return win::CopyEvent{};
  if (k.key == Key::X) return win::CutEvent{};
  if (k.key == Key::V) {
    std::optional<std::string> text = read ? read() : std::nullopt;
    // Returning nullopt would make the caller send Command-V on as an ordinary V key. Text that is
    // present but empty still becomes a paste.
    if (!text) return win::KeyEvent{};  // nothing to paste: a key that edits nothing
    return win::PasteEvent{std::move(*text)};
  }
  return std::nullopt;
}

}  // namespace

InputEvent shell_event(const win::ToolkitEvent& event) {
  if (const auto* k = std::get_if<win::KeyEvent>(&event))
    return KeyEvent{k->key, k->pressed, k->repeat, shell_modifiers(k->modifiers)};
  if (const auto* t = std::get_if<win::TextEvent>(&event)) return TextEvent{t->text};
  if (const auto* p = std::get_if<win::PasteEvent>(&event)) return PasteEvent{p->text};
  if (const auto* i = std::get_if<win::ImeEvent>(&event))
    return ImeEvent{shell_ime_kind(i->kind), i->text};
  return ModifiersChanged{};  // copy and cut are never queued by the adapter
}

std::vector<win::ToolkitEvent> editing_events(
    const std::vector<InputEvent>& events,
    const std::function<std::optional<std::string>()>& read_clipboard) {
  std::vector<win::ToolkitEvent> out;
  for (const InputEvent& e : events) {
    if (const auto* k = std::get_if<KeyEvent>(&e)) {
      // A shortcut replaces its key event, so the field doesn't receive both a copy and a C key.
      if (auto s = shortcut(*k, read_clipboard)) {
        out.push_back(std::move(*s));
      } else if (Key key = toolkit_key(k->key); key != Key::Unknown) {
        out.push_back(win::KeyEvent{key, k->pressed, toolkit_modifiers(k->modifiers), k->repeat,
                                    std::nullopt});
      }
    } else if (const auto* t = std::get_if<TextEvent>(&e)) {
      out.push_back(win::TextEvent{t->text});
    } else if (const auto* p = std::get_if<PasteEvent>(&e)) {
      out.push_back(win::PasteEvent{p->text});
    } else if (const auto* i = std::get_if<ImeEvent>(&e)) {
      out.push_back(win::ImeEvent{toolkit_ime_kind(i->kind), i->text});
    }
  }
  return out;
}

}  // namespace quenlo::gui
