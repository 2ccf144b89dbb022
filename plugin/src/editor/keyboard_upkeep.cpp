/*
 * Keeps the keyboard, host keys and cursor in step with the editor's text fields.
 * text_field_focus_step records whether this window edits a field in a list shared by the
 * plug-in's windows, publishes the result through atomics, and queues a move of the keyboard on
 * AppKit's run loop when the key window doesn't fit. host_keys_step turns keys the host handed
 * over into toolkit events for the next pass. pointer_cursor_step picks the cursor from the
 * widgets of the current pass, so it belongs after they are drawn.
 */
#include "editor/keyboard_upkeep.h"

#include <algorithm>
#include <atomic>
#include <variant>

#include "appkit/application.h"
#include "appkit/window.h"
#include "framework/text16.h"
#include "lib/plugin_shared.h"
#include "mac/keyboard_handover.h"
#include "mac/plugin_view.h"
#include "mac/text_input_view.h"

namespace quenlo {

// --- Text-field focus -------------------------------------------------------------------------

bool update_edited_text_fields(std::vector<EditedTextField>& list, const void* window_key,
                               bool editing, MonoTime now) {
  // This window's old entry goes first, so a window has one entry at most and each editing frame
  // renews its time. Entries of other windows go once they reach kEditedFieldLifetime without
  // renewal; one stamped later than `now` is kept.
  std::erase_if(list, [&](const EditedTextField& e) {
    return e.window_key == window_key || (e.seen <= now && now - e.seen >= kEditedFieldLifetime);
  });
  if (editing) list.push_back({window_key, now});
  return !list.empty();
}

EditedTextFields& edited_text_fields() {
  // Made on first use and never destroyed, so it stays valid even for code that runs while the
  // process exits.
  static auto* fields = new EditedTextFields();
  return *fields;
}

KeyboardScene current_keyboard_scene() {
  KeyboardScene s;
  // An editor on another windowing system draws off AppKit's thread and has no AppKit windows.
  if (!appkit::on_main_thread()) return s;
  appkit::Application& app = appkit::app();
  appkit::Window* key = app.key_window();
  s.key_window = key != nullptr;
  s.key_window_holds_plugin =
      key != nullptr && mac::view_holds_plugin_view(key->content_view().get(), 0);
  s.mouse_button_held = app.pressed_mouse_buttons() != 0;
  return s;
}

KeyboardMove keyboard_move(bool any_field_edited, bool hand_back_queued, const KeyboardScene& s) {
  // A hand-back already on its way settles the matter; no second move is queued behind it.
  if (hand_back_queued) return KeyboardMove::None;
  // While any window edits a field, the keyboard belongs in a window that holds the plug-in. It is
  // taken back when another window, or none, is key.
  if (any_field_edited)
    return s.key_window && s.key_window_holds_plugin ? KeyboardMove::None : KeyboardMove::TakeBack;
  // With no field edited, the keyboard goes back only from a window holding the plug-in, and not
  // during a press. With the button held the answer is None; once it is released, a later call
  // gives HandBack.
  if (!s.mouse_button_held && s.key_window && s.key_window_holds_plugin)
    return KeyboardMove::HandBack;
  return KeyboardMove::None;
}

namespace {

bool lost_window_focus(const gui::FrameInput& input) {
  // One loss among the frame's events is enough, even when a gain follows it.
  return std::any_of(input.events.begin(), input.events.end(), [](const gui::InputEvent& e) {
    const auto* focus = std::get_if<gui::FocusEvent>(&e);
    return focus != nullptr && !focus->focused;
  });
}

void queue_keyboard_move(const Seams& seams, KeyboardMove move) {
  appkit::RunLoop& loop = appkit::app().run_loop();
  // The exchange sets the flag and tells whether it was already set, so frames drawn before the
  // task runs don't queue it again. The seams are captured by copy, as the task runs after this
  // call has returned.
  if (move == KeyboardMove::TakeBack && !TAKE_BACK_QUEUED.exchange(true))
    loop.async([seams] { take_keyboard_for_text_field(seams); });
  if (move == KeyboardMove::HandBack) {
    // A plain store is enough here, because keyboard_move answers None while this flag is set.
    HAND_BACK_QUEUED.store(true);
    loop.async([seams] { hand_keyboard_to_project_window(seams); });
  }
}

}  // namespace

void text_field_focus_step(gui::Context& gui, PluginShared& shared, const Seams& seams) {
  // The toolkit's own editors (the lyrics, a take's dB box) count as text fields too.
  bool editing = gui.text_input_focused();
  if (editing && lost_window_focus(gui.input())) {
    // Focus that went to another plug-in window keeps the field; any other window ends editing.
    KeyboardScene scene = current_keyboard_scene();
    if (!scene.key_window || !scene.key_window_holds_plugin) {
      gui.drop_text_input_focus();
      editing = false;
    }
  }
  // Stored after the check above, so a field that just lost its focus is not reported as still
  // edited.
  shared.text_field_editing.store(editing);
  bool any = false;
  {
    EditedTextFields& fields = edited_text_fields();
    std::lock_guard lock(fields.mutex);
    // The record's address serves as the window's key; it is compared, never followed.
    any = update_edited_text_fields(fields.list, &shared, editing, gui.now());
  }
  mac::TEXT_FIELD_ACTIVE.store(any);
  queue_keyboard_move(seams, keyboard_move(any, HAND_BACK_QUEUED.load(), current_keyboard_scene()));
}

// A closed window draws no more frames to renew or remove its entry, so it is removed here instead
// of lingering until its lifetime ends. The shared flag is then worked out afresh, as another
// window may still be editing.
void forget_closed_window_field(PluginShared& shared) {
  shared.text_field_editing.store(false);
  EditedTextFields& fields = edited_text_fields();
  std::lock_guard lock(fields.mutex);
  std::erase_if(fields.list, [&](const EditedTextField& e) { return e.window_key == &shared; });
  mac::TEXT_FIELD_ACTIVE.store(!fields.list.empty());
}

void release_undrawn_field_focus(gui::Context& gui) {
  // A field that holds focus but left no caret wasn't drawn in this pass, so nothing on screen
  // could receive its typing.
  if (gui.focused_text_field == 0 || gui.text_caret) return;
  gui.focused_text_field = 0;
  gui.request_repaint();  // the next frame tells the other windows and the host
}

// --- Keys the host handed over ----------------------------------------------------------------

namespace {

// VST3 virtual key codes with a toolkit key.
struct HostKeyName {
  uint16_t code;
  gui::Key key;
};
// Codes 4 and 19, Return and the keypad's Enter, both become Enter. A code not listed here falls
// through to the character path.
constexpr HostKeyName kHostKeyNames[] = {
    {1, gui::Key::Backspace},  {2, gui::Key::Tab},      {4, gui::Key::Enter},
    {6, gui::Key::Escape},     {9, gui::Key::End},      {10, gui::Key::Home},
    {11, gui::Key::ArrowLeft}, {12, gui::Key::ArrowUp}, {13, gui::Key::ArrowRight},
    {14, gui::Key::ArrowDown}, {19, gui::Key::Enter},   {22, gui::Key::Delete},
};

std::optional<gui::Key> named_host_key(uint16_t code) {
  for (const auto& n : kHostKeyNames)
    if (n.code == code) return n.key;
  return std::nullopt;
}

bool counts_as_character(char16_t c) {
  // Leaves out control characters (below 32, and 127 to 159) and surrogates, as half of a pair
  // can't be converted alone. 233, "é", passes; 0xD83D doesn't.
  return c >= 32 && !(c >= 127 && c <= 159) && !(c >= 0xD800 && c <= 0xDFFF);
}

gui::Modifiers host_modifiers(uint16_t bits) {
  gui::Modifiers m;
  m.shift = (bits & mac::kHostShift) != 0;
  m.alt = (bits & mac::kHostAlternate) != 0;
  m.command = (bits & mac::kHostCommand) != 0;
  m.ctrl = (bits & mac::kHostControl) != 0;
  return m;
}

void command_key(char16_t c, const gui::Modifiers& m, std::vector<gui::InputEvent>& out,
                 const std::function<std::optional<std::string>()>& read_clipboard) {
  // Shift or Caps Lock may deliver a capital: "V" is 86, and 86 - 65 + 97 = 118, "v". Other
  // characters stay as they are.
  if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  switch (c) {
    case u'a':  // select all
      out.push_back(gui::KeyEvent{gui::Key::A, true, false, m});
      out.push_back(gui::KeyEvent{gui::Key::A, false, false, m});
      break;
    case u'c':  // the text fields take Command with C and X as copy and cut
      out.push_back(gui::KeyEvent{gui::Key::C, true, false, m});
      break;
    case u'x':
      out.push_back(gui::KeyEvent{gui::Key::X, true, false, m});
      break;
    case u'v':
      // Having no clipboard reader and having no text end alike: nothing is pasted.
      if (auto text = read_clipboard ? read_clipboard() : std::nullopt) {
        std::string valid = fw::utf8_lossy(*text);
        if (!valid.empty()) out.push_back(gui::PasteEvent{std::move(valid)});
      }
      break;
    // Other Command shortcuts are dropped here, so their letters aren't typed into the field.
    default:
      break;
  }
}

}  // namespace

std::vector<gui::InputEvent> host_keys_to_input(
    const std::vector<mac::HostKey>& keys,
    const std::function<std::optional<std::string>()>& read_clipboard) {
  std::vector<gui::InputEvent> out;
  for (const mac::HostKey& k : keys) {
    gui::Modifiers m = host_modifiers(k.modifiers);
    // Named keys come before characters, and both press and release are passed on. A key such as
    // Enter may carry a control character as well, which must not be treated as text.
    if (auto named = named_host_key(k.key_code)) {
      out.push_back(gui::KeyEvent{*named, k.down, false, m});
      continue;
    }
    // Text comes from the press alone; counting the release too would type each letter twice.
    if (!k.down || !counts_as_character(k.character)) continue;
    if (m.command)
      command_key(k.character, m, out, read_clipboard);
    else
      out.push_back(gui::TextEvent{fw::utf16_to_utf8(std::u16string_view(&k.character, 1))});
  }
  return out;
}

void host_keys_step(gui::Context& gui, PluginShared& shared) {
  std::vector<mac::HostKey> keys = shared.host_keys.take_all();
  // Leaving early asks for no repaint, so a window without host keys keeps its idle pace.
  if (keys.empty()) return;
  // They reach the text field in the next pass, which this asks for at once.
  for (auto& e : host_keys_to_input(keys, gui.read_clipboard)) gui.push_event(std::move(e));
  gui.request_repaint();
}

// --- The pointer's cursor ---------------------------------------------------------------------

uint8_t choose_cursor_kind(gui::Cursor asked, const std::vector<gui::WidgetEntry>& widgets,
                           gui::Vec2 pointer, gui::Vec2 window_size) {
  // The answer is 0 for the arrow, 1 for the hand and 2 for the text cursor, the same order as
  // kShown in pointer_cursor_step. An explicit wish of the toolkit wins; only the default cursor
  // leads to the search through the widgets.
  switch (asked) {
    case gui::Cursor::Text:
      return 2;
    case gui::Cursor::PointingHand:
      return 1;
    case gui::Cursor::Default:
      break;
    default:
      return 0;
  }
  float window_area = window_size.x * window_size.y;
  for (const gui::WidgetEntry& w : widgets) {
    if (w.sense == gui::Sense::Hover || !w.rect.contains(pointer)) continue;
    // A clickable widget that covers this share of the window or more, such as a backdrop, doesn't
    // turn the pointer into a hand. The search goes on, as a smaller one may lie under the pointer
    // too.
    if (w.rect.width() * w.rect.height() < kClickableAreaShare * window_area) return 1;
  }
  return 0;
}

void pointer_cursor_step(gui::Context& gui) {
  const std::optional<gui::Vec2>& pointer = gui.input().pointer_pos;
  // With the pointer outside the window, the last stored kind is left alone.
  if (!pointer) return;
  gui::Cursor asked = gui.cursor();
  uint8_t kind =
      choose_cursor_kind(asked, gui.widgets().current_pass(), *pointer, gui.screen_size());
  // Stored even for the cursors left to the shell, which count as 0. Going from hand to resize and
  // back is thus 1, 0, 1, and the return to the hand is seen as a change.
  bool changed = mac::CURSOR_KIND.exchange(kind) != kind;
  // Cursors of their own (resizing, grabbing) stay the window shell's to show.
  if (asked != gui::Cursor::Default && asked != gui::Cursor::Text &&
      asked != gui::Cursor::PointingHand)
    return;
  // The shell shows the toolkit's cursor after the pass, so it is told the choice too.
  static constexpr gui::Cursor kShown[] = {gui::Cursor::Default, gui::Cursor::PointingHand,
                                           gui::Cursor::Text};
  gui.set_cursor(kShown[kind]);
  // AppKit is called only on a change and only from its own thread; an editor drawn on another
  // thread relies on set_cursor above.
  if (changed && appkit::on_main_thread()) mac::apply_cursor_kind(kind);
}

}  // namespace quenlo
