#pragma once
// A simulated DAW on the AppKit stand-in, playing the part of the host the plug-in automates: a
// project window titled as the host titles it, with the project file as its represented file;
// the host's menus (File › Import, File › Export, Project › Add Track, Transport) with their
// commands; its numeric-keypad key commands; its export options dialog, save and open panels and
// export progress window; a transport whose values it hands, block by block, to whoever plays
// the audio thread; and scripted faults. Every press, key and panel it sees goes into its event
// log with the virtual time.
//
// One at a time per process: making one empties the desktop (app().reset()) and takes over the
// menu bar, the application's delegate and the panel person; its end empties the desktop again.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "appkit/application.h"
#include "appkit/dragging.h"
#include "platform/clock.h"

namespace quenlo::daw_sim {

// What one processing block tells the plug-in about the transport.
struct TransportBlock {
  bool playing = false;
  double tempo = 120.0;
  double position_beats = 0.0;
  int64_t position_samples = 0;
  std::optional<std::pair<double, double>> cycle;  // set while the cycle is on
  int32_t time_sig_numerator = 4;
  int32_t time_sig_denominator = 4;
  double sample_rate = 48000.0;
  uint32_t frames = 480;
};

struct Transport {
  bool playing = false;
  double position_beats = 0.0;
  double tempo = 120.0;
  bool cycle_on = true;
  double left_locator = 8.0;  // the cycle runs from the left locator to the right one
  double right_locator = 24.0;
};

struct Faults {
  // Menu commands, by their whole path, that stay greyed out until this much virtual time after
  // the DAW started (nanoseconds::max(): for good).
  std::map<std::string, std::chrono::nanoseconds> greyed;
  // Menu commands left out of the menus (read when the DAW starts).
  std::set<std::string> missing;
  // The Transport menu is empty until its delegate is asked to fill it (menuNeedsUpdate:).
  bool transport_menu_late = false;
  bool audio_stalled = false;  // no processing blocks: the transport values go stale
  bool cursor_stuck = false;   // locate commands are taken, but the cursor stays where it is
  bool stop_ignored = false;   // the transport keeps playing when told to stop
  bool refuse_keys = false;    // key events are dropped before any window sees them
  // The export file stops growing after this share of its bytes, and the export never ends.
  std::optional<double> export_stalls_at;
  bool export_window_titled_late = false;  // the progress window gets its title after it shows
  bool export_window_immovable = false;    // the window server refuses to move the progress window
  // Return reaches the export options dialog but doesn't close it.
  bool options_dialog_ignores_return = false;
};

struct Config {
  std::filesystem::path project_path = "/Projects/Song/Song.cpr";
  // The project window's title; empty: "Cubase Pro Project - " and the project file's stem.
  std::string window_title;
  // The file the export writes, byte for byte (a real .dawproject).
  std::filesystem::path export_source;
  std::chrono::nanoseconds export_duration = std::chrono::seconds(3);
  std::chrono::nanoseconds block_period = std::chrono::milliseconds(10);
  Transport transport;
  Faults faults;
  // Called with every processing block, as the host calls the plug-in's audio processing.
  std::function<void(const TransportBlock&)> audio;
};

struct LogEntry {
  std::chrono::nanoseconds at;  // virtual time since the DAW started
  std::string what;
};

struct Track {
  std::string name;
  std::vector<std::pair<double, std::string>> clips;  // (position in beats, file)
};

class Daw {
 public:
  explicit Daw(Config config);
  ~Daw();
  Daw(const Daw&) = delete;
  Daw& operator=(const Daw&) = delete;

  const Config& config() const { return config_; }
  Faults& faults() { return config_.faults; }
  Transport& transport() { return config_.transport; }
  appkit::Window& project_window() { return *project_window_; }
  const std::vector<Track>& tracks() const { return tracks_; }

  const std::vector<LogEntry>& log() const { return log_; }
  // The log's texts, in order; with a prefix, only the entries that begin with it.
  std::vector<std::string> events(const std::string& prefix = {}) const;
  void clear_log() { log_.clear(); }
  void note(std::string what);

  // What the person at the screen does with the next panels, in order; a panel with nothing
  // queued is cancelled.
  void answer_next_panel(appkit::PanelChoice choice) {
    panel_answers_.push_back(std::move(choice));
  }
  // How the person answers the export options dialog: confirm after a while, or never (the
  // dialog then waits until the plug-in presses Return, or gives up after two minutes).
  std::optional<std::chrono::nanoseconds> confirm_options_after;

  // The menu item at a path ("File › Export › DAWproject…"); nullptr when there is none.
  appkit::MenuItem* item(const std::string& path) const;
  // Chooses a menu command as the user would (nothing when it is missing or greyed).
  bool choose(const std::string& path);

  // Commands, as the DAW carries them out (menu actions and key commands end here).
  void stop();
  void play();
  void to_left_locator();
  void export_dawproject();
  void import_audio_file();
  void add_audio_track();

  // Called by the DAW's own classes (see daw_classes.h).
  void perform(const std::string& action, const appkit::Object* sender);
  bool validate(const appkit::MenuItem& item) const;
  void fill_transport_menu(appkit::Menu& menu);
  void key_command(const appkit::Event& event);
  void take_drop(const appkit::DraggingSession& session);

 private:
  void build_menus();
  appkit::Menu& add_menu(appkit::Menu& bar, const std::string& title);
  void add_command(appkit::Menu& menu, const std::string& path, const std::string& title,
                   const std::string& action, bool explicit_target);
  void process_block();
  std::optional<appkit::Event> monitor(const appkit::Event& event);
  appkit::PanelChoice answer_panel(appkit::FilePanel& panel);
  bool run_options_dialog();
  std::optional<std::string> ask_export_path();
  void write_export(const std::string& path, std::string bytes);
  std::chrono::nanoseconds elapsed() const;

  Config config_;
  MonoTime started_;
  std::shared_ptr<appkit::Object> commands_;
  std::shared_ptr<appkit::Object> menu_delegate_;
  std::shared_ptr<appkit::Window> project_window_;
  std::map<const appkit::Object*, std::string> paths_;  // menu item -> its path
  std::shared_ptr<appkit::Timer> audio_timer_;
  std::vector<LogEntry> log_;
  std::deque<appkit::PanelChoice> panel_answers_;
  std::vector<Track> tracks_;
  size_t selected_track_ = 0;
  int64_t samples_ = 0;
};

// The key codes of the commands the DAW maps to its numeric keypad.
inline constexpr uint16_t kKeypad0 = 0x52;
inline constexpr uint16_t kKeypad1 = 0x53;
inline constexpr uint16_t kKeypadEnter = 0x4C;
inline constexpr uint16_t kReturnKey = 36;
inline constexpr uint16_t kEscapeKey = 53;

}  // namespace quenlo::daw_sim
