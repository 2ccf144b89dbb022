/*
 * Takes one project export to Lyvo and reports the outcome as a worker event. run_prepare builds a
 * Run over its own job and calls steps, which reads the export, links or syncs, packs and uploads,
 * then waits for the conversion. The order is fixed: the link or sync reply says what audio to
 * leave out of the zip and where to upload it, and the upload's job id is what the conversion wait
 * follows. Errors travel up as text, and run_prepare turns the last one into the failure event.
 */
#include "jobs/prepare_run.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cmath>

#include "api/api_request.h"
#include "api/lyvo_link.h"
#include "base/log.h"
#include "base/text.h"
#include "base/unicode_text.h"
#include "base/wall_clock.h"
#include "dawproject/number_text.h"
#include "jobs/conversion.h"
#include "jobs/create_request.h"
#include "jobs/device_id.h"
#include "jobs/job_guard.h"
#include "jobs/prepare_staging.h"
#include "jobs/run_errors.h"
#include "jobs/studio_links.h"

namespace quenlo {
namespace {

using nlohmann::json;
template <class T>
using Outcome = std::expected<T, std::string>;

constexpr double BYTES_PER_MB = 1'048'576.0;
constexpr double FRESH_TEMPO_MS = 2000.0;

std::unexpected<std::string> fail(std::string text) {
  return std::unexpected(std::move(text));
}

// Milliseconds since 1970 of the file's last change; 0 before 1970.
Outcome<int64_t> modified_ms(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(EXPORT_MISSING);
  // Whole seconds and the nanosecond rest are joined, dropping what is below a millisecond: 5 s
  // and 7,900,000 ns give 5007.
  int64_t ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
  return std::max<int64_t>(ms, 0);
}

// The zip goes once the upload is over, and with a fault on the way there. A reply that
// started no upload keeps it where the writer put it.
class ZipOnDisk {
 public:
  explicit ZipOnDisk(std::filesystem::path path) : path_(std::move(path)) {}
  ~ZipOnDisk() { remove(); }
  ZipOnDisk(const ZipOnDisk&) = delete;
  ZipOnDisk& operator=(const ZipOnDisk&) = delete;
  void remove() {
    // The error_code form keeps a failed removal from throwing, which matters because the
    // destructor calls this too. Clearing the path makes a second call do nothing, so removing
    // early and then leaving the scope is fine.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove(path_, ec);
    path_.clear();
  }
  // Forgetting the path disarms the destructor, so the file stays on disk.
  void keep() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

// A missing key, a null and a number all read as empty text, so callers test for empty and can't
// tell these cases apart.
std::string text_member(const json& reply, const char* key) {
  if (!reply.is_object()) return {};
  auto it = reply.find(key);
  return it != reply.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Where and how the link or sync reply says to upload.
struct UploadTarget {
  std::string job_id;  // empty counts as none
  std::string link_id;
  std::string upload_url;
  std::string project_url;
  // Stays an empty object when the reply has no "upload_fields" or has something other than an
  // object there.
  json fields = json::object();
};

UploadTarget upload_target(const json& reply) {
  UploadTarget t;
  t.job_id = text_member(reply, "job_id");
  t.link_id = text_member(reply, "link_id");
  t.upload_url = text_member(reply, "upload_url");
  t.project_url = text_member(reply, "project_url");
  if (reply.is_object())
    if (auto f = reply.find("upload_fields"); f != reply.end() && f->is_object()) t.fields = *f;
  return t;
}

// The size only feeds log lines, so a file that can't be measured counts as 0 instead of ending
// the run.
uint64_t size_or_zero(const std::filesystem::path& path) {
  std::error_code ec;
  uint64_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// Keeps references into the job instead of copies, so the job must outlive it. Each step returns
// its value or an error text, and the first error ends the run.
class Run {
 public:
  explicit Run(const PrepareJob& job)
      : job_(job), seams_(job.seams), clock_(seams_.api.seams.clock) {}

  Outcome<LinkedProject> steps() {
    progress("Reading your Cubase project\u2026", 0.05f);
    // Taken before the export is read: if the file is rewritten during the read, the record keeps
    // the older time and not one newer than the contents that were used.
    auto mtime = modified_ms(job_.dawproject_path);
    if (!mtime) return fail(mtime.error());
    // Lives until steps returns, early returns included, because the staged audio has to last
    // beyond the read to the packing.
    StagingFolder staging(
        export_staging_root(data_dir(seams_.api.seams.env), job_.dawproject_path));
    MonoTime read_start = clock_.mono_now();
    // Without a host_tempo function the default reading has tempo 0, which fresh_host_tempo turns
    // down, so the reader gets no host tempo.
    HostTempoReading tempo = seams_.host_tempo ? seams_.host_tempo() : HostTempoReading{};
    auto project = seams_.read_export(job_.dawproject_path, staging.path(),
                                      fresh_host_tempo(tempo, wall_ms(clock_)));
    if (!project) return fail(project.error());
    log(fmt::format(
        "prepare: export read in {:.1f} s; {} MB of audio on muted tracks or disabled "
        "clips left out",
        seconds_since(read_start),
        shortest_decimal(static_cast<double>(project->left_out_audio_bytes) / BYTES_PER_MB)));
    std::string name = prepared_project_name(job_.cpr_path, project->name);
    if (cancelled()) return fail("Cancelled");
    // Stays empty on a first run. The same map goes out with a fresh link call and later to the
    // conversion wait.
    std::map<std::string, std::string> known;
    if (job_.linked) known = job_.linked->known_audio;
    MonoTime run_start = clock_.mono_now();
    progress("Connecting your project\u2026", 0.15f);
    auto reply = link_or_sync(client_info(seams_), known);
    if (!reply) return fail(reply.error());
    if (cancelled()) return fail("Cancelled");
    auto target = pack_and_upload(*project, name, *reply);
    if (!target) return fail(target.error());
    return convert(*project, *target, *mtime, known, run_start);
  }

 private:
  // A user who signed out, or in as someone else, since the run started: the link call would
  // go out under that other account while the record names the first, so the run ends as a
  // signed-out one does.
  std::optional<std::string> sign_in_changed() const {
    return quenlo::sign_in_changed(*job_.session, job_.session_generation);
  }

  // Syncs when the record carries a link id and otherwise links anew. A "not ready yet" answer is
  // retried; any other sync error ends the run. When all attempts were too early, control falls
  // through to a fresh link call.
  Outcome<json> link_or_sync(const json& info, const std::map<std::string, std::string>& known) {
    if (job_.linked && !job_.linked->link_id.empty()) {
      for (int attempt = 0; attempt < SYNC_ATTEMPTS; ++attempt) {
        // Repeated before each request, since the sleeps below leave time for the user to sign out
        // or switch accounts.
        if (auto changed = sign_in_changed()) return fail(*changed);
        auto reply = api_request(job_.session, "POST", SYNC_PATH,
                                 sync_body(info, job_.linked->link_id), seams_.api);
        if (reply) return std::move(*reply);
        if (!sync_not_ready_yet(reply.error())) return fail(reply.error().message);
        // Doubles each time: 1 s, 2 s and 4 s after attempts 0, 1 and 2. The last wait therefore
        // comes before the link call.
        seams_.api.seams.sleeper.sleep_for(std::chrono::milliseconds(1000LL << attempt));
      }
    }
    if (auto changed = sign_in_changed()) return fail(*changed);
    auto reply = api_request(job_.session, "POST", LINK_PATH, link_body(info, known), seams_.api);
    if (!reply) return fail(reply.error().message);
    return std::move(*reply);
  }

  // Packs the project, uploads the zip and reports the upload complete; the zip is gone after.
  Outcome<UploadTarget> pack_and_upload(const ReadExport& project, const std::string& name,
                                        const json& reply) {
    std::map<std::string, std::string> held = held_audio(reply);
    progress("Packing audio and MIDI\u2026", 0.25f);
    MonoTime pack_start = clock_.mono_now();
    auto zip_path = project.write_package(name, held);
    if (!zip_path) return fail(zip_path.error());
    ZipOnDisk zip(*zip_path);
    // Measured while the zip exists; the log line after the upload needs the number when the file
    // is already gone.
    double zip_mb = static_cast<double>(size_or_zero(*zip_path)) / BYTES_PER_MB;
    log(fmt::format("prepare: packed {} MB in {:.1f} s ({} audio files Lyvo already had left out)",
                    shortest_decimal(zip_mb), seconds_since(pack_start), held.size()));
    UploadTarget target = upload_target(reply);
    // The job id is looked at only now, so a reply without one still leaves a finished zip behind.
    if (target.job_id.empty()) {
      zip.keep();
      return fail(NO_UPLOAD_STARTED);
    }
    progress("Uploading your project\u2026", 0.4f);
    MonoTime upload_start = clock_.mono_now();
    auto uploaded =
        upload_package(target.upload_url, target.fields, *zip_path, upload_context(upload_start));
    // Comes before the result is checked, so the zip goes after a failed upload as well, and it
    // doesn't wait for the completion call.
    zip.remove();
    if (!uploaded) return fail(uploaded.error());
    log(fmt::format("prepare: uploaded {} MB in {:.1f} s", shortest_decimal(zip_mb),
                    seconds_since(upload_start)));
    // A cancel pressed meanwhile is seen before the first conversion poll: the upload and its
    // completion go through.
    auto done = complete_upload(job_.session, target.job_id, seams_.api);
    if (!done) return fail(done.error());
    return target;
  }

  Outcome<LinkedProject> convert(const ReadExport& project, const UploadTarget& target,
                                 int64_t mtime, const std::map<std::string, std::string>& known,
                                 MonoTime run_start) {
    MonoTime wait_start = clock_.mono_now();
    // Borrows the session, the API context and the cancel flag by address, all owned by the job,
    // which outlives this call. A job without a cancel flag hands over null.
    ConversionWait wait{&job_.session, &seams_.api, job_.cancel.get(), progress_fn()};
    auto converted = wait_for_conversion(target.job_id, known, wait);
    if (!converted) return fail(converted.error());
    log(fmt::format("prepare: Lyvo converted it in {:.1f} s ({:.1f} s in all)",
                    seconds_since(wait_start), seconds_since(run_start)));
    return linked_project(project, target, *converted, mtime);
  }

  // Builds the new record, falling back on the old one for a link id or studio project id that
  // this run didn't yield. It moves parts out of `converted`, which is spent afterwards.
  LinkedProject linked_project(const ReadExport& project, const UploadTarget& target,
                               ConversionResult& converted, int64_t mtime) const {
    const std::string& web_base = seams_.api.config.web_base;
    const LinkedProject* old = job_.linked ? &*job_.linked : nullptr;
    // The address from the conversion wins; the one from the link or sync reply serves only when
    // the conversion gave none.
    std::string url = converted.project_url.value_or(target.project_url);
    std::string project_id = studio_project_id_from_url(url, web_base);
    if (project_id.empty() && old) project_id = old->studio_project_id;
    return LinkedProject{
        .cpr_path = job_.cpr_path,
        .dawproject_path = path_text(job_.dawproject_path),
        .owner_key = job_.owner_key,
        .link_id = !target.link_id.empty() ? target.link_id
                   : old                   ? old->link_id
                                           : std::string(),
        .studio_project_id = std::move(project_id),
        .studio_url = absolute_web_url(url, web_base),
        .studio_version_id = std::move(converted.studio_version_id),
        .linked_at = wall_ms(clock_),
        .linked_mtime_ms = mtime,
        .tempo = project.tempo,
        .ts_num = project.ts_num,
        .ts_den = project.ts_den,
        .length_beats = project.length_beats,
        .known_audio = std::move(converted.receipt),
    };
  }

  UploadContext upload_context(MonoTime started_at) const {
    return UploadContext{.api = seams_.api,
                         .started_at = started_at,
                         .progress = progress_fn(),
                         .min_timeout = seams_.upload_min_timeout};
  }

  // The returned function holds `this`, so it may be called only while the Run exists.
  PrepareProgressFn progress_fn() const {
    return [this](std::string text, float fraction) { progress(std::move(text), fraction); };
  }

  void progress(std::string text, float fraction) const {
    // Sent before the wake, so that the redraw it asks for can already find the event.
    send_worker_event(job_.event_tx, PrepareProgress{job_.job, std::move(text), fraction});
    if (job_.wake) job_.wake();
  }

  bool cancelled() const { return job_.cancel && job_.cancel->load(); }

  void log(std::string_view message) const { log_line(seams_.api.seams.env, message); }

  double seconds_since(MonoTime since) const {
    return std::max(0.0, std::chrono::duration<double>(clock_.mono_now() - since).count());
  }

  // The order of these members matters: they are initialised as declared, seams_ from job_ and
  // clock_ from seams_.
  const PrepareJob& job_;
  const PrepareSeams& seams_;
  const Clock& clock_;
};

// A tool that can't be run or was killed gives an empty version, so the client information still
// goes out. The output is made valid UTF-8 because it ends up in JSON text.
std::string macos_version(const PrepareSeams& seams) {
  ToolRun sw_vers;
  sw_vers.path = "/usr/bin/sw_vers";
  sw_vers.args = {"-productVersion"};
  auto result = seams.api.seams.tools.run(sw_vers);
  if (!result || result->killed()) return {};
  return std::string(trim_white_space(to_valid_utf8(result->out)));
}

}  // namespace

json client_info(const PrepareSeams& seams) {
  std::vector<CubaseInstall> installs = find_cubase_installs(seams.installs, seams.api.seams.tools);
  // Takes the first install in the list, and stays empty when none is found.
  std::string live = installs.empty() ? std::string() : "Cubase " + installs.front().version;
  return {{"quenlo_app_version", QUENLO_APP_VERSION},
          {"macos_version", macos_version(seams)},
          {"live_version", std::move(live)},
          {"device_id", device_id(data_dir(seams.api.seams.env))}};
}

std::optional<double> fresh_host_tempo(const HostTempoReading& reading, int64_t now_ms) {
  // Written as a negated comparison so that NaN is turned down too; infinity passes it and is
  // caught by isfinite.
  if (!(reading.tempo > 1.0) || !std::isfinite(reading.tempo)) return std::nullopt;
  // Both times become doubles before subtracting, as one is signed and the other unsigned. With
  // now_ms at 10,000, a reading from 8,001 is 1999 ms old and used, while one from 8,000 is not.
  double ago = static_cast<double>(now_ms) - static_cast<double>(reading.at_ms);
  if (ago < 0.0) ago = 0.0;  // written "in the future": counts as just now
  if (ago >= FRESH_TEMPO_MS) return std::nullopt;
  return reading.tempo;
}

// Cuts at the last dot only: "Song.v2.cpr" gives "Song.v2". A name whose only dot comes first,
// such as ".cpr", is kept whole.
std::string prepared_project_name(std::string_view cpr_path, std::string export_name) {
  std::filesystem::path file = std::filesystem::path(cpr_path).filename();
  const std::string& text = file.native();
  if (text.empty() || text == "." || text == "..") return export_name;
  size_t dot = text.rfind('.');
  std::string stem =
      to_valid_utf8(dot == std::string::npos || dot == 0 ? text : text.substr(0, dot));
  // A stem of nothing but white space, as in "  .cpr", would show as a nameless project.
  if (trim_white_space(stem).empty()) return export_name;
  return stem;
}

// Takes the job by value, so everything the Run refers to lives until the final event and wake are
// done.
void run_prepare(PrepareJob job) {
  Outcome<LinkedProject> result = fail("");
  try {
    result = Run(job).steps();
  } catch (...) {
    // A fault (memory running out, say) still ends the run with its one event.
    result = fail(job_fault_text("prepare your project", std::current_exception()));
  }
  if (result) {
    send_worker_event(job.event_tx, PrepareDone{job.job, std::move(*result)});
  } else {
    log_line(job.seams.api.seams.env, "upload: " + result.error());
    // This compares the exact text that steps returns, so the two must change together. A cancel
    // keeps its plain word; other errors are reworded for the user.
    std::string text = result.error() == "Cancelled"
                           ? result.error()
                           : classify_error(result.error(), "upload").message;
    send_worker_event(job.event_tx, PrepareFailed{job.job, std::move(text)});
  }
  if (job.wake) job.wake();
}

}  // namespace quenlo
