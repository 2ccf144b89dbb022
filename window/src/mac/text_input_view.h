#pragma once
// The plug-in view's text input client: its key methods route keys to the input method, to the
// GUI as plain keys or to the host, and its text-input methods keep the process-wide text-input
// state and send what the input method does to the window's event handler.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "appkit/objc.h"

namespace quenlo::mac {

// Set while one of the editor's text fields is being edited; read by every plug-in view.
extern std::atomic<bool> TEXT_FIELD_ACTIVE;

using ClassImp =
    std::function<appkit::Reply(const appkit::Class&, appkit::Object&, const appkit::Message&)>;
struct TextInputMethod {
  const char* selector;
  ClassImp imp;
};

// inputContext, keyDown:, keyUp: and the NSTextInputClient methods, in the class's order;
// performKeyEquivalent: last.
const std::vector<TextInputMethod>& text_input_methods();

}  // namespace quenlo::mac
