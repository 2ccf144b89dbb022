/*
 * Models classes, method tables and message sending. A class is allocated into the registry's
 * `declaring` map, given its instance variables, then moved to `classes` by registration, where
 * lookup by name can find it. Messages search the method tables from the object's class upwards
 * and run the first match; a miss yields an empty reply and a count. The registry's mutex guards
 * the two maps and the protocols, not the method, protocol and variable lists inside a class.
 */
#include "appkit/objc.h"

#include <algorithm>
#include <mutex>

#include "appkit/runtime.h"

namespace quenlo::appkit {
namespace {

Registry& registry() {
  return runtime().registry;
}

// Looks at this class alone, which is what lets class_add_method() accept an override of an
// inherited selector.
const Method* own_method(const Class& cls, std::string_view selector) {
  for (const auto& m : cls.methods)
    if (m.selector == selector) return &m;
  return nullptr;
}

}  // namespace

bool Object::set_ivar(std::string_view name, void* value) {
  // The name must be declared on the class or one of its ancestors; otherwise nothing is stored
  // and the answer is false.
  for (const Class* c = isa_.get(); c != nullptr; c = c->superclass.get()) {
    if (std::find(c->ivars.begin(), c->ivars.end(), name) != c->ivars.end()) {
      ivars_[std::string(name)] = value;
      return true;
    }
  }
  return false;
}

void* Object::ivar(std::string_view name) const {
  // An undeclared name and a declared one not yet set both give nullptr.
  auto it = ivars_.find(name);
  return it == ivars_.end() ? nullptr : it->second;
}

std::shared_ptr<Class> objc_get_class(std::string_view name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.classes.find(name);
  return it == r.classes.end() ? nullptr : it->second;
}

std::shared_ptr<Class> objc_allocate_class_pair(const std::shared_ptr<Class>& superclass,
                                                std::string name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // A name is taken from allocation on, not from registration, so two classes under declaration
  // cannot share one.
  if (name.empty() || r.classes.contains(name) || r.declaring.contains(name)) return nullptr;
  auto cls = std::make_shared<Class>();
  cls->name = name;
  cls->superclass = superclass;
  r.declaring.emplace(std::move(name), cls);
  return cls;
}

bool class_add_method(Class& cls, std::string selector, Imp imp, std::string types) {
  // An existing method is left untouched; changing it is the work of method_set_implementation().
  // An empty function is refused too, since calling it would throw.
  if (own_method(cls, selector) != nullptr || !imp) return false;
  cls.methods.push_back(Method{std::move(selector), std::move(imp), std::move(types)});
  return true;
}

bool class_add_ivar(Class& cls, std::string name) {
  // Inherited names are not checked, only those of this class.
  if (cls.registered || std::find(cls.ivars.begin(), cls.ivars.end(), name) != cls.ivars.end())
    return false;
  cls.ivars.push_back(std::move(name));
  return true;
}

bool class_add_protocol(Class& cls, const Protocol* protocol) {
  // Duplicates are found by pointer, whereas class_conforms_to() compares names.
  if (protocol == nullptr ||
      std::find(cls.protocols.begin(), cls.protocols.end(), protocol) != cls.protocols.end())
    return false;
  cls.protocols.push_back(protocol);
  return true;
}

const Protocol* objc_get_protocol(std::string_view name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.protocols.find(name);
  return it == r.protocols.end() ? nullptr : &it->second;
}

void objc_register_class_pair(const std::shared_ptr<Class>& cls) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.declaring.find(cls->name);
  // Does nothing unless this very class is the one being declared under its name, so a second
  // registration has no effect.
  if (it == r.declaring.end() || it->second != cls) return;
  r.declaring.erase(it);
  cls->registered = true;
  r.classes.emplace(cls->name, cls);
}

void objc_dispose_class_pair(const std::shared_ptr<Class>& cls) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // The class may be in either map, registered or still being declared. Comparing the pointer
  // spares another class that now has the same name.
  for (auto* map : {&r.classes, &r.declaring}) {
    auto it = map->find(cls->name);
    if (it != map->end() && it->second == cls) map->erase(it);
  }
  cls->registered = false;
}

Method* class_get_instance_method(const Class& cls, std::string_view selector) {
  // The nearest class wins, so a subclass's method hides its ancestor's. The result points into
  // that class's vector, and adding a method to the class may invalidate it.
  for (const Class* c = &cls; c != nullptr; c = c->superclass.get())
    if (const Method* m = own_method(*c, selector)) return const_cast<Method*>(m);
  return nullptr;
}

Imp method_get_implementation(const Method& method) {
  return method.imp;
}

Imp method_set_implementation(Method& method, Imp imp) {
  // After the swap the parameter holds the old implementation, which the caller can keep to call
  // from the new one. Subclasses that inherit the method see the change at their next message, as
  // lookup is repeated for each send.
  std::swap(method.imp, imp);
  return imp;
}

bool class_conforms_to(const Class& cls, std::string_view protocol) {
  for (const Class* c = &cls; c != nullptr; c = c->superclass.get())
    for (const Protocol* p : c->protocols)
      if (p->name == protocol) return true;
  return false;
}

bool is_kind_of(const Object& object, std::string_view class_name) {
  for (const Class* c = object.isa().get(); c != nullptr; c = c->superclass.get())
    if (c->name == class_name) return true;
  return false;
}

std::vector<std::string> class_names_with_prefix(std::string_view prefix) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> names;
  for (const auto& [name, cls] : r.classes)
    if (name.starts_with(prefix)) names.push_back(name);
  return names;
}

namespace {

Reply send_from(const Class* cls, Object& self, std::string_view selector, const Message& message) {
  // The class is null when super is called from a root class; that counts as unanswered like a
  // failed lookup.
  if (cls != nullptr) {
    if (Method* m = class_get_instance_method(*cls, selector)) {
      Imp imp = m->imp;  // a method may replace itself while it runs
      return imp(self, message);
    }
  }
  runtime().unanswered.fetch_add(1);
  return {};
}

}  // namespace

Reply msg_send(Object& self, std::string_view selector, const Message& message) {
  return send_from(self.isa().get(), self, selector, message);
}

Reply msg_send_super(const Class& from, Object& self, std::string_view selector,
                     const Message& message) {
  // The search starts above `from`, not above the object's own class. With C derived from B and B
  // from A, a method of B must reach A even when the object is a C; starting from the object's
  // class would find B again and recurse.
  return send_from(from.superclass.get(), self, selector, message);
}

size_t unanswered_messages() {
  return runtime().unanswered.load();
}

}  // namespace quenlo::appkit
