/*
 * Moves keyboard focus between the plug-in's window and the host's project window. While a text
 * field is active, a recent click can bring the keyboard to the clicked view; with none active, it
 * can go back to the project window. The same flag gates both directions, so they don't act on the
 * same state. Single key events can also be forwarded without changing the key window.
 */
#include "mac/keyboard_handover.h"

#include <optional>

#include "appkit/application.h"
#include "appkit/window.h"
#include "base/log.h"
#include "mac/host_key_routing.h"
#include "mac/plugin_view.h"
#include "mac/project_window.h"
#include "mac/text_input_view.h"

namespace quenlo {

// Each flag is cleared at the very start of its function, before any early return, so a call that
// does nothing still leaves it false.
std::atomic<bool> TAKE_BACK_QUEUED{false};
std::atomic<bool> HAND_BACK_QUEUED{false};

namespace {

bool data_folder_set(const Env& env) {
  return env.get(DATA_DIR_VAR).has_value();
}

// The search by title serves only key forwarding; handing the keyboard back relies on the first
// lookup alone.
appkit::Window* some_project_window() {
  if (appkit::Window* window = find_project_window()) return window;
  return find_project_window_by_title();
}

// Taken out of LAST_CLICK either way, so one click brings the keyboard back once at most.
bool click_is_recent() {
  std::optional<MonoTime> click = mac::take_last_click();
  if (!click) return false;
  MonoTime now = appkit::app().run_loop().now();
  return now < *click || now - *click < kTakeBackWindow;  // a clock that went back: recent
}

}  // namespace

bool forward_key_to_project_window(const appkit::Event& event) {
  appkit::Window* window = some_project_window();
  if (window == nullptr) return false;
  // Keeps the window alive through send_event, whose handling may close it.
  auto hold = window->shared_from_this();
  window->send_event(event);
  return true;
}

void take_keyboard_for_text_field(const Seams& seams) {
  TAKE_BACK_QUEUED.store(false);
  appkit::View* view = mac::LAST_CLICKED_VIEW.load();
  if (!mac::TEXT_FIELD_ACTIVE.load() || view == nullptr) return;
  // Checked after the field and view, because it uses up the click; a call that stops earlier
  // leaves the click for a later one.
  if (!click_is_recent()) return;
  appkit::Window* window = view->window();
  if (window == nullptr) return;
  auto hold = window->shared_from_this();  // the host may close it as it becomes key
  if (!window->is_key()) window->make_key_window();
  if (window->first_responder() != view) window->make_first_responder(view);
  if (data_folder_set(seams.env))
    log_line(seams.env, "keys: took the keyboard back for the text field being edited");
}

void hand_keyboard_to_project_window(const Seams& seams) {
  HAND_BACK_QUEUED.store(false);
  if (mac::TEXT_FIELD_ACTIVE.load()) return;
  appkit::Application& app = appkit::app();
  appkit::Window* key = app.key_window();
  // Only a key window that holds the plug-in's view gives up the keyboard; other key windows keep
  // it.
  if (key == nullptr || !mac::view_holds_plugin_view(key->content_view().get(), 0)) return;
  if (app.modal_window() != nullptr) return;  // a dialog is up
  appkit::Window* project = find_project_window();
  if (project == nullptr || project == key) return;
  project->make_key_window();
  if (data_folder_set(seams.env))
    log_line(seams.env, "keys: handed back to the project window (no text field is being edited)");
}

}  // namespace quenlo
