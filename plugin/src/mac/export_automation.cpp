/*
 * Drives the host's own export command through a chain of steps, each of which hands an
 * ExportRequest to the next. start_prepare_export marks the engine as waiting and spawns a thread;
 * the thread sets an older file aside and queues press_export_menu, which requeues itself while
 * the item is disabled. Before the press, the save answer and the window watch are set up; both
 * are undone when the press fails. finish_export_request then settles the old file and calls the
 * completion, which takes the engine's lock, so that lock must not be held when it runs.
 */
#include "mac/export_automation.h"

#include <fmt/format.h>

#include <memory>

#include "appkit/application.h"
#include "appkit/event.h"
#include "appkit/foundation.h"
#include "base/log.h"
#include "engine/commands.h"
#include "engine/current_project.h"
#include "mac/appkit_text.h"
#include "mac/export_window_watch.h"
#include "mac/menu_access.h"
#include "mac/panel_answers.h"
#include "mac/project_window.h"

namespace quenlo {
namespace {

constexpr uint16_t kReturnKeyCode = 36;
const char* const kFile = "File";
const char* const kExport = "Export";
const char* const kDawproject = "DAWproject";

// Seams and task are copied into the closure because it runs after the caller has returned. An
// exception stops here and is logged, so it doesn't pass into the run loop.
void queue_on_main(const Seams& seams, std::chrono::nanoseconds delay, std::function<void()> task) {
  appkit::app().run_loop().after(delay, [seams, task = std::move(task)] {
    try {
      task();
    } catch (...) {
      log_line(seams.env, "prepare: recovered from an error");
    }
  });
}

// File › Export › DAWproject, or the error text of the step that found nothing. Each menu is held
// while the next is searched: the delegate asked to fill a submenu may drop the item that opens it.
std::expected<std::shared_ptr<appkit::MenuItem>, std::string> find_export_item() {
  std::shared_ptr<appkit::Menu> bar = appkit::app().main_menu;
  appkit::MenuItem* file = find_menu_item_by_prefix(bar.get(), kFile);
  if (file == nullptr) return std::unexpected(fmt::format("Cubase's {} menu wasn't found.", kFile));
  std::shared_ptr<appkit::Menu> file_menu = file->submenu;
  appkit::MenuItem* exports = find_menu_item_by_prefix(file_menu.get(), kExport);
  if (exports == nullptr)
    return std::unexpected(fmt::format("{} \u203A {} wasn't found.", kFile, kExport));
  std::shared_ptr<appkit::Menu> export_menu = exports->submenu;
  appkit::MenuItem* item = find_menu_item_by_prefix(export_menu.get(), kDawproject);
  if (item == nullptr)
    return std::unexpected(
        fmt::format("{} \u203A {} \u203A {} wasn't found.", kFile, kExport, kDawproject));
  // Shares ownership of the item, so it outlives the menus held in this function.
  return std::static_pointer_cast<appkit::MenuItem>(item->shared_from_this());
}

void bring_project_window_forward(const ExportRequest& request) {
  appkit::Window* project = find_project_window();
  // The host may close the window as it becomes key; the note below still reads its title.
  std::shared_ptr<appkit::Object> hold = project != nullptr ? project->shared_from_this() : nullptr;
  // Done on each retry too, so the project's window is in front again whenever the menu is looked
  // at.
  if (project != nullptr && !project->is_key()) project->make_key_window();
  // The log line below is written for the first look only, not for each of the retries.
  if (request.attempts != 0) return;
  appkit::Window* main = appkit::app().main_window();
  std::string active = main != nullptr ? nswindow_title(*main) : std::string();
  std::string note =
      project != nullptr
          ? fmt::format("this project's window \u201C{}\u201D brought forward",
                        nswindow_title(*project))
          : std::string(
                "this project's window wasn't told apart from others, so windows are "
                "left as they are");
  log_line(request.seams.env,
           fmt::format("prepare: exporting with Cubase's active window \u201C{}\u201D; {}", active,
                       note));
}

// Presses the item on a later turn of the main run loop, as performSelector:withObject:
// afterDelay: does; false when no receiver takes its action.
bool press_later(const Seams& seams, appkit::MenuItem& item) {
  // The receiver is checked now, while an error can still be reported to the caller; the send
  // itself happens 50 ms later.
  appkit::Object* receiver = appkit::menu_item_receiver(item);
  if (receiver == nullptr || !appkit::responds_to(*receiver, item.action)) return false;
  // Weak pointers let the host drop the receiver or the item during the delay; then nothing is
  // sent.
  std::weak_ptr<appkit::Object> weak_receiver = receiver->shared_from_this();
  std::weak_ptr<appkit::Object> weak_item = item.shared_from_this();
  queue_on_main(seams, kMenuPressDelay, [weak_receiver, weak_item] {
    auto r = weak_receiver.lock();
    auto i = std::static_pointer_cast<appkit::MenuItem>(weak_item.lock());
    if (!r || !i) return;
    appkit::Message m;
    m.text = i->action;
    m.object = i.get();
    appkit::msg_send(*r, "performSelector:withObject:", m);
  });
  return true;
}

// Presses the enabled command; the error text when it went away or nobody takes it.
ExportOutcome press_now(const ExportRequest& request) {
  // Both are in place before the press, so the save panel and the export window can't appear ahead
  // of them.
  set_pending_save_answer(request.seams, request.path);
  start_export_window_watch(request.seams, request.path);
  // Searched again rather than passed in, so the enabled state and the receiver belong to the item
  // as it is now.
  auto item = find_export_item();
  if (!item) return item.error();
  if (!(*item)->enabled)
    return fmt::format("{} \u203A {} \u203A {} isn't available right now.", kFile, kExport,
                       kDawproject);
  if (!press_later(request.seams, **item))
    return std::string("Cubase didn't accept the menu command.");
  return std::nullopt;
}

void post_return(appkit::Window& window) {
  // Key down and key up carry stamps 1 ms apart, and both go to the end of the event queue in that
  // order, addressed to the window by its number.
  double t = appkit::app().system_uptime();
  for (auto [type, stamp] :
       {std::pair{appkit::EventType::KeyDown, t}, std::pair{appkit::EventType::KeyUp, t + 0.001}}) {
    auto event = appkit::key_event(type, {0, 0}, 0, stamp, window.number(), "\r", "\r", false,
                                   kReturnKeyCode);
    if (event) appkit::app().post_event(std::move(*event), false);
  }
}

// Puts an earlier export back where the failed export would have gone.
void restore_earlier_export(const ExportRequest& request) {
  if (request.aside.empty()) return;
  std::error_code ec;
  // A file already at the path is kept, and the older one then stays under its aside name.
  if (!std::filesystem::exists(request.path, ec))
    std::filesystem::rename(request.aside, request.path, ec);
}

}  // namespace

std::string export_file_path(const std::string& project_path) {
  std::filesystem::path p(project_path);
  // "/Music/Song.cpr" gives "/Music/Song.dawproject"; a path ending in a slash has no file name
  // and gives "Project.dawproject" in that folder.
  std::string stem = p.has_filename() ? p.stem().string() : std::string();
  if (stem.empty()) stem = "Project";
  return (p.parent_path() / (stem + ".dawproject")).string();
}

// Locks the engine twice for short spells and spawns with the lock free, because a failed spawn
// calls prepare_export_finished on this thread and that locks the same mutex. A failed spawn still
// returns none; its text reaches the user through prepare_error.
std::optional<std::string> start_prepare_export(const SharedEngine& engine) {
  std::string path;
  {
    std::lock_guard lock(engine->mutex);
    std::optional<RecentProject> project = current_project(engine->engine);
    if (!project) return std::string(kSaveProjectFirst);
    path = export_file_path(project->path);
  }
  const Seams& seams = engine->engine.deps.seams;  // fixed at creation: read unlocked
  log_timing_mark(seams.env, "prepare: starting");
  {
    std::lock_guard lock(engine->mutex);
    Engine& e = engine->engine;
    // Set before the thread starts, so a quick failure that clears the flag can't be overwritten
    // by this block. Errors left by an earlier attempt go at the same time.
    e.export_requested = true;
    e.prepare_error.reset();
    e.auto_prepare_stop.reset();
    ++e.change_count;
  }
  bool started = spawn_export_thread(seams, path, [engine](const ExportOutcome& outcome) {
    prepare_export_finished(engine, outcome);
  });
  // Nothing else would ever end the request the editor now shows as getting ready.
  if (!started)
    prepare_export_finished(engine, std::string("Quenlo couldn't start its export thread."));
  return std::nullopt;
}

bool spawn_export_thread(const Seams& seams, const std::string& export_path,
                         ExportCompletion completion) {
  ExportRequest request{
      .seams = seams, .path = export_path, .completion = std::move(completion), .aside = {}};
  // The request moves from the closure into the thread's body, hence mutable. When the spawn
  // fails, the completion is dropped with it, uncalled.
  auto started = seams.spawner.spawn(kExportThreadName, [request = std::move(request)]() mutable {
    delete_earlier_export(std::move(request));
  });
  return started.has_value();
}

void delete_earlier_export(ExportRequest request) {
  std::error_code ec;
  // symlink_status doesn't follow a link, so a link whose target is gone still counts as an
  // existing export.
  if (std::filesystem::symlink_status(request.path, ec).type() !=
          std::filesystem::file_type::not_found &&
      !ec) {
    MonoTime start = request.seams.clock.mono_now();
    // Kept aside until the host took the command, so a failed export loses nothing.
    for (int i = 1; i < 1000 && request.aside.empty(); ++i) {
      std::string aside = fmt::format("{}.earlier-{}", request.path, i);
      if (std::filesystem::symlink_status(aside, ec).type() ==
          std::filesystem::file_type::not_found)
        request.aside = aside;
    }
    if (!request.aside.empty()) {
      std::filesystem::rename(request.path, request.aside, ec);
      // An empty aside tells the later steps that there is nothing to restore or remove; the old
      // file is then still at its path.
      if (ec) request.aside.clear();
    }
    log_timed_step(request.seams.env, "prepare: Quenlo's earlier export deleted",
                   request.seams.clock.mono_now() - start);
  }
  // Held by a shared pointer so the queued task, whose captures are const, can still move the
  // request out. The task runs once, so nobody reads the emptied request.
  auto shared = std::make_shared<ExportRequest>(std::move(request));
  queue_on_main(shared->seams, std::chrono::nanoseconds(0),
                [shared] { press_export_menu(std::move(*shared)); });
}

void press_export_menu(ExportRequest request) {
  // A copy, because the retry below moves the request away and still needs the seams for queueing.
  const Seams seams = request.seams;
  bring_project_window_forward(request);
  auto item = find_export_item();
  if (!item) return finish_export_request(request, item.error());
  if (!(*item)->enabled) {
    // The first look has attempts 0, so there are up to 41 looks, and 40 waits of 250 ms give the
    // item about 10 s.
    if (request.attempts >= kGreyedRetries)
      return finish_export_request(
          request,
          std::string("File \u203A Export \u203A DAWproject stayed greyed out in Cubase."));
    if (request.attempts == 0)
      log_line(seams.env,
               "prepare: File \u203A Export \u203A DAWproject is greyed out in Cubase for now; "
               "waiting for it");
    ++request.attempts;
    auto shared = std::make_shared<ExportRequest>(std::move(request));
    queue_on_main(seams, kGreyedRetry, [shared] { press_export_menu(std::move(*shared)); });
    return;
  }
  // Counts waits, not measured time: 3 attempts are logged as 750 ms.
  if (request.attempts > 0)
    log_line(seams.env,
             fmt::format("prepare: File \u203A Export \u203A DAWproject became available after {} "
                         "ms",
                         request.attempts * kGreyedRetry.count()));
  log_timing_mark(seams.env, "prepare: pressing File \u203A Export \u203A DAWproject");
  // Windows numbered above this one appeared after the press.
  uint64_t press_number = appkit::app().new_window_number();
  ExportOutcome error = press_now(request);
  if (error) {
    // Without these two calls, the prepared answer and the window hiding would stay active for an
    // export that never began.
    clear_pending_save_answer();
    end_export_window_watch("export not started");
    return finish_export_request(request, error);
  }
  // The dialog may come up late, so it is looked for at 1.5, 3, 5 and 8 s. A look that finds no
  // fitting dialog does nothing.
  for (auto at : kConfirmTimes)
    queue_on_main(seams, at, [seams, press_number] { confirm_export_dialog(seams, press_number); });
  // None means that the press was queued, not that a file exists yet.
  finish_export_request(request, std::nullopt);
}

void confirm_export_dialog(const Seams& seams, uint64_t press_number) {
  appkit::Window* modal = appkit::app().modal_window();
  // With a press number of 120, a dialog numbered 118 was already open and is left alone; 121 can
  // be confirmed.
  if (modal == nullptr || modal->number() <= press_number) return;
  // Return must not go to the save panel, which has its own prepared answer, nor to the export
  // window itself.
  if (appkit::is_kind_of(*modal, "NSSavePanel") || is_export_window(*modal)) return;
  log_line(seams.env, fmt::format("export: confirming Cubase's dialog \u201C{}\u201D",
                                  nswindow_title(*modal)));
  post_return(*modal);
}

void finish_export_request(ExportRequest& request, const ExportOutcome& outcome) {
  // Taken out and cleared first, so a second call can't report again. The explicit null is needed
  // because a moved-from function has no certain state.
  ExportCompletion completion = std::move(request.completion);
  request.completion = nullptr;
  if (outcome) {
    restore_earlier_export(request);
  } else if (!request.aside.empty()) {
    std::error_code ec;
    std::filesystem::remove(request.aside, ec);
  }
  // Runs after the files are settled, so the completion sees the earlier export already restored
  // or removed.
  if (completion) completion(outcome);
}

void prepare_export_finished(const SharedEngine& engine, const ExportOutcome& outcome) {
  if (!outcome) {
    std::lock_guard lock(engine->mutex);
    // Here export_requested stays set, since the host has only taken the command.
    run_command(engine->engine, "export");
    return;
  }
  log_line(engine->engine.deps.seams.env,
           fmt::format("prepare: couldn't start the export: {}", *outcome));
  std::string text = fmt::format(
      "{} Choose File \u203A Export \u203A DAWproject in Cubase and save it next to your project; "
      "Quenlo picks it up.",
      *outcome);
  // Locked only for the state change; the log line and the text are made before it.
  std::lock_guard lock(engine->mutex);
  Engine& e = engine->engine;
  e.export_requested = false;
  e.prepare_error = text;
  // Automatic preparing is given the same text as its reason to stop, but only while that setting
  // is on.
  if (e.settings.auto_prepare) e.auto_prepare_stop = text;
  ++e.change_count;
}

}  // namespace quenlo
