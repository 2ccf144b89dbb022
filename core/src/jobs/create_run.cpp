/*
 * Carries one Create run from its first request to its final event. create_run_thread calls
 * run_create, which fetches the studio state, fits the loop to it, has a context clip rendered,
 * waits for that clip and then asks for the stems one after another. run_stem follows a stem's
 * takes with workers and collects their results before the next stem begins. What the stems share
 * travels in a StemRun. Failures come up as plain text and are classified once, at the end of the
 * thread.
 */
#include "jobs/create_run.h"

#include <fmt/format.h>

#include <cmath>
#include <exception>
#include <expected>
#include <set>

#include "api/api_request.h"
#include "api/endpoints.h"
#include "api/url.h"
#include "base/log.h"
#include "jobs/create_request.h"
#include "jobs/device_id.h"
#include "jobs/run_errors.h"
#include "jobs/take_label.h"
#include "jobs/take_worker.h"

namespace quenlo {
namespace {

using nlohmann::json;
template <class T>
using Outcome = std::expected<T, std::string>;

// A start that lies after the clock's present reading counts as zero, so the log never shows a
// negative duration.
double seconds_since(const CreateJob& job, MonoTime since) {
  auto elapsed = job.api.seams.clock.mono_now() - since;
  return elapsed.count() < 0 ? 0.0 : std::chrono::duration<double>(elapsed).count();
}

// The sign-in is compared before the request, so a run started under one user sends nothing once
// that has changed. Only the error's message survives; request_stem calls api_request itself
// because it needs the whole error to decide on a retry.
Outcome<json> api(const CreateJob& job, std::string_view method, const std::string& path,
                  const std::optional<json>& body = std::nullopt) {
  if (auto changed = sign_in_changed(*job.session, job.session_generation))
    return std::unexpected(*changed);
  auto answer = api_request(job.session, method, path, body, job.api);
  if (!answer) return std::unexpected(answer.error().message);
  return std::move(*answer);
}

Outcome<json> studio_state(const CreateJob& job) {
  // The id came from a service answer: encoded so it cannot change the address's shape.
  auto project = api(job, "GET", studio_project_path(job.params.studio_project_id));
  if (!project) return std::unexpected(project.error());
  // An answer with no "state" becomes an empty object, which run_create then treats as a project
  // without audible clips.
  if (project->is_object() && project->contains("state")) return (*project)["state"];
  return json::object();
}

Outcome<std::string> render_context(const CreateJob& job, json body) {
  auto answer = api(job, "POST", std::string(RENDER_STATE_PATH), body);
  if (!answer) return std::unexpected(answer.error());
  if (answer->is_object()) {
    // Looked at before the id, so a non-empty moderation message fails the render even when the
    // answer also names a clip.
    auto moderation = answer->find("moderation_error_message");
    if (moderation != answer->end() && moderation->is_string() &&
        !moderation->get_ref<const std::string&>().empty())
      return std::unexpected(
          fmt::format("Context render was moderated: {}", moderation->get<std::string>()));
    auto id = answer->find("id");
    if (id != answer->end() && id->is_string()) return id->get<std::string>();
  }
  return std::unexpected("Lyvo didn't render the loop.");
}

Outcome<json> request_stem(const CreateJob& job, const json& body) {
  for (size_t attempt = 0;; ++attempt) {
    // Checked on every pass, since the user may have signed out during the wait before a retry.
    if (auto changed = sign_in_changed(*job.session, job.session_generation))
      return std::unexpected(*changed);
    auto answer = api_request(job.session, "POST", GENERATE_STEM_PATH, body, job.api);
    if (answer) return std::move(*answer);
    // With waits of 5 and 15 seconds there are at most three requests: attempts 0 and 1 may wait
    // and go round again, attempt 2 returns its error. An error that is not a rate limit returns
    // at once.
    if (attempt >= std::size(STEM_RETRY_WAITS) || !is_rate_limit_retry(answer.error()))
      return std::unexpected(answer.error().message);
    set_create_stage(job, "Waiting for Lyvo\u2026");
    job.api.seams.sleeper.sleep_for(STEM_RETRY_WAITS[attempt]);
  }
}

// What the stems share: the context and the run's counters.
struct StemRun {
  StemRequest request;
  uint32_t take_number_counter = 0;
  // Never reset between stems: one finished take anywhere in the run is enough for success.
  bool any_take_ready = false;
  // Takes are looked up by clip id, so a second take of an id already followed could never
  // leave Pending.
  std::set<std::string> followed;
};

std::optional<std::string> run_stem(const CreateJob& job, StemRun& run, uint32_t stem_index,
                                    MonoTime started_at) {
  if (job.cancel->load()) return "Cancelled";
  const CreateRunParams& p = job.params;
  // The count is fixed text, as the answer that names the takes has not arrived yet.
  set_create_stage(
      job, fmt::format("Generating {} {} takes\u2026", 2, instrument_display_name(p.instrument)));
  run.request.stem_index = stem_index;
  auto answer = request_stem(job, generate_stem_body(run.request));
  if (!answer) return answer.error();
  std::vector<std::string> ids;
  std::set<std::string> named;
  // Two filters: `followed` drops ids from earlier stems, `named` drops repeats within this
  // answer. With "a" already followed, an answer of a, b, b, c leaves b, c in that order. The
  // insert copies the id, so moving it afterwards is fine.
  for (std::string& id : clip_ids_of(clips_of_response(*answer)))
    if (!run.followed.contains(id) && named.insert(id).second) ids.push_back(std::move(id));
  // No new takes is not an error here; the run goes on to its next stem, and run_create reports a
  // failure if no stem yields a finished take.
  if (ids.empty()) return std::nullopt;
  if (ids.size() > MAX_TAKES_PER_STEM) {
    log_line(job.api.seams.env, fmt::format("create: Lyvo named {} takes for one stem; following "
                                            "the first {}",
                                            ids.size(), MAX_TAKES_PER_STEM));
    // Cut before the ids are recorded as followed: of 20 ids the last 4 are forgotten, and a later
    // stem naming them could still follow them.
    ids.resize(MAX_TAKES_PER_STEM);
  }
  run.followed.insert(ids.begin(), ids.end());
  // Posted before the workers start, so the takes are announced ahead of any event a worker sends.
  post_event(job.event_tx, TakesStarted{p.request_id, ids});
  log_line(job.api.seams.env, fmt::format("create: Lyvo started {} takes {:.1f} s after Create",
                                          ids.size(), seconds_since(job, started_at)));
  set_create_stage(job, "Composing\u2026");
  // The workers get a bare pointer to job.api, so the job has to outlive them; the loop below
  // collects every result before this function returns.
  TakeWorkerShared shared{.request_id = p.request_id,
                          .session = job.session,
                          .session_generation = job.session_generation,
                          .cancel = job.cancel,
                          .event_tx = job.event_tx,
                          .started_at = started_at,
                          .api = &job.api};
  for (auto& result : start_take_workers(ids, run.take_number_counter, shared)) {
    try {
      // A result may rethrow its worker's exception. Catching it inside the loop lets the
      // remaining results still be collected.
      if (result.get()) run.any_take_ready = true;
    } catch (...) {
      // A worker that ended by a fault counts as not ready; it has reported its take already.
    }
  }
  // Takes that stopped because the user signed out tell the run why, not that none came back.
  return sign_in_changed(*job.session, job.session_generation);
}

// Builds the part that is the same for every stem; stem_index stays 0 until run_stem sets it.
// Reading the device id may create its file on first need.
StemRequest stem_request(const CreateJob& job, const SentLoop& loop, std::string context_clip_id,
                         bool project_audio) {
  const CreateRunParams& p = job.params;
  StemRequest r;
  r.model = p.model;
  r.context_clip_id = std::move(context_clip_id);
  r.instrument = p.instrument;
  r.styles = p.styles;
  r.lyrics = p.lyrics;
  r.studio_project_id = p.studio_project_id;
  r.request_id = p.request_id;
  r.loop = loop;
  r.project_audio = project_audio;
  r.auto_insert = p.auto_insert;
  r.device_id = device_id(data_dir(job.api.seams.env));
  r.weirdness = p.weirdness;
  r.style_influence = p.style_influence;
  r.audio_influence = p.audio_influence;
  return r;
}

void log_rescale(const Env& env, const CreateRunParams& p, const SentLoop& loop) {
  log_line(env,
           fmt::format(
               "create: Lyvo's copy is at {:.2f} bpm, Cubase at {:.2f}; loop {:.3f}-{:.3f} sent as "
               "{:.3f}-{:.3f}",
               loop.lyvo_bpm, p.tempo, p.start_beats, p.end_beats, loop.start, loop.end));
}

}  // namespace

void set_create_stage(const CreateJob& job, std::string stage) {
  post_event(job.event_tx, CreateStage{job.params.request_id, std::move(stage)});
}

std::optional<std::string> run_create(const CreateJob& job, MonoTime started_at) {
  const CreateRunParams& p = job.params;
  if (p.studio_project_id.empty()) return "Prepare your project first, so Lyvo can hear it.";
  // A bound that is not finite would never let the beat clicks end.
  if (!(p.start_beats < p.end_beats) || !std::isfinite(p.start_beats) ||
      !std::isfinite(p.end_beats))
    return "Set a loop in the quenlo, then create again.";
  set_create_stage(job, "Thinking\u2026");
  auto state = studio_state(job);
  if (!state) return state.error();
  // The order matters from here: the loop is fitted using the state's tempo, and the amended state
  // is moved into the request body last.
  SentLoop loop = sent_loop(*state, p.start_beats, p.end_beats, p.tempo);
  if (loop.rescaled) log_rescale(job.api.seams.env, p, loop);
  // Clips in the state lie in the service copy's beats, so they are compared with the sent loop
  // and not with Cubase's.
  bool project_audio = amend_for_loop_content(*state, loop.start, loop.end);
  // The clicks are timed from Cubase's own loop and tempo, not from the sent one.
  auto clicks = beat_clicks(p.start_beats, p.end_beats, p.tempo, p.ts_num, p.ts_den);
  set_create_stage(job, project_audio ? fmt::format("Rendering context for {}\u2026",
                                                    instrument_display_name(p.instrument))
                                      : std::string("Rendering click-track context\u2026"));
  auto context_clip_id =
      render_context(job, render_state_body(std::move(*state), p.studio_project_id, loop, clicks));
  if (!context_clip_id) return context_clip_id.error();
  // The stems refer to this clip by id, so none is requested until the wait for it has succeeded.
  auto context =
      poll_clip(job.session, job.session_generation, *context_clip_id, *job.cancel, job.api);
  if (!context) return context_render_error(context.error());
  StemRun run;
  run.request = stem_request(job, loop, *context_clip_id, project_audio);
  // A stem count of 0 runs as 1. The first error ends the run, even if earlier stems already
  // brought finished takes.
  for (uint32_t stem_index = 0; stem_index < std::max<uint32_t>(p.stems, 1); ++stem_index)
    if (auto error = run_stem(job, run, stem_index, started_at)) return error;
  if (!run.any_take_ready) return "Generation failed: no take finished";
  return std::nullopt;
}

// Takes the job by value, so the thread owns everything that its workers borrow.
void create_run_thread(CreateJob job) {
  const std::string request_id = job.params.request_id;
  const MonoTime started_at = job.api.seams.clock.mono_now();
  std::optional<std::string> error;
  try {
    error = run_create(job, started_at);
  } catch (const std::exception& e) {
    // Whatever went wrong, the engine still learns that the run has ended.
    error = fmt::format("The Create run stopped: {}", e.what());
  }
  if (error) log_line(job.api.seams.env, fmt::format("run {}: {}", request_id, *error));
  log_line(job.api.seams.env, fmt::format("create: run finished {:.1f} s after Create",
                                          seconds_since(job, started_at)));
  std::optional<UserError> user_error;
  if (error) user_error = classify_error(*error, "request");
  // Sent last, after the workers' results are in and the log is written; a null error means
  // success.
  post_event(job.event_tx, CreateFinished{request_id, std::move(user_error)});
}

}  // namespace quenlo
