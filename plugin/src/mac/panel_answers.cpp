/*
 * Keeps a pending answer for each kind of panel and one current answer, and decides which panel
 * gets them. Preparing an answer stamps it with the time on its own clock; a panel that runs
 * exchanges it out, so that it serves one panel at most, and a valid one becomes the current
 * answer that the accessors read. Each slot is guarded by itself, so an answer may be prepared on
 * one thread while a panel runs on another.
 */
#include "mac/panel_answers.h"

#include <fmt/format.h>

#include "appkit/foundation.h"
#include "base/log.h"
#include "lib/lower_case.h"
#include "mac/panel_hooks.h"

namespace quenlo {

// Never destroyed: a panel may run while the process ends.
Guarded<std::optional<PanelAnswer>>& PENDING_OPEN_ANSWER =
    *new Guarded<std::optional<PanelAnswer>>();
Guarded<std::optional<PanelAnswer>>& PENDING_SAVE_ANSWER =
    *new Guarded<std::optional<PanelAnswer>>();
Guarded<std::optional<CurrentPanelAnswer>>& CURRENT_PANEL_ANSWER =
    *new Guarded<std::optional<CurrentPanelAnswer>>();

namespace {

PanelAnswer stamped(const Seams& seams, std::string path) {
  return PanelAnswer{std::move(path), seams.clock.mono_now(), seams.clock, seams.env};
}

// An age that comes out negative cannot be computed and counts as young enough.
bool younger_than(const Clock& clock, MonoTime since, std::chrono::seconds limit) {
  auto age = clock.mono_now() - since;
  // With a limit of 20 s, an age of 19.9 s passes and 20 s exactly doesn't.
  return age < std::chrono::nanoseconds(0) || age < limit;
}

// What the panel's own method answers, before any replacement.
appkit::Reply original(appkit::Object& panel, const char* selector) {
  // Asking the saved method directly keeps the accessor replacement out: it would report an
  // earlier, still current save answer and make an ordinary save panel look like one for a
  // .dawproject.
  if (auto previous = previous_panel_method(panel, selector)) return (*previous)(panel, {});
  return appkit::msg_send(panel, selector);
}

}  // namespace

void set_pending_open_answer(const Seams& seams, std::string path) {
  PENDING_OPEN_ANSWER.set(stamped(seams, std::move(path)));
}

void set_pending_save_answer(const Seams& seams, std::string path) {
  PENDING_SAVE_ANSWER.set(stamped(seams, std::move(path)));
}

void clear_pending_open_answer() {
  PENDING_OPEN_ANSWER.set(std::nullopt);
}

void clear_pending_save_answer() {
  PENDING_SAVE_ANSWER.set(std::nullopt);
}

bool is_open_panel(appkit::Object& panel) {
  return appkit::is_kind_of(panel, "NSOpenPanel");
}

bool is_dawproject_panel(appkit::Object& panel) {
  std::optional<std::string> name = original(panel, "nameFieldStringValue").text;
  if (name && lower_case(*name).ends_with(".dawproject")) return true;
  if (!appkit::responds_to(panel, "allowedFileTypes")) return false;
  auto types = appkit::msg_send(panel, "allowedFileTypes").texts;
  if (!types) return false;
  for (const auto& t : *types)
    if (lower_case(t) == "dawproject") return true;
  return false;
}

bool take_panel_answer(appkit::Object& panel) {
  const bool open = is_open_panel(panel);
  std::optional<PanelAnswer> answer;
  if (open)
    answer = PENDING_OPEN_ANSWER.exchange(std::nullopt);
  else if (is_dawproject_panel(panel))
    answer = PENDING_SAVE_ANSWER.exchange(std::nullopt);
  const auto validity = open ? kOpenAnswerValidity : kSaveAnswerValidity;
  if (!answer || !younger_than(answer->clock, answer->set_at, validity)) {
    // The earlier answer goes too, or this panel would report the previous panel's path in place
    // of the user's choice.
    CURRENT_PANEL_ANSWER.set(std::nullopt);
    return false;
  }
  log_line(answer->env,
           fmt::format("{}: answering Cubase's {} window with {}", open ? "import" : "export",
                       open ? "file" : "save", answer->path));
  const Clock& clock = answer->clock;
  // The 15 s of reporting start now: an answer prepared at 0 s and taken at 19 s is reported until
  // just before 34 s.
  CURRENT_PANEL_ANSWER.set(CurrentPanelAnswer{answer->path, clock.mono_now(), open, clock});
  return true;
}

std::optional<std::string> current_panel_answer(appkit::Object& panel) {
  std::optional<CurrentPanelAnswer> current = CURRENT_PANEL_ANSWER.get();
  if (!current || current->for_open_panel != is_open_panel(panel) ||
      !younger_than(current->clock, current->answered_at, kCurrentAnswerValidity))
    return std::nullopt;
  return current->path;
}

}  // namespace quenlo
