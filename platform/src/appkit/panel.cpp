/*
 * Runs save and open panels and reports what was chosen. The run and begin methods all end in
 * present(), which shows the panel modally, asks Application::panel_user for a choice and stores
 * the outcome in the panel. The getters read that stored state afterwards, so they describe the
 * last finished run. Paths are kept as plain text and become file URLs only in the replies.
 */
#include "appkit/panel.h"

#include <filesystem>

#include "appkit/application.h"
#include "appkit/foundation.h"

namespace quenlo::appkit {
namespace {

// The cast is unchecked: these methods may be installed only on classes whose objects are
// FilePanels.
FilePanel& panel_of(Object& self) {
  return static_cast<FilePanel&>(self);
}

std::shared_ptr<FilePanel> make_panel(const char* class_name, const char* title) {
  return std::make_shared<FilePanel>(objc_get_class(class_name), app().new_window_number(),
                                     make_rect(0, 0, 800, 500), title);
}

// Shows the panel modally and lets the person decide; answers the modal response.
int64_t present(FilePanel& panel) {
  // Holds the panel for the whole run, since closing it may drop another owner. The panel must
  // already be owned by a shared_ptr, or shared_from_this() throws.
  auto keep = std::static_pointer_cast<FilePanel>(panel.shared_from_this());
  app().add_window(keep);
  app().begin_modal(keep);
  ++panel.times_shown;
  // With no panel_user set, the default choice has `ok` false and the run ends as a cancel.
  PanelChoice choice = app().panel_user ? app().panel_user(panel) : PanelChoice{};
  app().end_modal(panel);
  app().close_window(panel);
  // Cleared before the decision is examined, so a cancel leaves nothing from an earlier run. OK
  // without paths counts as a cancel.
  panel.chosen.clear();
  if (!choice.ok || choice.paths.empty()) return kModalResponseCancel;
  // A save panel has a single result, so further paths are dropped.
  panel.chosen = panel.is_open_panel() ? choice.paths : std::vector{choice.paths.front()};
  std::filesystem::path first(panel.chosen.front());
  // Choosing "/a/b.txt" in a save panel sets the name field to "b.txt" and the directory to "/a";
  // an open panel updates only the directory.
  if (!panel.is_open_panel()) panel.name_field = first.filename().string();
  panel.directory = first.parent_path().string();
  return kModalResponseOK;
}

Reply run_modal(Object& self, const Message&) {
  expect_main_thread("NSSavePanel runModal");
  Reply r;
  r.number = present(panel_of(self));
  return r;
}

// The sheet and the free-standing panel both answer later, on the main queue.
Reply begin(Object& self, const Message& m) {
  auto keep = std::static_pointer_cast<FilePanel>(self.shared_from_this());
  // The task owns the panel and a copy of the handler, so both outlast the caller. The handler
  // runs after present() has stored the choice and can read it through URL or filename.
  app().run_loop().async([keep, handler = m.handler] {
    int64_t response = present(*keep);
    if (handler) handler(response);
  });
  return {};
}

std::optional<std::string> first_chosen(FilePanel& panel) {
  if (panel.chosen.empty()) return std::nullopt;
  return panel.chosen.front();
}

Reply text_reply(std::optional<std::string> text) {
  Reply r;
  r.text = std::move(text);
  return r;
}

Reply url_reply(const std::optional<std::string>& path) {
  return text_reply(path ? std::optional(file_url_from_path(*path)) : std::nullopt);
}

}  // namespace

bool FilePanel::is_open_panel() const {
  return is_kind_of(*this, "NSOpenPanel");
}

std::shared_ptr<FilePanel> make_save_panel() {
  return make_panel("NSSavePanel", "Save");
}

std::shared_ptr<FilePanel> make_open_panel() {
  return make_panel("NSOpenPanel", "Open");
}

void add_save_panel_methods(Class& cls) {
  // The three run selectors share one function, which reads no arguments: file types and directory
  // come from the panel's fields.
  class_add_method(cls, "runModal", run_modal, "q@:");
  class_add_method(cls, "runModalForTypes:", run_modal, "q@:@");
  class_add_method(cls, "runModalForDirectory:file:types:", run_modal, "q@:@@@");
  class_add_method(cls, "beginSheetModalForWindow:completionHandler:", begin, "v@:@@?");
  class_add_method(cls, "beginWithCompletionHandler:", begin, "v@:@?");
  class_add_method(
      cls, "URL",
      [](Object& self, const Message&) { return url_reply(first_chosen(panel_of(self))); }, "@@:");
  class_add_method(
      cls, "filename",
      [](Object& self, const Message&) { return text_reply(first_chosen(panel_of(self))); }, "@@:");
  class_add_method(
      cls, "nameFieldStringValue",
      [](Object& self, const Message&) { return text_reply(panel_of(self).name_field); }, "@@:");
  class_add_method(
      cls, "allowedFileTypes",
      [](Object& self, const Message&) {
        Reply r;
        // An empty list is answered as nil, meaning any file, not as an empty array.
        if (!panel_of(self).allowed_file_types.empty()) r.texts = panel_of(self).allowed_file_types;
        return r;
      },
      "@@:");
  class_add_method(
      cls, "directoryURL",
      [](Object& self, const Message&) { return url_reply(panel_of(self).directory); }, "@@:");
}

void add_open_panel_methods(Class& cls) {
  // The open panel class gets its own URL entry, so replacing the method there leaves the save
  // panel's alone.
  class_add_method(
      cls, "URL",
      [](Object& self, const Message&) { return url_reply(first_chosen(panel_of(self))); }, "@@:");
  class_add_method(
      cls, "URLs",
      [](Object& self, const Message&) {
        Reply r;
        // Makes the array exist even when nothing was chosen, so a cancel answers an empty array
        // and not nil.
        r.texts.emplace();
        for (const auto& path : panel_of(self).chosen) r.texts->push_back(file_url_from_path(path));
        return r;
      },
      "@@:");
  class_add_method(
      cls, "filenames",
      [](Object& self, const Message&) {
        Reply r;
        r.texts = panel_of(self).chosen;
        return r;
      },
      "@@:");
}

}  // namespace quenlo::appkit
