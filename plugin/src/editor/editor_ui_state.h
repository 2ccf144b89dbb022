#pragma once
// The editor's own state, one per plug-in instance, kept while the window is closed. Grouped by
// the part of the editor that writes each field; everything here is touched on the main thread
// only, inside the window's frame (construction fills the first group).
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "gui/gui_types.h"
#include "platform/clock.h"

namespace quenlo {

enum class AutoPrepareDecision { NoneYet, NotNow, Start };

struct EditorUiState {
  // --- Made with the editor (construction) ---------------------------------------------------
  std::string instance_id;  // tells this instance's runs apart from other instances' ("origin")
  MonoTime made_at{};
  bool demo_controls = false;

  // --- Create panel inputs -------------------------------------------------------------------
  std::string instrument;
  std::string custom_instrument;
  std::string styles;
  std::string lyrics;
  std::string action_error;         // the last refusal of a Create or a Prepare
  bool settings_open = false;       // the settings panel is shown
  bool scroll_to_settings = false;  // bring the settings panel into view once
  bool style_focus_done = false;    // the style field's focus test hook has run

  // --- Header --------------------------------------------------------------------------------
  bool account_menu_open = false;

  // --- Take list -----------------------------------------------------------------------------
  std::map<std::string, std::pair<float, float>> take_regions;  // take id -> play region
  std::optional<std::pair<std::string, float>> region_drag;     // take id, where the drag began
  std::optional<std::string> db_box_typing;  // the take whose dB box is being typed into
  std::string db_box_text;                   // what is typed there

  // --- Frame: reset by editor_build at each opening ------------------------------------------
  bool fonts_installed = false;
  bool first_frame_drawn = false;
  bool window_opened = false;  // consumed by the window-open reset
  AutoPrepareDecision last_auto_prepare_decision = AutoPrepareDecision::NoneYet;
  std::optional<gui::TextureHandle> logo_texture;   // "lyvo-logo", made by the header
  std::optional<gui::TextureHandle> maker_texture;  // "maker-logo"

  // --- Frame: kept across openings -----------------------------------------------------------
  MonoTime input_until{};  // frames back to back until then
  uint64_t last_change_count = 0;
  std::optional<MonoTime> last_window_read;
  bool instrument_initialised = false;
  // Test hooks that have acted in this instance; the fake export window and the transport hook
  // share one flag, so whichever acts first blocks the other.
  bool resize_test_done = false;
  bool export_test_done = false;
  bool window_test_done = false;

  // --- Channel take upkeep and run removal ---------------------------------------------------
  std::set<std::string> auto_inserted_runs;
  std::optional<std::set<std::string>> importing_takes;
  std::map<std::string, float> volume_edits;   // clip id -> dB
  std::optional<std::string> pending_removal;  // request id
};

}  // namespace quenlo
