#pragma once
// The editor's side of the keyboard hand-over, run at the start of every frame: whether this
// window edits a text field, the process-wide list of windows that do, whether the keyboard must
// be taken back for a field or handed back to the host's project window, and the keys the host
// handed over turned into toolkit input. At the end of the frame it chooses the pointer's cursor.
// Main thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/seams.h"
#include "gui/context.h"
#include "mac/host_key_routing.h"
#include "platform/clock.h"

namespace quenlo {

struct PluginShared;

// --- Text-field focus -------------------------------------------------------------------------

// An edited field's window is taken for gone this long after its last frame.
inline constexpr std::chrono::seconds kEditedFieldLifetime{1};

struct EditedTextField {
  const void* window_key = nullptr;  // the plug-in instance (its shared record)
  MonoTime seen{};
};

// Drops this window's entry and every entry a second old or older (one from the future stays),
// then adds this window's when it edits; answers whether the list holds any entry.
bool update_edited_text_fields(std::vector<EditedTextField>& list, const void* window_key,
                               bool editing, MonoTime now);

// EDITED_TEXT_FIELDS: every plug-in window of the process, under one mutex.
struct EditedTextFields {
  std::mutex mutex;
  std::vector<EditedTextField> list;
};
EditedTextFields& edited_text_fields();

// What the hand-over decision sees of the application.
struct KeyboardScene {
  bool key_window = false;               // the application has a key window
  bool key_window_holds_plugin = false;  // its content view holds a plug-in view
  bool mouse_button_held = false;
};
KeyboardScene current_keyboard_scene();

enum class KeyboardMove { None, TakeBack, HandBack };
// Take back when some window edits a field and the key window is not a plug-in window; hand
// back when none does, no button is held and the key window is a plug-in window. Nothing while
// a hand-back waits.
KeyboardMove keyboard_move(bool any_field_edited, bool hand_back_queued, const KeyboardScene& s);

// Steps 1-3 of the frame: this window's focus, the list and TEXT_FIELD_ACTIVE, and the queuing of
// a take-back or hand-back job on the main queue, which logs through the seams.
void text_field_focus_step(gui::Context& gui, PluginShared& shared, const Seams& seams);

// The window closed: it edits nothing from now on, so when no other window edits a field the
// host has its keys at once, even with no plug-in window left to draw the frame that would say so.
void forget_closed_window_field(PluginShared& shared);

// At the end of the frame: a focused field that was not drawn in it (it published no caret) is
// no longer edited, so its window lets the keyboard go.
void release_undrawn_field_focus(gui::Context& gui);

// --- Keys the host handed over ----------------------------------------------------------------

// The toolkit input for the handed-over keys, in order. `read_clipboard` answers the clipboard's
// text for a Command-V (none: nothing is pasted).
std::vector<gui::InputEvent> host_keys_to_input(
    const std::vector<mac::HostKey>& keys,
    const std::function<std::optional<std::string>()>& read_clipboard);

// Takes the shared record's handed-over keys and queues their input for the window.
void host_keys_step(gui::Context& gui, PluginShared& shared);

// --- The pointer's cursor ---------------------------------------------------------------------

// A clickable widget this large or larger, against the window, does not count as a control.
inline constexpr float kClickableAreaShare = 0.8f;

// 0 arrow, 1 pointing hand, 2 I-beam, from the cursor the toolkit asked for and the widgets of
// this pass under the pointer.
uint8_t choose_cursor_kind(gui::Cursor asked, const std::vector<gui::WidgetEntry>& widgets,
                           gui::Vec2 pointer, gui::Vec2 window_size);

// At the end of the frame, while the pointer is over the window: the kind goes into CURSOR_KIND
// and, when it changed, onto the screen.
void pointer_cursor_step(gui::Context& gui);

}  // namespace quenlo
