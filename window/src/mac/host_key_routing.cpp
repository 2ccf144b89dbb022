#include "mac/host_key_routing.h"

#include <string_view>

#include "appkit/application.h"
#include "appkit/window.h"
#include "base/log.h"
#include "mac/plugin_view.h"
#include "mac/text_input_view.h"

namespace quenlo::mac {

std::atomic<ForwardKeyHook> FORWARD_KEY_HOOK{nullptr};

namespace {

constexpr const char* kLogTextVar = "LYVO_QUENLO_TEST_LOG_TEXT";

bool is_key_event_type(appkit::EventType type) {
  return type == appkit::EventType::KeyDown || type == appkit::EventType::KeyUp;
}

// Where the host's current key event goes: the first responder of its window when that is a
// plug-in view, else the first plug-in view in the window, else the view clicked last.
appkit::View* key_target(appkit::Window& window) {
  if (appkit::View* responder = window.first_responder(); responder && is_plugin_view(*responder))
    return responder;
  if (appkit::View* found = find_plugin_view(window.content_view().get(), 0)) return found;
  return LAST_CLICKED_VIEW.load();
}

bool deliver_current_event(const appkit::Event& event) {
  appkit::Application& app = appkit::app();
  appkit::Window* window = event.window != nullptr ? event.window : app.key_window();
  if (event.window == nullptr && event.window_number != 0)
    if (appkit::Window* numbered = app.window_with_number(event.window_number)) window = numbered;
  if (window == nullptr) return false;
  appkit::View* target = key_target(*window);
  if (target == nullptr) return false;
  auto hold = target->shared_from_this();
  appkit::Event copy = event;
  copy.object = appkit::event_object(event);  // the same event the view may also get from AppKit
  appkit::Message m;
  m.event = &copy;
  // The view counts each key event once, so one that AppKit also delivers is not typed twice.
  appkit::msg_send(*target, event.type == appkit::EventType::KeyDown ? "keyDown:" : "keyUp:", m);
  return true;
}

}  // namespace

bool HostKeyList::push(const HostKey& key) {
  std::lock_guard lock(mutex_);
  if (keys_.size() >= kMaxHostKeys) return false;
  keys_.push_back(key);
  return true;
}

std::vector<HostKey> HostKeyList::take_all() {
  std::lock_guard lock(mutex_);
  std::vector<HostKey> taken;
  taken.swap(keys_);
  return taken;
}

size_t HostKeyList::size() const {
  std::lock_guard lock(mutex_);
  return keys_.size();
}

bool is_plugin_view(const appkit::View& view) {
  return std::string_view(view.class_name()).starts_with(kPluginViewPrefix);
}

appkit::View* find_plugin_view(appkit::View* view, int depth) {
  if (view == nullptr) return nullptr;
  if (is_plugin_view(*view)) return view;
  if (depth > kMaxViewSearchDepth) return nullptr;
  for (const auto& sub : view->subviews())
    if (appkit::View* found = find_plugin_view(sub.get(), depth + 1)) return found;
  return nullptr;
}

bool view_holds_plugin_view(const appkit::View* view, int depth) {
  if (view == nullptr || depth > kMaxViewSearchDepth) return false;
  if (is_plugin_view(*view)) return true;
  size_t asked = 0;
  for (const auto& sub : view->subviews()) {
    if (asked++ == kMaxSubviewsAsked) break;
    if (view_holds_plugin_view(sub.get(), depth + 1)) return true;
  }
  return false;
}

bool route_host_key(HostKeyList& keys, char16_t character, int16_t key_code, int16_t modifiers,
                    bool down, const Env& env) {
  if (!TEXT_FIELD_ACTIVE.load()) return false;
  // A host on another windowing system calls from its own GUI thread, without AppKit events.
  const appkit::Event* current = appkit::on_main_thread() ? appkit::app().current_event() : nullptr;
  if (current != nullptr && is_key_event_type(current->type)) {
    if (deliver_current_event(*current)) {
      if (down && env.get(kLogTextVar) && env.get(DATA_DIR_VAR))
        log_line(env, "keys: a key Cubase handed over went through the text input");
      return true;
    }
  }
  // A full list drops the key; it still counts as taken, so the host does not act on it.
  keys.push(
      HostKey{character, static_cast<uint16_t>(key_code), static_cast<uint16_t>(modifiers), down});
  return true;
}

}  // namespace quenlo::mac
