/*
 * Builds the simulated host's menus, window and event hooks, and turns what arrives through them
 * into changes to the transport, the tracks and the log. A menu choice travels from choose through
 * the item's receiver to perform, which picks the command by its action name. A key passes monitor
 * first and reaches key_command through the project view, where it can run some of the same
 * commands. The map from menu items to paths links these parts: lookup, greying and the log's menu
 * entries all go through it.
 */
#include "daw_sim/daw.h"

#include <fmt/format.h>

#include "appkit/foundation.h"
#include "daw_sim/daw_classes.h"

namespace quenlo::daw_sim {
namespace {

using appkit::app;

// The parent paths spelled out in build_menus must use this same separator, since lookups and
// faults compare whole paths.
constexpr const char* kSeparator = " \u203A ";

std::string join(const std::string& parent, const std::string& title) {
  return parent.empty() ? title : parent + kSeparator + title;
}

// Keypad names need the numeric-pad flag as well as the code: code 0x53 with the flag is "keypad
// 1", without it "key 0x53".
std::string key_name(const appkit::Event& e) {
  if ((e.modifier_flags & appkit::kNumericPadFlag) != 0) {
    switch (e.key_code) {
      case kKeypad0:
        return "keypad 0";
      case kKeypad1:
        return "keypad 1";
      case kKeypadEnter:
        return "keypad Enter";
      default:
        break;
    }
  }
  if (e.key_code == kReturnKey) return "Return";
  if (e.key_code == kEscapeKey) return "Escape";
  return fmt::format("key 0x{:02X}", e.key_code);
}

}  // namespace

Daw::Daw(Config config) : config_(std::move(config)) {
  // The reset empties the desktop, so it has to come before the hooks, menus and window are set
  // up.
  app().reset();
  started_ = app().run_loop().now();
  const DawClasses& classes = DawClasses::get();
  commands_ = std::make_shared<appkit::Object>(classes.commands);
  // The name must match kDawIvar in the class code, which casts the stored pointer straight back
  // to Daw*. It is a raw pointer, like the captures of this below, so the object must stay at one
  // address.
  commands_->set_ivar("daw", this);
  menu_delegate_ = std::make_shared<appkit::Object>(classes.menu_delegate);
  menu_delegate_->set_ivar("daw", this);
  // The same object is the explicit target of most menus and the application's delegate, so
  // commands without a target also end in perform.
  app().delegate = commands_;
  app().panel_user = [this](appkit::FilePanel& panel) { return answer_panel(panel); };
  app().add_local_monitor([this](const appkit::Event& e) { return monitor(e); });
  appkit::set_drop_receiver([this](const appkit::DraggingSession& s) { take_drop(s); });
  build_menus();

  std::string title = config_.window_title;
  // Only the last extension goes: "Song.cpr" gives "Cubase Pro Project - Song", and "Mix.v2.cpr"
  // would end in "Mix.v2".
  if (title.empty()) title = "Cubase Pro Project - " + config_.project_path.stem().string();
  project_window_ = app().make_window(appkit::make_rect(0, 0, 1400, 900), title);
  project_window_->represented_filename = config_.project_path.string();
  project_window_->represented_url = appkit::file_url_from_path(config_.project_path.string());
  auto view = appkit::make_view(classes.project_view, appkit::make_rect(0, 0, 1, 1));
  view->set_ivar("daw", this);
  project_window_->set_content_view(view);
  // As first responder the view gets the window's key presses, which is how they reach
  // key_command.
  project_window_->make_first_responder(view.get());
  project_window_->make_key_window();
  // take_drop indexes the list with selected_track_, which starts at 0, so a track has to exist
  // before the first drop.
  tracks_.push_back(Track{"Audio 1", {}});

  audio_timer_ = app().run_loop().add_timer(started_, config_.block_period, true,
                                            [this](appkit::Timer&) { process_block(); });
}

Daw::~Daw() {
  // The receiver captures this, so it must be cleared before the object goes; a later drop would
  // otherwise call into a destroyed object.
  appkit::set_drop_receiver(nullptr);
  app().reset();
}

// Files dropped onto the project go onto the selected track at the cursor, as an import does.
void Daw::take_drop(const appkit::DraggingSession& session) {
  for (const appkit::DraggingItem& item : session.items) {
    std::optional<std::string> path = appkit::path_from_file_url(item.url);
    if (!path) {
      note("drop: not a file " + item.url);
      continue;
    }
    // The cursor doesn't move between items: three files dropped with the cursor at beat 8 become
    // three clips that all start at beat 8.
    Track& track = tracks_[selected_track_];
    track.clips.emplace_back(config_.transport.position_beats, *path);
    note("drop: " + *path + " (" + item.icon + ") on " + track.name);
  }
}

std::chrono::nanoseconds Daw::elapsed() const {
  return app().run_loop().now() - started_;
}

void Daw::note(std::string what) {
  log_.push_back(LogEntry{elapsed(), std::move(what)});
}

std::vector<std::string> Daw::events(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& e : log_)
    if (e.what.starts_with(prefix)) out.push_back(e.what);
  return out;
}

// --- Menus ---------------------------------------------------------------------------------

appkit::Menu& Daw::add_menu(appkit::Menu& bar, const std::string& title) {
  auto menu = appkit::make_menu(title);
  auto& item = bar.add_item(appkit::make_submenu_item(title, menu));
  // The reference stays valid after the local pointer goes, because the item in the bar holds the
  // submenu.
  return *item.submenu;
}

void Daw::add_command(appkit::Menu& menu, const std::string& parent, const std::string& title,
                      const std::string& action, bool explicit_target) {
  std::string path = join(parent, title);
  // A missing command gets no map entry either, so item returns nullptr for its path and choose
  // returns false.
  if (config_.faults.missing.contains(path)) return;
  auto item = appkit::make_menu_item(title, action, explicit_target ? commands_ : nullptr);
  // The address is the map key and has to be read before the move below empties the pointer.
  paths_[item.get()] = path;
  menu.add_item(std::move(item));
}

// Each action named here also needs an entry in kActions, because the command handler gets one
// method per entry there.
void Daw::build_menus() {
  auto bar = appkit::make_menu(std::string());
  app().main_menu = bar;

  auto& cubase = add_menu(*bar, "Cubase");
  add_command(cubase, "Cubase", "About Cubase", "orderFrontStandardAboutPanel:", true);
  add_command(cubase, "Cubase", "Quit Cubase", "terminate:", true);

  auto& file = add_menu(*bar, "File");
  add_command(file, "File", "New Project", "newProject:", true);
  // The ellipsis is the single character U+2026 and part of the path, so a lookup with three dots
  // finds nothing.
  add_command(file, "File", "Open\u2026", "openProject:", true);
  add_command(file, "File", "Save", "saveProject:", true);
  file.add_item(appkit::separator_item());
  auto& import = add_menu(file, "Import");
  add_command(import, "File \u203A Import", "Audio File\u2026", "importAudioFile:", true);
  add_command(import, "File \u203A Import", "MIDI File\u2026", "importMIDIFile:", true);
  auto& exports = add_menu(file, "Export");
  add_command(exports, "File \u203A Export", "MIDI File\u2026", "exportMIDIFile:", true);
  add_command(exports, "File \u203A Export", "Audio Mixdown\u2026", "exportAudioMixdown:", true);
  add_command(exports, "File \u203A Export", "DAWproject\u2026", "exportDAWproject:", true);

  auto& edit = add_menu(*bar, "Edit");
  add_command(edit, "Edit", "Undo", "undo:", true);

  auto& project = add_menu(*bar, "Project");
  auto& add_track = add_menu(project, "Add Track");
  add_command(add_track, "Project \u203A Add Track", "Audio", "addAudioTrack:", true);
  add_command(add_track, "Project \u203A Add Track", "Instrument", "addInstrumentTrack:", true);
  add_command(add_track, "Project \u203A Add Track", "MIDI", "addMIDITrack:", true);

  auto& transport = add_menu(*bar, "Transport");
  transport.delegate = menu_delegate_;
  // When filling is put off, the commands have no entries in paths_ either, so item can't find
  // them until the delegate has filled the menu.
  if (!config_.faults.transport_menu_late) fill_transport_menu(transport);
}

// The Transport commands have no target of their own: the responder chain ends at the DAW.
void Daw::fill_transport_menu(appkit::Menu& transport) {
  add_command(transport, "Transport", "Start", "startTransport:", false);
  add_command(transport, "Transport", "Stop", "stopTransport:", false);
  add_command(transport, "Transport", "Cycle", "toggleCycle:", false);
  transport.add_item(appkit::separator_item());
  auto locators = appkit::make_menu("Locators");
  transport.add_item(appkit::make_submenu_item("Locators", locators));
  const std::string parent = "Transport \u203A Locators";
  add_command(*locators, parent, "Set Left Locator", "setLeftLocator:", false);
  add_command(*locators, parent, "Go to Left Locator", "goToLeftLocator:", false);
  add_command(*locators, parent, "Set Right Locator", "setRightLocator:", false);
  add_command(*locators, parent, "Go to Right Locator", "goToRightLocator:", false);
  add_command(*locators, parent, "Set Locators to Selection Range",
              "setLocatorsToSelection:", false);
}

bool Daw::validate(const appkit::MenuItem& item) const {
  auto path = paths_.find(&item);
  if (path == paths_.end()) return true;
  auto greyed = config_.faults.greyed.find(path->second);
  return greyed == config_.faults.greyed.end() || elapsed() >= greyed->second;
}

appkit::MenuItem* Daw::item(const std::string& path) const {
  // The map is keyed by item, so finding a path means a scan. The downcast relies on the keys
  // being menu items, which is what add_command stores.
  for (const auto& [item, p] : paths_)
    if (p == path) return static_cast<appkit::MenuItem*>(const_cast<appkit::Object*>(item));
  return nullptr;
}

bool Daw::choose(const std::string& path) {
  // The lookup comes before the menu update, so a late Transport menu that nothing has filled yet
  // makes this return false.
  appkit::MenuItem* found = item(path);
  if (found == nullptr || found->menu() == nullptr) return false;
  // Brings the enabled state up to date through validate; without it the check below could read a
  // state from before a greyed command's time ran out.
  found->menu()->update();
  if (!found->enabled) return false;
  appkit::Object* receiver = appkit::menu_item_receiver(*found);
  if (receiver == nullptr) return false;
  appkit::Message m;
  m.object = found;
  appkit::msg_send(*receiver, found->action, m);
  return true;
}

// The sender serves only as a map key and is never dereferenced, so an unknown one is fine: the
// log then names the action instead of a path. Actions without a branch below, such as "undo:",
// are just logged.
void Daw::perform(const std::string& action, const appkit::Object* sender) {
  auto path = paths_.find(sender);
  note(path != paths_.end() ? "menu: " + path->second : "command: " + action);
  if (action == "stopTransport:") stop();
  if (action == "startTransport:") play();
  if (action == "goToLeftLocator:") to_left_locator();
  if (action == "goToRightLocator:" && !config_.faults.cursor_stuck)
    config_.transport.position_beats = config_.transport.right_locator;
  if (action == "setLeftLocator:")
    config_.transport.left_locator = config_.transport.position_beats;
  if (action == "setRightLocator:")
    config_.transport.right_locator = config_.transport.position_beats;
  if (action == "toggleCycle:") config_.transport.cycle_on = !config_.transport.cycle_on;
  if (action == "exportDAWproject:") export_dawproject();
  if (action == "importAudioFile:") import_audio_file();
  if (action == "addAudioTrack:") add_audio_track();
}

// --- Keys ----------------------------------------------------------------------------------

std::optional<appkit::Event> Daw::monitor(const appkit::Event& e) {
  // Modifier changes pass through unlogged, so the choice below has only key down and key up to
  // tell apart.
  if (!appkit::is_key_event(e.type) || e.type == appkit::EventType::FlagsChanged) return e;
  std::string what = e.type == appkit::EventType::KeyDown ? "key down: " : "key up: ";
  what += key_name(e);
  if (config_.faults.refuse_keys) {
    note("key refused: " + what);
    // Returning no event drops it, as a local monitor does in AppKit, so no view sees the key.
    return std::nullopt;
  }
  appkit::Window* to = app().key_window();
  note(what + " \u2192 " + (to != nullptr ? to->title : std::string("no window")));
  return e;
}

// Runs on key down only, since the project view ignores key up; one press and release therefore
// gives one command.
void Daw::key_command(const appkit::Event& e) {
  if ((e.modifier_flags & appkit::kNumericPadFlag) == 0) return;
  if (e.key_code == kKeypad1) to_left_locator();
  if (e.key_code == kKeypad0) stop();
  if (e.key_code == kKeypadEnter) play();
}

}  // namespace quenlo::daw_sim
