#pragma once
// The replacements of the host's NSOpenPanel and NSSavePanel methods that run a panel and report
// its choice. With a valid prepared answer (panel_answers.h) a panel is not shown and reports
// that answer; without one every method does exactly what it did before. Installed once per
// process, and only once the plug-in's code is pinned in memory for good.
#include <atomic>
#include <optional>
#include <string>

#include "appkit/objc.h"
#include "base/seams.h"

namespace quenlo {

// Set once the replacements are in place.
extern std::atomic<bool> PANEL_HOOKS_INSTALLED;

// Test variables: each answers the next panel of its kind with the path it holds, and acts only
// while the data-folder variable is set too.
inline constexpr const char* TEST_OPEN_VAR = "LYVO_QUENLO_TEST_OPEN";
inline constexpr const char* TEST_SAVE_VAR = "LYVO_QUENLO_TEST_SAVE";

// Keeps the image that holds this code loaded until the process ends (dladdr on a function of
// our own, then dlopen with now-binding and never-unload); false when either call fails.
bool pin_own_image();
// Pins the image and, when that worked, installs the replacements and reads the test variables
// of the seams' environment. The replacements themselves keep no seams: each prepared answer
// carries its own.
void hook_file_panels(const Seams& seams);
// Runs hook_file_panels once per process; later calls wait for the first and return.
void install_panel_hooks_once(const Seams& seams);
// The installation itself, for an image already pinned: the replacements for NSOpenPanel, then
// NSSavePanel, PANEL_HOOKS_INSTALLED, then the test variables of the seams' environment.
void install_panel_hooks(const Seams& seams);
// Prepares the answers the test variables name, when the data-folder variable is set too and
// the value is UTF-8.
void read_panel_test_variables(const Seams& seams);

// Replaces one instance method of a class, remembering the implementation it had: added to the
// class when the class only inherits it, else set in place. Nothing happens when the class or the
// method is missing.
void install_method_hook(const std::string& class_name, const std::string& selector,
                         appkit::Imp replacement, const std::string& types);
// The implementation a panel's method had before the replacement: for an open panel
// NSOpenPanel's entry, else NSSavePanel's; for a save panel NSSavePanel's.
std::optional<appkit::Imp> previous_panel_method(appkit::Object& panel,
                                                 const std::string& selector);

}  // namespace quenlo
