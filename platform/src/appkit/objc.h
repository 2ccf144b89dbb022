#pragma once
// The part of the Objective-C run time that the plug-in uses, as a plain C++ model: classes
// registered by name with a superclass, an ordered method table, protocols and instance
// variables; objects that point at their class; messages looked up through the class chain; and
// method replacement. Messages carry one small argument record and answer one small result
// record instead of C varargs, which is all the AppKit stand-in needs.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appkit/geometry.h"

namespace quenlo::appkit {

struct Event;
class Object;

// NSRange: a location and a length in UTF-16 units; NSNotFound is the largest signed value.
struct Range {
  uint64_t location = 0;
  uint64_t length = 0;
  bool operator==(const Range&) const = default;
};
inline constexpr uint64_t kNSNotFound = 0x7FFFFFFFFFFFFFFF;

// The arguments of one message; each selector reads the fields it documents.
struct Message {
  const Event* event = nullptr;  // the event of an event method (mouseDown:, keyDown:, ...)
  Point point{};                 // hitTest: and convertPoint:
  Object* object = nullptr;      // an object argument (a window, a notification's object)
  std::string text;              // a notification's name, a text argument, a selector's name
  int64_t number = 0;            // an integer argument (an ordering mode, a modal response)
  int64_t second_number = 0;     // a second one (the window number of orderWindow:relativeTo:)
  // A block argument (a completion handler); copying the function is copying the block.
  std::function<void(int64_t)> handler;
  bool text_is_nil = false;  // a nil string argument
  Range range{};             // the first range argument (selectedRange:, replacementRange:)
  Range range2{};            // the second (replacementRange: after selectedRange:)
};

// What a message answers: BOOL methods set `yes`, object methods set `object` (nil = nullptr),
// NSInteger methods set `number`, range methods `range`, rectangle methods `rect`. Foundation
// values travel by value: an NSString in `text`, an NSURL in `text` as its file-URL string (see
// file_url_from_path), an NSArray of either in `texts`; nil is an empty optional.
struct Reply {
  Reply() = default;
  Reply(bool yes_answer, Object* object_answer) : yes(yes_answer), object(object_answer) {}
  bool yes = false;
  Object* object = nullptr;
  int64_t number = 0;
  std::optional<std::string> text;
  std::optional<std::vector<std::string>> texts;
  Range range{};
  Rect rect{};
};

using Imp = std::function<Reply(Object& self, const Message& message)>;

struct Method {
  std::string selector;
  Imp imp;
  std::string types;  // the type encoding it was added with ("v@:@"); may be empty
};

struct Protocol {
  std::string name;
};

struct Class {
  std::string name;
  std::shared_ptr<Class> superclass;
  std::vector<Method> methods;  // in the order they were added
  std::vector<const Protocol*> protocols;
  std::vector<std::string> ivars;
  bool registered = false;
};

class Object : public std::enable_shared_from_this<Object> {
 public:
  explicit Object(std::shared_ptr<Class> isa) : isa_(std::move(isa)) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const std::shared_ptr<Class>& isa() const { return isa_; }
  const std::string& class_name() const { return isa_->name; }
  // Instance variables are declared on the class; a value is nullptr until set.
  bool set_ivar(std::string_view name, void* value);
  void* ivar(std::string_view name) const;

 private:
  std::shared_ptr<Class> isa_;
  std::map<std::string, void*, std::less<>> ivars_;
};

// --- Class registry (process-wide) ---------------------------------------------------------
// The built-in classes (NSObject, NSResponder, NSView, NSOpenGLView, NSWindow, NSPanel,
// NSSavePanel, NSOpenPanel, NSMenu, NSMenuItem) and the protocol NSTextInputClient exist from the
// start.
std::shared_ptr<Class> objc_get_class(std::string_view name);
// A new class being declared; nullptr when a class of that name exists or is being declared.
std::shared_ptr<Class> objc_allocate_class_pair(const std::shared_ptr<Class>& superclass,
                                                std::string name);
// false when the class itself already has the selector (a subclass may override).
bool class_add_method(Class& cls, std::string selector, Imp imp, std::string types = {});
// Only before the class is registered; false when the name is taken.
bool class_add_ivar(Class& cls, std::string name);
bool class_add_protocol(Class& cls, const Protocol* protocol);
const Protocol* objc_get_protocol(std::string_view name);
void objc_register_class_pair(const std::shared_ptr<Class>& cls);
// Removes the class from the registry; objects still holding it keep it alive until they go.
void objc_dispose_class_pair(const std::shared_ptr<Class>& cls);
// Looks through the class and its superclasses; nullptr when none answers the selector.
Method* class_get_instance_method(const Class& cls, std::string_view selector);
Imp method_get_implementation(const Method& method);
// Replaces the implementation; answers the one it replaced.
Imp method_set_implementation(Method& method, Imp imp);
bool class_conforms_to(const Class& cls, std::string_view protocol);
bool is_kind_of(const Object& object, std::string_view class_name);
// Registered classes whose names begin with the prefix, in name order.
std::vector<std::string> class_names_with_prefix(std::string_view prefix);

// Sends a message; an object whose class chain has no such method answers an empty Reply
// (NO / nil) and the call is counted in unanswered_messages().
Reply msg_send(Object& self, std::string_view selector, const Message& message = {});
// Sends to the implementation above `from` (the class whose method is calling super).
Reply msg_send_super(const Class& from, Object& self, std::string_view selector,
                     const Message& message = {});
size_t unanswered_messages();

}  // namespace quenlo::appkit
