/*
 * Turns the editor's Create input into a stored Request and a running job. start_create looks up
 * the open project and its link, and start_create_for does the rest: it checks the input, builds
 * the Request and the run's parameters, files the Request in a chat, saves the chats and starts
 * the run. Nothing in the engine is changed before the checks have passed. From then on a
 * ThreadStartError is answered by take_back, which uses the Placed record to undo the filing, and
 * the error goes on to the caller.
 */
#include "engine/start_create.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "api/api_context.h"
#include "base/random_id.h"
#include "base/unicode_text.h"
#include "base/wall_clock.h"
#include "engine/background.h"
#include "engine/current_project.h"

namespace quenlo {
namespace {

// The checks run in order and the first that fails supplies the sentence, so a missing link is
// reported before a missing instrument. start_create_for dereferences linked and project
// afterwards and relies on this function having refused empty ones.
std::optional<std::string> refusal(const CreateInput& input,
                                   const std::optional<LinkedProject>& linked,
                                   const std::optional<RecentProject>& project,
                                   std::string_view instrument) {
  if (!linked || linked->studio_project_id.empty())
    return "Prepare your project first, so Lyvo can hear it.";
  if (!project) return "Save your project in Cubase first.";
  if (instrument.empty()) return "Type an instrument first.";
  // A bound that is not finite is no cycle at all: the run could never count its beats.
  if (!(input.start_beats < input.end_beats) || !std::isfinite(input.start_beats) ||
      !std::isfinite(input.end_beats))
    return "Turn on Cubase's cycle around the bars to fill.";
  return std::nullopt;
}

// The project's chat for this user: the most recently updated one, the later on a tie.
Chat* find_chat(Engine& engine, const std::string& owner, const std::string& project_path) {
  Chat* found = nullptr;
  for (Chat& chat : engine.chats.chats)
    if (chat.owner_key == owner && chat.project_path == project_path &&
        (found == nullptr || chat.updated_at >= found->updated_at))
      found = &chat;
  return found;
}

// Gives null when no chat has the id. The pointer goes into the chats vector, so adding or erasing
// chats can invalidate it.
Chat* first_chat_with_id(Engine& engine, const std::string& id) {
  for (Chat& chat : engine.chats.chats)
    if (chat.id == id) return &chat;
  return nullptr;
}

std::string chosen_model(const Engine& engine) {
  const auto& models = engine.models;
  // A stored model that is no longer offered gives way to the first one in the list. While the
  // list is empty there is nothing to compare with, and the setting is used as it stands.
  bool offered = std::any_of(models.begin(), models.end(),
                             [&](const ModelInfo& m) { return m.key == engine.settings.model; });
  return models.empty() || offered ? engine.settings.model : models.front().key;
}

}  // namespace

CreateRunParams create_run_params(const Engine& engine, const CreateInput& input,
                                  const Request& request, const LinkedProject& linked,
                                  uint32_t stems) {
  const Settings& s = engine.settings;
  // The time signature is raised to at least 1 in both numbers, so 0/4 becomes 1/4. The stem count
  // is taken as given, since start_create_for has already limited it.
  return CreateRunParams{.request_id = request.id,
                         .instrument = request.instrument,
                         .styles = input.styles,
                         .lyrics = input.lyrics,
                         .model = chosen_model(engine),
                         .studio_project_id = linked.studio_project_id,
                         .start_beats = input.start_beats,
                         .end_beats = input.end_beats,
                         .tempo = input.tempo,
                         .stems = stems,
                         .weirdness = s.weirdness,
                         .style_influence = s.style_influence,
                         .audio_influence = s.audio_influence,
                         .ts_num = std::max<uint32_t>(input.ts_num, 1),
                         .ts_den = std::max<uint32_t>(input.ts_den, 1),
                         .auto_insert = s.auto_insert};
}

namespace {

// Where the new Request went, so a refused thread start can take it out again.
struct Placed {
  std::string chat_id;
  bool new_chat = false;
  int64_t old_updated_at = 0;
};

Placed place_request(Engine& engine, Request request, const RecentProject& project,
                     const std::string& owner, uint32_t stems) {
  // Chats store this cleaned text, so the search must compare with the same form; the raw path
  // could miss an existing chat and open a second one.
  std::string project_path = to_valid_utf8(project.path);
  Chat* chat = find_chat(engine, owner, project_path);
  Placed placed;
  placed.new_chat = chat == nullptr;
  if (placed.new_chat) {
    Chat fresh;
    fresh.id = new_run_id();
    fresh.title = chat_title(request.instrument, request.styles, stems);
    fresh.project_path = project_path;
    fresh.project_name = std::string(trim_trailing_matches(to_valid_utf8(project.name), ".cpr"));
    fresh.owner_key = owner;
    fresh.updated_at = request.created_at;
    engine.chats.chats.push_back(std::move(fresh));
    // Taken after push_back, which may move the vector's elements.
    chat = &engine.chats.chats.back();
  }
  placed.chat_id = chat->id;
  // Must be read before the time is overwritten below, or take_back would have nothing to restore.
  // For a new chat it equals the Request's own time, which does not matter because that chat is
  // removed whole.
  placed.old_updated_at = chat->updated_at;
  // take_back finds its chat by this same lookup, so the Request is removed from where it was
  // added.
  Chat* target = first_chat_with_id(engine, placed.chat_id);
  target->updated_at = request.created_at;
  target->requests.push_back(std::move(request));
  return placed;
}

// Undoes place_request and the entry in running_runs. The erase does nothing when the failure came
// from save_chats, before that entry was made.
void take_back(Engine& engine, const Placed& placed, const std::string& request_id) {
  engine.running_runs.erase(request_id);
  auto& chats = engine.chats.chats;
  Chat* chat = first_chat_with_id(engine, placed.chat_id);
  if (chat == nullptr) return;
  std::erase_if(chat->requests, [&](const Request& r) { return r.id == request_id; });
  chat->updated_at = placed.old_updated_at;
  // Comes last among the edits, because erasing from the vector leaves the chat pointer invalid.
  if (placed.new_chat) std::erase_if(chats, [&](const Chat& c) { return c.id == placed.chat_id; });
  try {
    save_chats(engine);
  } catch (const ThreadStartError&) {
    // The file may still hold the Request; the next start-up marks such runs as ended.
  }
}

}  // namespace

std::string chat_title(std::string_view instrument, std::string_view styles, uint32_t stems) {
  std::string name(instrument);
  // Ids write blanks as "_"; only the instrument is converted, and underscores in the styles stay.
  std::replace(name.begin(), name.end(), '_', ' ');
  std::string title = stems > 1 ? fmt::format("{} stems \u00b7 {}", stems, name) : name;
  std::string_view trimmed = trim_white_space(styles);
  // Blank styles add no separator: "Synth", 1 and "  " give just "Synth". The length limit applies
  // to the joined title, so its end is what gets cut.
  if (!trimmed.empty()) title = fmt::format("{} \u00b7 {}", title, trimmed);
  return std::string(first_scalars(title, CHAT_TITLE_MAX_CHARS));
}

std::expected<std::string, std::string> start_create(Engine& engine, const CreateInput& input) {
  std::optional<RecentProject> project = current_project(engine);
  return start_create_for(engine, input, linked_project_of(engine, project), project);
}

std::expected<std::string, std::string> start_create_for(
    Engine& engine, const CreateInput& input, const std::optional<LinkedProject>& linked,
    const std::optional<RecentProject>& project) {
  assert_engine_locked(engine, "start_create");
  std::string instrument(trim_white_space(input.instrument));
  if (auto refused = refusal(input, linked, project, instrument)) return std::unexpected(*refused);
  // 0 becomes 1 and 14 becomes 10, so the title and the run see the same count from 1 to
  // MAX_STEMS.
  const uint32_t stems = input.stems == 0 ? 1 : std::min(input.stems, MAX_STEMS);
  Request request;
  request.id = new_run_id();
  request.instrument = instrument;
  request.styles = std::string(trim_white_space(input.styles));
  request.lyrics = input.lyrics;
  request.start_beats = input.start_beats;
  request.end_beats = input.end_beats;
  request.tempo = input.tempo;
  request.created_at = wall_ms(engine.deps.seams.clock);
  request.origin = input.origin;
  request.stage = "Thinking\u2026";
  // The id and the parameters are taken from the Request now, because it is moved into the chat
  // below.
  const std::string id = request.id;
  CreateRunParams params = create_run_params(engine, input, request, *linked, stems);
  Placed placed = place_request(engine, std::move(request), *project, owner_key(engine), stems);
  try {
    save_chats(engine);
    CancelFlag cancel = new_cancel_flag();
    // Registered before the run starts, so that the run is already listed when its thread begins.
    engine.running_runs[id] = cancel;
    start_create_run(engine, std::move(params), std::move(cancel));
  } catch (const ThreadStartError&) {
    take_back(engine, placed, id);
    throw;
  }
  // Reached only once the run has started; a refusal or a rethrown error leaves earlier.
  ++engine.change_count;
  return id;
}

}  // namespace quenlo
