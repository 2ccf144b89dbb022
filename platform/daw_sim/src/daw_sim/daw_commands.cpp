// What the DAW does when told: the transport, the processing blocks, the export with its dialog,
// save panel and progress window, the import through the open panel, and new tracks.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "appkit/foundation.h"
#include "daw_sim/daw.h"
#include "daw_sim/daw_classes.h"

namespace quenlo::daw_sim {
namespace {

using appkit::app;

constexpr auto kExportStep = std::chrono::milliseconds(100);
// A person does not leave a dialog open for ever.
constexpr auto kDialogPatience = std::chrono::minutes(2);

std::string beats(double b) {
  return fmt::format("{:.3f}", b);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes bytes at the end of the file (or into a new file first); an error text when it fails.
std::optional<std::string> write_part(const std::string& path, std::string_view bytes, bool first) {
  // The first part replaces a regular file already at the path. Later parts open without O_CREAT,
  // so a file removed halfway ends the export with an error. O_NOFOLLOW makes a symbolic link at
  // the path an error too.
  int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (first ? O_CREAT | O_TRUNC : O_APPEND);
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return std::strerror(errno);
  while (!bytes.empty()) {
    // write may take only part of the bytes, so the loop goes on from where it stopped; after
    // EINTR nothing was taken and the same bytes go again.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The text is taken before close, which may change errno.
      std::string error = std::strerror(errno);
      ::close(fd);
      return error;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  ::close(fd);
  return std::nullopt;
}

}  // namespace

// --- Transport -----------------------------------------------------------------------------

void Daw::stop() {
  if (config_.faults.stop_ignored) {
    note("transport: stop ignored");
    return;
  }
  config_.transport.playing = false;
  note("transport: stopped at " + beats(config_.transport.position_beats));
}

void Daw::play() {
  config_.transport.playing = true;
  note("transport: playing from " + beats(config_.transport.position_beats));
}

void Daw::to_left_locator() {
  Transport& t = config_.transport;
  if (config_.faults.cursor_stuck) {
    note("transport: cursor stuck at " + beats(t.position_beats));
    return;
  }
  t.position_beats = t.left_locator;
  note("transport: cursor to the left locator " + beats(t.left_locator));
}

// Hands the audio callback the state at the start of one block, then moves the transport on by
// that block. While stopped, blocks still go out, with playing false and a position that stays.
void Daw::process_block() {
  Transport& t = config_.transport;
  TransportBlock block;
  block.frames = static_cast<uint32_t>(std::llround(
      block.sample_rate * std::chrono::duration<double>(config_.block_period).count()));
  block.playing = t.playing;
  block.tempo = t.tempo;
  block.position_beats = t.position_beats;
  block.position_samples = samples_;
  // An empty or reversed range leaves the cycle unset, which also keeps the fmod below from
  // dividing by zero.
  if (t.cycle_on && t.right_locator > t.left_locator)
    block.cycle = std::pair{t.left_locator, t.right_locator};
  // A stall only silences the callback; the position and the sample count move on as before.
  if (!config_.faults.audio_stalled && config_.audio) config_.audio(block);
  if (!t.playing) return;
  samples_ += block.frames;
  t.position_beats += t.tempo / 60.0 * std::chrono::duration<double>(config_.block_period).count();
  // Keeps the overshoot: with locators at 8 and 24, a position of 24.02 becomes 8.02. fmod keeps
  // the result inside the cycle even when the overshoot is longer than the cycle. samples_ isn't
  // wrapped and counts on.
  if (block.cycle && t.position_beats >= t.right_locator)
    t.position_beats = t.left_locator + std::fmod(t.position_beats - t.right_locator,
                                                  t.right_locator - t.left_locator);
}

// --- Panels --------------------------------------------------------------------------------

appkit::PanelChoice Daw::answer_panel(appkit::FilePanel& panel) {
  std::string kind = panel.is_open_panel() ? "open panel: " : "save panel: ";
  note(kind + "shown" + (panel.name_field.empty() ? "" : " (" + panel.name_field + ")"));
  appkit::PanelChoice choice;
  // Each panel uses up the oldest queued answer. With the queue empty the choice stays as
  // constructed, which counts as cancelled.
  if (!panel_answers_.empty()) {
    choice = std::move(panel_answers_.front());
    panel_answers_.pop_front();
  }
  if (!choice.ok || choice.paths.empty())
    note(kind + "cancelled");
  else
    note(kind + "chose " + choice.paths.front());
  return choice;
}

// --- Export --------------------------------------------------------------------------------

bool Daw::run_options_dialog() {
  auto dialog = app().make_window(appkit::make_rect(400, 300, 420, 260), "Export Options");
  dialog->visible = false;
  dialog->level = appkit::kModalPanelWindowLevel;
  auto view = appkit::make_view(DawClasses::get().dialog_view, appkit::make_rect(0, 0, 1, 1));
  view->set_ivar("daw", this);
  dialog->set_content_view(view);
  dialog->make_first_responder(view.get());
  note("dialog: Export Options shown");
  if (confirm_options_after) {
    // The timer may fire after the dialog has gone or while another window is modal, so it holds
    // the dialog weakly and ends only this dialog's modal session.
    std::weak_ptr<appkit::Window> weak = dialog;
    app().run_loop().after(*confirm_options_after, [weak] {
      auto d = weak.lock();
      if (d && app().modal_window() == d.get()) app().stop_modal(appkit::kModalResponseOK);
    });
  }
  // Stays in here until the modal session is stopped or two minutes of loop time pass; any
  // response but OK, the timeout's included, counts as a cancel.
  int64_t response = app().run_modal_for_window(dialog, kDialogPatience);
  app().close_window(*dialog);
  project_window_->make_key_window();
  bool ok = response == appkit::kModalResponseOK;
  note(ok ? "dialog: Export Options confirmed" : "dialog: Export Options cancelled");
  return ok;
}

// Suggests the project's own name and folder, so Song.cpr offers Song.dawproject. A cancelled
// panel and one without a URL both give nullopt.
std::optional<std::string> Daw::ask_export_path() {
  auto panel = appkit::make_save_panel();
  panel->name_field = config_.project_path.stem().string() + ".dawproject";
  panel->directory = config_.project_path.parent_path().string();
  panel->allowed_file_types = {"dawproject"};
  if (appkit::msg_send(*panel, "runModal").number != appkit::kModalResponseOK) return std::nullopt;
  auto url = appkit::msg_send(*panel, "URL").text;
  if (!url) return std::nullopt;
  return appkit::path_from_file_url(*url);
}

// Takes the dialog, the save panel and the source file in turn and gives up at the first that
// yields nothing, before the target is touched. The dialog runs modally inside this call; the
// writing happens on a timer after it returns.
void Daw::export_dawproject() {
  if (!run_options_dialog()) return;
  std::optional<std::string> path = ask_export_path();
  if (!path) {
    note("export: no file chosen");
    return;
  }
  std::optional<std::string> bytes = read_file(config_.export_source);
  if (!bytes) {
    note("export: nothing to write");
    return;
  }
  write_export(*path, std::move(*bytes));
}

// The file grows in steps behind a progress window, which goes when the file is complete.
void Daw::write_export(const std::string& path, std::string bytes) {
  auto window = app().make_window(appkit::make_rect(500, 400, 360, 120), std::string());
  window->visible = false;
  window->immovable = config_.faults.export_window_immovable;
  const std::string title = "Exporting DAWproject";
  // With the fault set, the window comes to the front without a title and gets it just after, so
  // code that looks at the moment of ordering sees an empty one.
  if (!config_.faults.export_window_titled_late) window->title = title;
  appkit::msg_send(*window, "orderFront:");
  window->title = title;
  note("export: writing " + path);

  // At least one step: a duration under 100 ms divides to 0, and steps is a divisor below.
  const auto steps =
      std::max<int64_t>(1, config_.export_duration / std::chrono::nanoseconds(kExportStep));
  size_t stop_at = bytes.size();
  if (config_.faults.export_stalls_at)
    stop_at = static_cast<size_t>(static_cast<double>(bytes.size()) *
                                  std::clamp(*config_.faults.export_stalls_at, 0.0, 1.0));
  auto written = std::make_shared<size_t>(0);
  auto step = std::make_shared<int64_t>(0);
  app().run_loop().add_timer(
      app().run_loop().now(), kExportStep, true,
      [this, path, bytes = std::move(bytes), window, stop_at, steps, written,
       step](appkit::Timer& timer) {
        ++*step;
        // The share of the bytes due by this step: 1000 bytes in 30 steps gives 33, then 66, and
        // 1000 at step 30.
        size_t target = std::min(
            stop_at, static_cast<size_t>(static_cast<double>(bytes.size()) *
                                         static_cast<double>(*step) / static_cast<double>(steps)));
        // Step 1 writes even with no bytes due, because that is what creates or empties the file.
        if (target > *written || *step == 1) {
          auto error = write_part(path, std::string_view(bytes).substr(*written, target - *written),
                                  *step == 1);
          if (error) {
            note("export: couldn't write " + path + ": " + *error);
            timer.invalidate();
            appkit::msg_send(*window, "orderOut:");
            app().close_window(*window);
            return;
          }
          *written = target;
        }
        // Tested before the stall, since stop_at equals the full size when no fault cuts it.
        if (*written == bytes.size()) {
          timer.invalidate();
          appkit::msg_send(*window, "orderOut:");
          app().close_window(*window);
          note(fmt::format("export: done {} ({} bytes)", path, bytes.size()));
        } else if (*written == stop_at && *step >= steps) {
          // A stall is noted only once the full duration has passed, though a file cut at 0.5
          // stopped growing at step 15 of 30. The window stays up.
          timer.invalidate();
          note(fmt::format("export: stalled at {} bytes", stop_at));
        }
      });
}

// --- Import and tracks ---------------------------------------------------------------------

void Daw::import_audio_file() {
  auto panel = appkit::make_open_panel();
  panel->allowed_file_types = {"wav", "aif", "aiff", "mp3"};
  if (appkit::msg_send(*panel, "runModal").number != appkit::kModalResponseOK) return;
  auto urls = appkit::msg_send(*panel, "URLs").texts.value_or(std::vector<std::string>{});
  if (urls.empty()) note("import: no file chosen");
  for (const auto& url : urls) {
    std::optional<std::string> path = appkit::path_from_file_url(url);
    std::error_code ec;
    if (!path || !std::filesystem::is_regular_file(*path, ec)) {
      note("import: " + path.value_or(url) + " is missing");
      continue;
    }
    Track& track = tracks_[selected_track_];
    // The cursor doesn't move between files, so several files from one panel all start at the same
    // beat.
    double at = config_.transport.position_beats;
    track.clips.emplace_back(at, *path);
    note("import: " + *path + " on " + track.name + " at " + beats(at));
  }
}

void Daw::add_audio_track() {
  // Numbered by the count of all tracks, so the second track is Audio 2 whatever the first is
  // called. It becomes the selected track, where the next import lands.
  tracks_.push_back(Track{fmt::format("Audio {}", tracks_.size() + 1), {}});
  selected_track_ = tracks_.size() - 1;
  note("project: added " + tracks_.back().name);
}

}  // namespace quenlo::daw_sim
