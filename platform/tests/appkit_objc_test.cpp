/*
 * Checks the Objective-C style runtime below the views: how classes are declared, looked up and
 * disposed of, and how messages find their methods. A class is allocated, given methods, ivars and
 * protocols, registered, used by views and finally disposed of. The class table is shared by the
 * whole process, so the tests pick distinct names and free them afterwards. Views are released
 * before the class they belong to is disposed of.
 */
#include <gtest/gtest.h>

#include "appkit/objc.h"
#include "appkit/view.h"

namespace quenlo::appkit {
namespace {

// Uses EXPECT because ASSERT needs a function returning void; after a failure the caller goes on
// with a null class.
std::shared_ptr<Class> declare(const std::string& name, const char* super = "NSView") {
  auto cls = objc_allocate_class_pair(objc_get_class(super), name);
  EXPECT_NE(cls, nullptr) << name;
  return cls;
}

TEST(ObjcRuntime, BuiltInClassesFormTheAppKitChain) {
  auto gl = objc_get_class("NSOpenGLView");
  ASSERT_NE(gl, nullptr);
  std::vector<std::string> chain;
  // Raw pointers suffice for the walk, since gl owns its superclass and so on up the chain.
  for (const Class* c = gl.get(); c != nullptr; c = c->superclass.get()) chain.push_back(c->name);
  EXPECT_EQ(chain, (std::vector<std::string>{"NSOpenGLView", "NSView", "NSResponder", "NSObject"}));
  EXPECT_NE(objc_get_protocol("NSTextInputClient"), nullptr);
  EXPECT_EQ(objc_get_protocol("NSNoSuchProtocol"), nullptr);
  EXPECT_EQ(objc_get_class("NoSuchClass"), nullptr);
}

TEST(ObjcRuntime, ADeclaredClassIsFoundOnlyOnceRegisteredAndNamesAreUnique) {
  auto cls = declare("TestView_Unique");
  EXPECT_EQ(objc_get_class("TestView_Unique"), nullptr);
  // The name is taken from allocation on, even while lookup cannot find the class yet.
  EXPECT_EQ(objc_allocate_class_pair(objc_get_class("NSView"), "TestView_Unique"), nullptr);
  objc_register_class_pair(cls);
  EXPECT_EQ(objc_get_class("TestView_Unique"), cls);
  EXPECT_EQ(objc_allocate_class_pair(objc_get_class("NSView"), "TestView_Unique"), nullptr);
  EXPECT_EQ(class_names_with_prefix("TestView_Uni"), std::vector<std::string>{"TestView_Unique"});
  objc_dispose_class_pair(cls);
  EXPECT_EQ(objc_get_class("TestView_Unique"), nullptr);
  EXPECT_TRUE(class_names_with_prefix("TestView_Uni").empty());
  // The name is free again.
  auto again = declare("TestView_Unique");
  // This class was not registered, yet it holds its name as well, so it too has to be disposed of.
  objc_dispose_class_pair(again);
}

TEST(ObjcRuntime, MethodsKeepTheirOrderAndOverrideTheSuperclass) {
  auto cls = declare("TestView_Methods");
  // Builds a method that gives a fixed answer; v is copied into the inner lambda, so the method
  // stays valid after answer returns.
  auto answer = [](bool v) { return [v](Object&, const Message&) { return Reply{v, nullptr}; }; };
  EXPECT_TRUE(class_add_method(*cls, "isFlipped", answer(true)));
  EXPECT_TRUE(class_add_method(*cls, "acceptsFirstMouse:", answer(true)));
  // Adding does not replace: the first implementation stays, which is why isFlipped still answers
  // yes below.
  EXPECT_FALSE(class_add_method(*cls, "isFlipped", answer(false)));  // the class has it already
  ASSERT_TRUE(class_add_ivar(*cls, "state"));
  EXPECT_FALSE(class_add_ivar(*cls, "state"));
  EXPECT_TRUE(class_add_protocol(*cls, objc_get_protocol("NSTextInputClient")));
  objc_register_class_pair(cls);
  EXPECT_FALSE(class_add_ivar(*cls, "late"));  // instance layout is fixed at registration

  std::vector<std::string> order;
  for (const auto& m : cls->methods) order.push_back(m.selector);
  EXPECT_EQ(order, (std::vector<std::string>{"isFlipped", "acceptsFirstMouse:"}));
  EXPECT_TRUE(class_conforms_to(*cls, "NSTextInputClient"));
  EXPECT_FALSE(class_conforms_to(*objc_get_class("NSView"), "NSTextInputClient"));

  auto view = make_view(cls, make_rect(0, 0, 10, 10));
  EXPECT_TRUE(msg_send(*view, "isFlipped").yes);
  // Inherited from NSView, not overridden.
  EXPECT_FALSE(msg_send(*view, "acceptsFirstResponder").yes);
  // The lookup starts above cls, so it skips the override and gets NSView's own answer, no.
  EXPECT_FALSE(msg_send_super(*cls, *view, "isFlipped").yes);
  EXPECT_TRUE(is_kind_of(*view, "NSView"));
  EXPECT_FALSE(is_kind_of(*view, "NSOpenGLView"));

  int state = 7;
  EXPECT_TRUE(view->set_ivar("state", &state));
  EXPECT_FALSE(view->set_ivar("undeclared", &state));
  // The ivar holds the address it was given, not a copy of the 7, so state must live as long as
  // the ivar is read.
  EXPECT_EQ(view->ivar("state"), &state);
  view.reset();
  objc_dispose_class_pair(cls);
}

TEST(ObjcRuntime, AnUnansweredMessageAnswersNoAndIsCounted) {
  auto view = make_view(objc_get_class("NSView"), make_rect(0, 0, 1, 1));
  // The counter belongs to the process and may already have counted other tests' messages, so the
  // check is on the difference.
  size_t before = unanswered_messages();
  Reply r = msg_send(*view, "noSuchSelector:");
  EXPECT_FALSE(r.yes);
  EXPECT_EQ(r.object, nullptr);
  EXPECT_EQ(unanswered_messages(), before + 1);
}

TEST(ObjcRuntime, MethodReplacementAnswersTheOldImplementation) {
  auto cls = declare("TestView_Replace");
  class_add_method(*cls, "isOpaque", [](Object&, const Message&) { return Reply{false, nullptr}; });
  objc_register_class_pair(cls);
  auto view = make_view(cls, make_rect(0, 0, 1, 1));
  Method* m = class_get_instance_method(*cls, "isOpaque");
  ASSERT_NE(m, nullptr);
  Imp old = method_set_implementation(*m, [](Object&, const Message&) {
    return Reply{true, nullptr};
  });
  // The view was made before the replacement and still gets the new answer, because the method is
  // looked up when the message is sent.
  EXPECT_TRUE(msg_send(*view, "isOpaque").yes);
  // The returned implementation can still be called directly, which lets a replacement wrap it.
  EXPECT_FALSE(old(*view, {}).yes);
  // Lookup walks to the superclass for selectors the class lacks.
  EXPECT_EQ(class_get_instance_method(*cls, "hitTest:"),
            class_get_instance_method(*objc_get_class("NSView"), "hitTest:"));
  view.reset();
  objc_dispose_class_pair(cls);
}

TEST(ObjcRuntime, DeallocRunsWhenTheLastHolderLetsGo) {
  auto cls = declare("TestView_Dealloc");
  int deallocs = 0;
  // Captures the class as a raw pointer: a shared_ptr held by the class's own method would form a
  // cycle and keep the class alive.
  class_add_method(*cls, "dealloc", [&deallocs, raw = cls.get()](Object& self, const Message& m) {
    ++deallocs;
    // Super lookup starts from the class that defines this method, not from the object's class, so
    // a further subclass would not send it back here.
    return msg_send_super(*raw, self, "dealloc", m);
  });
  objc_register_class_pair(cls);
  auto parent = make_view(objc_get_class("NSView"), make_rect(0, 0, 10, 10));
  auto child = make_view(cls, make_rect(0, 0, 5, 5));
  parent->add_subview(child);
  child.reset();
  EXPECT_EQ(deallocs, 0);  // the superview holds it
  // Releasing the parent frees its list of subviews, and with it the last hold on the child.
  parent.reset();
  EXPECT_EQ(deallocs, 1);
  objc_dispose_class_pair(cls);
}

}  // namespace
}  // namespace quenlo::appkit
