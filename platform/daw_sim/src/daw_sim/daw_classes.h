#pragma once
// The DAW's own run-time classes: its command handler (the target of its menu items and the
// application's delegate), the Transport menu's delegate, the project view that takes the key
// commands, and the view of its dialogs. Registered once per process; each object finds its DAW
// through the instance variable "daw". Private to the simulated DAW.
#include <memory>

#include "appkit/objc.h"

namespace quenlo::daw_sim {

class Daw;

struct DawClasses {
  std::shared_ptr<appkit::Class> commands;
  std::shared_ptr<appkit::Class> menu_delegate;
  std::shared_ptr<appkit::Class> project_view;
  std::shared_ptr<appkit::Class> dialog_view;

  static const DawClasses& get();
  static Daw* daw_of(const appkit::Object& object);
};

// The actions of the DAW's menu items, in the order the command handler declares them.
inline constexpr const char* kActions[] = {
    "orderFrontStandardAboutPanel:",
    "terminate:",
    "newProject:",
    "openProject:",
    "saveProject:",
    "importAudioFile:",
    "importMIDIFile:",
    "exportMIDIFile:",
    "exportAudioMixdown:",
    "exportDAWproject:",
    "undo:",
    "addAudioTrack:",
    "addInstrumentTrack:",
    "addMIDITrack:",
    "startTransport:",
    "stopTransport:",
    "toggleCycle:",
    "setLeftLocator:",
    "goToLeftLocator:",
    "setRightLocator:",
    "goToRightLocator:",
    "setLocatorsToSelection:",
};

}  // namespace quenlo::daw_sim
