/*
 * Turns a take into a MIDI file by two routes tried in order. save_take_midi wraps
 * write_take_midi, which first calls fetch_service_midi: ask for an address, check its host, fetch
 * the body, check its first bytes. When one of these steps fails, the reason goes to the log and
 * transcribed_midi makes the bytes from the take's audio instead. Failures travel as text in
 * std::expected, so a failure of the first route alone never reaches the job's event.
 */
#include "jobs/take_midi.h"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "api/api_request.h"
#include "api/endpoints.h"
#include "api/url.h"
#include "base/log.h"
#include "jobs/job_guard.h"
#include "jobs/media_url.h"
#include "jobs/project_file.h"
#include "jobs/ranged_download.h"
#include "jobs/take_download.h"
#include "midi/midi_file.h"
#include "transcribe/transcribe.h"

namespace quenlo {
namespace {

// A plain text test, not a parse of the address: it is case-sensitive, and the match may sit in
// the host or the query as well as in the file name. The host itself is judged later, in
// fetch_service_midi.
bool is_midi_candidate(const std::string& text) {
  return text.size() > 7 && text.starts_with("https://") &&
         (text.find(".mid") != std::string::npos || text.find("midi") != std::string::npos);
}

// An answer that says the service is still making the file.
bool still_preparing(const nlohmann::json& answer) {
  // An answer of another shape, or with a status not listed below, counts as final, so
  // ask_for_midi_url gives up at once instead of using up its asks.
  if (!answer.is_object()) return false;
  auto status = answer.find("status");
  if (status == answer.end() || !status->is_string()) return false;
  const auto& s = status->get_ref<const std::string&>();
  return s == "queued" || s == "pending" || s == "running" || s == "processing";
}

// Gives three statuses a fixed text and passes the message of other errors through. In
// write_take_midi the text ends up in the log line, since a transcription follows.
std::string service_midi_error(const ApiError& error) {
  if (error.status == 401 || error.status == 403)
    return "Lyvo doesn\u2019t give MIDI to Quenlo\u2019s sign-in yet";
  if (error.status == 404) return "Lyvo has no MIDI for this take";
  return error.message;
}

// The address of the take's MIDI, once the service has made it.
std::expected<std::string, std::string> ask_for_midi_url(const SharedSession& session,
                                                         const std::string& clip_id,
                                                         const ApiContext& api) {
  // The clip id comes from the service; encoded, it stays one path segment.
  std::string path = clip_midi_path(clip_id);
  // Each "still preparing" answer costs one ask and a 2 s pause, so 30 of them make 60 s of
  // pauses, plus the time of the requests, before the loop gives up. A failed request ends it at
  // once.
  for (int ask = 0; ask < MIDI_STATUS_ASKS; ++ask) {
    auto answer = api_request(session, "GET", path, std::nullopt, api);
    if (!answer) return std::unexpected(service_midi_error(answer.error()));
    // The address is looked for before the status is read, so an answer that holds both is used
    // without another wait.
    if (auto url = find_midi_url(*answer)) return *url;
    if (!still_preparing(*answer))
      return std::unexpected("Lyvo didn\u2019t send MIDI for this take");
    api.seams.sleeper.sleep_for(MIDI_STATUS_PAUSE);
  }
  return std::unexpected("Lyvo took too long to prepare the MIDI");
}

// One GET of the file, without retries or redirects, its body cut at 64 MiB.
std::expected<Bytes, std::string> fetch_midi_file(const std::string& url, const ApiContext& api) {
  OnePieceRules once;
  once.max_body = MIDI_MAX_BYTES;
  once.timeout = MIDI_DOWNLOAD_TIMEOUT;
  // One attempt is enough because write_take_midi falls back to transcribing when this fails.
  once.attempts = 1;
  return fetch_one_piece(api, url, once);
}

// The size test must come first: std::equal reads four bytes of body however short it is.
bool is_midi_file(ByteView body) {
  static constexpr std::array<uint8_t, 4> MTHD = {'M', 'T', 'h', 'd'};
  return body.size() >= 4 && std::equal(MTHD.begin(), MTHD.end(), body.begin());
}

bool drum_instrument(const std::string& instrument) {
  return instrument == "Drums" || instrument == "Percussion";
}

// The take's notes made here from its audio, as a MIDI file.
std::expected<Bytes, std::string> transcribed_midi(const MidiJob& job, const ApiContext& api) {
  // Declared outside the branch because audio below is only a view: the downloaded bytes must live
  // until transcribe_take has read them.
  std::expected<Bytes, std::string> downloaded;
  if (!job.cached_audio) {
    downloaded = download_take_wav(job.session, job.clip_id, api);
    if (!downloaded) return std::unexpected(downloaded.error());
  }
  ByteView audio = job.cached_audio ? ByteView(*job.cached_audio) : ByteView(*downloaded);
  auto notes = transcribe_take(audio, drum_instrument(job.instrument), job.tempo_bpm);
  if (!notes) return std::unexpected(notes.error());
  // No notes counts as a failure, so that no empty MIDI file is written.
  if (notes->empty()) return std::unexpected("No clear notes were found in this take.");
  return encode_midi_file(job.label, *notes, job.time_sig_numerator, job.tempo_bpm,
                          job.time_sig_denominator);
}

}  // namespace

std::optional<std::string> find_midi_url(const nlohmann::json& value) {
  // An explicit stack of pointers into value instead of recursion, so deep nesting costs heap and
  // not call stack. With the keys "a" and "b", "a" is pushed first and "b" popped first, so a
  // match under "b" wins.
  std::vector<const nlohmann::json*> stack = {&value};
  while (!stack.empty()) {
    const nlohmann::json* top = stack.back();
    stack.pop_back();
    if (top->is_string()) {
      const auto& text = top->get_ref<const std::string&>();
      if (is_midi_candidate(text)) return text;
    } else if (top->is_array() || top->is_object()) {
      // Objects keep their members in key order, so the greatest key ends up on top.
      for (const auto& element : *top) stack.push_back(&element);
    }
  }
  return std::nullopt;
}

std::expected<Bytes, std::string> fetch_service_midi(const SharedSession& session,
                                                     const std::string& clip_id,
                                                     const ApiContext& api) {
  auto url = ask_for_midi_url(session, clip_id, api);
  if (!url) return std::unexpected(url.error());
  // The address may come from any text in the answer, so its host is checked before a request goes
  // to it.
  if (!is_known_media_url(*url, api.config))
    return std::unexpected("Lyvo\u2019s MIDI address isn\u2019t one it uses for files");
  auto body = fetch_midi_file(*url, api);
  if (!body) return std::unexpected(body.error());
  if (!is_midi_file(*body)) return std::unexpected("Lyvo\u2019s answer wasn\u2019t a MIDI file");
  return body;
}

std::expected<SavedMidi, std::string> write_take_midi(const MidiJob& job, const ApiContext& api) {
  auto midi = fetch_service_midi(job.session, job.clip_id, api);
  // Must be read before midi is assigned again below: after a successful transcription has_value()
  // would be true as well.
  bool from_service = midi.has_value();
  if (!midi) {
    log_line(api.seams.env,
             fmt::format("midi {}: {}; transcribing instead", job.clip_id, midi.error()));
    midi = transcribed_midi(job, api);
    if (!midi) return std::unexpected(midi.error());
  }
  // Only the folder is left open; the name comes from the label. The lambda holds job by
  // reference, so it must not outlive this call.
  auto reserve = [&](const std::filesystem::path& folder) {
    return reserve_midi_path(folder, job.label);
  };
  auto path = write_new_project_file(job.midi_folder, "MIDI", reserve, *midi);
  if (!path) return std::unexpected(path.error());
  return SavedMidi{*path, from_service};
}

void save_take_midi(const MidiJob& job, const ApiContext& api) {
  // The result decides between the two sends below, so one run leads to one event, and it is sent
  // after the file has been dealt with.
  auto saved = run_guarded(api.seams.env, "midi", "write the take\u2019s MIDI",
                           [&] { return write_take_midi(job, api); });
  if (saved)
    send_worker_event(job.events, MidiSaved{.request_id = job.request_id,
                                            .clip_id = job.clip_id,
                                            .path = saved->path,
                                            .from_service = saved->from_service});
  else
    send_worker_event(job.events, DownloadFailed{.request_id = job.request_id,
                                                 .clip_id = job.clip_id,
                                                 .error = saved.error()});
}

}  // namespace quenlo
