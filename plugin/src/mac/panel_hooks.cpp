/*
 * Swaps the panel methods for closures that ask the prepared answers first and otherwise call the
 * implementation saved at installation. The closures that run a panel take the pending answer; the
 * accessors then read the current one, so a host that runs a panel and asks for its URL gets the
 * prepared path. Saved implementations sit in one map under a mutex, keyed by class and selector.
 * The image is pinned before the first swap, because the classes keep pointing at these closures
 * until the process ends.
 */
#include "mac/panel_hooks.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "appkit/application.h"
#include "appkit/panel.h"
#include "base/log.h"
#include "framework/text16.h"
#include "mac/appkit_text.h"
#include "mac/panel_answers.h"

namespace quenlo {

std::atomic<bool> PANEL_HOOKS_INSTALLED{false};

namespace {

using appkit::Message;
using appkit::Object;
using appkit::Reply;

struct PreviousMethods {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, appkit::Imp> map;
};

// Never destroyed: the replacements may run while the process ends.
PreviousMethods& previous_methods() {
  static auto* methods = new PreviousMethods();
  return *methods;
}

Reply call_previous(Object& panel, const std::string& selector, const Message& m, Reply fallback) {
  // The lock is released once the saved method has been copied out, so a panel method that calls
  // another replaced one doesn't block on the mutex.
  if (auto previous = previous_panel_method(panel, selector)) return (*previous)(panel, m);
  return fallback;
}

Reply modal_response(int64_t response) {
  Reply r;
  r.number = response;
  return r;
}

appkit::Imp run_replacement(std::string selector) {
  return [selector](Object& panel, const Message& m) {
    if (take_panel_answer(panel)) return modal_response(appkit::kModalResponseOK);
    return call_previous(panel, selector, m, modal_response(appkit::kModalResponseCancel));
  };
}

// The completion handler runs in a later turn of the main queue with OK; the sheet never shows.
appkit::Imp begin_replacement(std::string selector) {
  return [selector](Object& panel, const Message& m) {
    if (take_panel_answer(panel) && m.handler) {
      appkit::app().run_loop().async([handler = m.handler] { handler(appkit::kModalResponseOK); });
      return Reply{};
    }
    return call_previous(panel, selector, m, Reply{});
  };
}

// The path's last component ("" when it has none) and the path without it; a trailing
// separator does not count as a component.
std::filesystem::path trimmed(const std::string& path) {
  // "/m/x/../Song/" normalises to "/m/Song/", whose file name is empty; its parent path is then
  // "/m/Song", with "Song" as the last component.
  auto p = std::filesystem::path(path).lexically_normal();
  return p.has_filename() ? p : p.parent_path();
}
std::string last_component(const std::string& path) {
  return trimmed(path).filename().string();
}
std::optional<std::string> without_last_component(const std::string& path) {
  auto p = trimmed(path);
  // "/m/a.cpr" gives "/m"; "/" and a bare "a.cpr" have no folder to report.
  if (!p.has_filename() || p.parent_path().empty()) return std::nullopt;
  return p.parent_path().string();
}

Reply text_reply(std::optional<std::string> text) {
  Reply r;
  r.text = std::move(text);
  return r;
}

Reply texts_reply(std::optional<std::string> text) {
  Reply r;
  r.texts = text ? std::vector{*text} : std::vector<std::string>{};
  return r;
}

using AnswerValue = Reply (*)(const std::string& path);

// An accessor that reports the current answer while there is one.
appkit::Imp accessor_replacement(std::string selector, AnswerValue value) {
  return [selector, value](Object& panel, const Message& m) {
    if (auto path = current_panel_answer(panel)) return value(*path);
    return call_previous(panel, selector, m, Reply{});
  };
}

Reply url_value(const std::string& path) {
  return text_reply(file_url_for_path(path));
}
Reply filename_value(const std::string& path) {
  return text_reply(nsstring_from_text(path).value_or(""));
}
Reply urls_value(const std::string& path) {
  return texts_reply(file_url_for_path(path));
}
Reply filenames_value(const std::string& path) {
  return texts_reply(nsstring_from_text(path).value_or(""));
}
Reply name_field_value(const std::string& path) {
  return text_reply(nsstring_from_text(last_component(path)).value_or(""));
}
Reply directory_url_value(const std::string& path) {
  auto folder = without_last_component(path);
  return text_reply(folder ? std::optional(file_url_for_path(*folder)) : std::nullopt);
}

// The last argument is the Objective-C type encoding: "v@:@@?" returns nothing and takes self, the
// selector, an object and a block. It counts only where install_method_hook adds the method to the
// class; a method replaced in place keeps its own.
void install_on(const std::string& cls) {
  install_method_hook(cls, "runModal", run_replacement("runModal"), "q@:");
  install_method_hook(cls, "runModalForTypes:", run_replacement("runModalForTypes:"), "q@:@");
  install_method_hook(cls, "runModalForDirectory:file:types:",
                      run_replacement("runModalForDirectory:file:types:"), "q@:@@@");
  install_method_hook(cls, "beginSheetModalForWindow:completionHandler:",
                      begin_replacement("beginSheetModalForWindow:completionHandler:"), "v@:@@?");
  install_method_hook(cls, "beginWithCompletionHandler:",
                      begin_replacement("beginWithCompletionHandler:"), "v@:@?");
  install_method_hook(cls, "URL", accessor_replacement("URL", url_value), "@@:");
  install_method_hook(cls, "filename", accessor_replacement("filename", filename_value), "@@:");
}

}  // namespace

void read_panel_test_variables(const Seams& seams) {
  const Env& env = seams.env;
  if (!env.get(DATA_DIR_VAR)) return;
  if (auto open = env.get(TEST_OPEN_VAR); open && fw::is_valid_utf8(*open))
    set_pending_open_answer(seams, *open);
  if (auto save = env.get(TEST_SAVE_VAR); save && fw::is_valid_utf8(*save))
    set_pending_save_answer(seams, *save);
}

bool pin_own_image() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&pin_own_image), &info) == 0 ||
      info.dli_fname == nullptr)
    return false;
  // The handle isn't kept: with RTLD_NODELETE the image stays loaded even if the host closes the
  // plug-in.
  return ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NODELETE) != nullptr;
}

void install_method_hook(const std::string& class_name, const std::string& selector,
                         appkit::Imp replacement, const std::string& types) {
  auto cls = appkit::objc_get_class(class_name);
  if (!cls) return;
  appkit::Method* method = appkit::class_get_instance_method(*cls, selector);
  if (method == nullptr) return;
  // Read before the swap; afterwards the method could already hold the replacement, which would
  // then call itself without end.
  appkit::Imp previous = appkit::method_get_implementation(*method);
  // Adding fails when the class has the method itself. For an inherited one it must be tried
  // first: setting the implementation in place would change the superclass's method, and with it
  // every save panel.
  if (!appkit::class_add_method(*cls, selector, replacement, types))
    appkit::method_set_implementation(*method, std::move(replacement));
  PreviousMethods& methods = previous_methods();
  std::lock_guard lock(methods.mutex);
  methods.map[{class_name, selector}] = std::move(previous);
}

std::optional<appkit::Imp> previous_panel_method(appkit::Object& panel,
                                                 const std::string& selector) {
  PreviousMethods& methods = previous_methods();
  std::lock_guard lock(methods.mutex);
  // Some selectors, such as "directoryURL", are replaced on NSSavePanel only. An open panel
  // inherits those replacements, has no entry of its own for them and falls through to
  // NSSavePanel's.
  if (is_open_panel(panel))
    if (auto it = methods.map.find({"NSOpenPanel", selector}); it != methods.map.end())
      return it->second;
  if (auto it = methods.map.find({"NSSavePanel", selector}); it != methods.map.end())
    return it->second;
  return std::nullopt;
}

void install_panel_hooks(const Seams& seams) {
  // NSOpenPanel goes first because it inherits from NSSavePanel. The other way round, a method it
  // only inherits would be looked up as NSSavePanel's replacement and saved as NSOpenPanel's
  // previous one; with no answer ready, that replacement would find itself in the map and call
  // itself forever.
  install_on("NSOpenPanel");
  install_on("NSSavePanel");
  install_method_hook("NSOpenPanel", "URLs", accessor_replacement("URLs", urls_value), "@@:");
  install_method_hook("NSOpenPanel", "filenames",
                      accessor_replacement("filenames", filenames_value), "@@:");
  install_method_hook("NSSavePanel", "nameFieldStringValue",
                      accessor_replacement("nameFieldStringValue", name_field_value), "@@:");
  install_method_hook("NSSavePanel", "directoryURL",
                      accessor_replacement("directoryURL", directory_url_value), "@@:");
  PANEL_HOOKS_INSTALLED.store(true);
  read_panel_test_variables(seams);
}

void hook_file_panels(const Seams& seams) {
  if (!pin_own_image()) {
    log_line(seams.env,
             "panels: the plug-in couldn't keep its code loaded, so Cubase's file panels stay "
             "as they are");
    // Nothing has been replaced yet. Under install_panel_hooks_once the flag is spent all the
    // same, so pinning isn't tried again.
    return;
  }
  install_panel_hooks(seams);
}

void install_panel_hooks_once(const Seams& seams) {
  // The flag does more than save work: a second installation would save the replacements as the
  // previous methods, and a panel without an answer would recurse forever.
  static std::once_flag* once = new std::once_flag();
  std::call_once(*once, [&seams] { hook_file_panels(seams); });
}

}  // namespace quenlo
