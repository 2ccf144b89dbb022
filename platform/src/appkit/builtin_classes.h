#pragma once
// The classes and protocols that exist before anyone registers one: NSObject, NSResponder,
// NSView, NSOpenGLView, NSWindow; NSTextInputClient. Private to the stand-in.
#include <memory>
#include <vector>

#include "appkit/objc.h"

namespace quenlo::appkit {

std::vector<std::shared_ptr<Class>> make_builtin_classes();
std::vector<const char*> builtin_protocol_names();

}  // namespace quenlo::appkit
