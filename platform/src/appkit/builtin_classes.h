#pragma once
// The classes and protocols that exist before anyone registers one: NSObject, NSResponder,
// NSView, NSOpenGLView, NSWindow, NSPanel, NSSavePanel, NSOpenPanel, NSMenu, NSMenuItem;
// NSTextInputClient. Private to the stand-in.
#include <memory>
#include <vector>

#include "appkit/objc.h"

namespace quenlo::appkit {

std::vector<std::shared_ptr<Class>> make_builtin_classes();
std::vector<const char*> builtin_protocol_names();
// orderWindow:relativeTo: and the messages that order through it (orderFront:, orderOut:,
// makeKeyAndOrderFront:), so a replaced orderWindow:relativeTo: sees every ordering.
void add_window_ordering_methods(Class& ns_window);

}  // namespace quenlo::appkit
