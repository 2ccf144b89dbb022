// How each worker event changes the engine. Called by the step, one event at a time, with the
// engine lock held; change_count has already been counted for the event itself.
#include <algorithm>

#include "api/session_store.h"
#include "base/text.h"
#include "engine/background.h"
#include "engine/engine_lock.h"
#include "engine/engine_step.h"
#include "engine/insert_queue.h"
#include "engine/project_paths.h"
#include "engine/session_digest.h"
#include "engine/status.h"
#include "engine/take_audio_queue.h"
#include "engine/take_volume.h"
#include "jobs/take_label.h"

namespace quenlo {
namespace {

// A null kind matches every download of the take, which DownloadFailed relies on; a given kind
// such as "wav" leaves the take's "midi" entry in flight. No matching entry is no error.
void erase_downloads(Engine& e, const std::string& request_id, const std::string& clip_id,
                     const char* kind) {
  std::erase_if(e.downloads_in_flight, [&](const DownloadKey& k) {
    return k.request_id == request_id && k.clip_id == clip_id &&
           (kind == nullptr || k.kind == kind);
  });
}

// A new take file may get the name of an earlier take's file that was deleted; that earlier
// take no longer owns it, or its volume change, check or insert would use the new take's file.
void release_from_other_takes(Engine& e, const std::string& path, std::string Take::*field) {
  for (Chat& chat : e.chats.chats)
    for (Request& r : chat.requests)
      for (Take& t : r.takes)
        if (!(t.*field).empty() && paths_equal(t.*field, path)) (t.*field).clear();
}

// One call operator per event type, chosen by std::visit, so a WorkerEvent alternative without an
// overload does not compile. The operators take their event by non-const reference because many of
// them move its strings and vectors into the engine. Requests and takes are looked up again by id
// each time: the history may have changed while the worker ran, and a change for a take that is no
// longer there is dropped.
struct EventApplier {
  Engine& e;

  // A cancelled job may still report after its successor started; only the current one counts.
  bool current_sign_in(JobId job) const { return e.sign_in_state && e.sign_in_state->job == job; }
  bool current_prepare(JobId job) const { return e.prepare && e.prepare->job == job; }
  // Counts a report only while the session it was made for is still in place. After a sign-out or
  // a new sign-in, late credits or errors of the old account fail this test.
  bool current_session(uint64_t generation) const {
    return session_generation(*e.session) == generation;
  }

  void operator()(SignInProgress& ev) {
    if (current_sign_in(ev.job)) e.sign_in_state->progress = std::move(ev.text);
  }

  void operator()(SignedIn& ev) {
    if (!current_sign_in(ev.job)) return;
    // Copied first, because the session is moved away in the next statement and the log line still
    // needs the handle.
    std::string handle = ev.session.handle;
    store_and_replace_session(*e.session, std::move(ev.session), api_context(e.deps));
    engine_log(e, "plugin signed in as " + handle);
    e.sign_in_state.reset();  // its cancel flag is released with it
    e.sign_in_error.reset();
    start_account_refresh(e);
  }

  void operator()(SignInFailed& ev) {
    if (!current_sign_in(ev.job)) return;
    e.sign_in_state.reset();
    // Cancelling is the user's own choice and shows no error. The test compares the whole text, so
    // it must stay equal to what the sign-in job sends.
    if (ev.error != "Sign-in was cancelled.") e.sign_in_error = std::move(ev.error);
  }

  void operator()(AccountLoaded& ev) {
    if (!current_session(ev.session_generation)) return;
    e.credits = ev.info.credits;
    e.create_cost = ev.info.create_cost;
    e.models = std::move(ev.info.models);
    // Credits, cost and models are replaced by each refresh, but one that brings nothing here
    // leaves the value the engine already holds.
    if (ev.info.has_studio_access) e.has_studio_access = ev.info.has_studio_access;
  }

  // The refresh that reports it may belong to a sign-in that has ended since; a newer one stays.
  void operator()(SignedOut& ev) {
    if (!current_session(ev.session_generation)) return;
    // The digest has to be taken before replace_session empties the session. As in the sign_out
    // command, it marks this session as ended, so that the host snapshot does not take it up
    // again. An empty digest leaves the earlier one in place.
    if (std::optional<Session> current = session_snapshot(e)) {
      std::string digest = session_digest(*current);
      if (!digest.empty()) e.signed_out_session_digest = std::move(digest);
    }
    replace_session(*e.session, std::nullopt);
    set_status(e, "You\u2019re signed out of Lyvo.");
  }

  void operator()(PrepareProgress& ev) {
    if (!current_prepare(ev.job)) return;
    e.prepare->status_text = std::move(ev.text);
    e.prepare->progress = ev.progress;
  }

  void operator()(PrepareDone& ev) {
    if (!current_prepare(ev.job)) return;
    e.prepare.reset();
    e.prepare_error.reset();
    e.auto_prepare_stop.reset();
    // One link is kept per project path and owner: an older one for the same pair goes before the
    // new one is appended. The comparison reads ev.project, so it must run before the move below.
    // The same project under another owner keeps its own link.
    std::erase_if(e.links, [&](const LinkedProject& p) {
      return p.cpr_path == ev.project.cpr_path && p.owner_key == ev.project.owner_key;
    });
    e.links.push_back(std::move(ev.project));
    save_links(e);
    set_status(e, "Your project is ready in Lyvo.");
  }

  void operator()(PrepareFailed& ev) {
    if (!current_prepare(ev.job)) return;
    e.prepare.reset();
    // Worked out before ev.error is moved. With auto_prepare on, both outcomes set
    // auto_prepare_stop, which takes a copy of the error because prepare_error may need the text
    // afterwards. A cancelled run leaves prepare_error alone.
    bool cancelled = ev.error == "Cancelled";
    if (e.settings.auto_prepare)
      e.auto_prepare_stop = cancelled ? "Prepare was cancelled." : ev.error;
    if (!cancelled) e.prepare_error = std::move(ev.error);
  }

  void operator()(CreateStage& ev) {
    // The stage is not saved by itself; it reaches chats.json with the next save for another
    // reason.
    if (Request* r = find_request(e, ev.request_id)) r->stage = std::move(ev.stage);
  }

  void operator()(TakesStarted& ev) {
    if (Request* r = find_request(e, ev.request_id)) add_takes(*r, ev.clip_ids);
    // save_chats copies the history during the call, so changes have to be made before it, here
    // and in the other operators.
    save_chats(e);
  }

  // Takes that arrive together share a batch, while numbers run on through the whole request. With
  // two takes in batch 0, two new ids become numbers 3 and 4 in batch 1. A request without takes
  // starts at number 1, batch 0.
  static void add_takes(Request& r, const std::vector<std::string>& clip_ids) {
    uint32_t batch = 0;
    if (!r.takes.empty()) {
      auto highest =
          std::max_element(r.takes.begin(), r.takes.end(),
                           [](const Take& a, const Take& b) { return a.batch < b.batch; });
      batch = highest->batch + 1;
    }
    std::string instrument = instrument_display_name(r.instrument);
    for (const std::string& clip_id : clip_ids) {
      Take take;
      take.clip_id = clip_id;
      // Read before the push_back below, so the size still counts only the earlier takes and each
      // round gives the next number.
      take.number = static_cast<uint32_t>(r.takes.size() + 1);
      take.batch = batch;
      take.name = take_label(instrument, r.styles, take.number);
      take.status = TakeStatus::Pending;
      r.takes.push_back(std::move(take));
    }
  }

  void operator()(TakeReady& ev) {
    // An empty path means the take came without a file, so its audio is queued to be fetched. The
    // take becomes Ready either way.
    if (ev.wav_path.empty()) queue_take_audio_fetch(e, ev.clip_id, true);
    if (Take* t = find_take(e, ev.request_id, ev.clip_id)) {
      t->status = TakeStatus::Ready;
      t->wav_path = path_text(ev.wav_path);
      t->peaks = std::move(ev.peaks);
    }
    save_chats(e);
  }

  void operator()(TakeFailed& ev) {
    if (Take* t = find_take(e, ev.request_id, ev.clip_id)) t->status = TakeStatus::failed(ev.error);
    save_chats(e);
  }

  void operator()(CreateFinished& ev) {
    // Done outside the lookup, so the run stops counting as running even when its request has left
    // the history. A refused demo Create ends through this same event.
    e.running_runs.erase(ev.request_id);
    if (Request* r = find_request(e, ev.request_id)) {
      r->done = true;
      r->stage.clear();
      if (ev.error) {
        r->error = std::move(ev.error->message);
        r->error_action = std::move(ev.error->action);
      }
    }
    save_chats(e);
    // Reloads the credits after the run, whether it succeeded or failed.
    start_account_refresh(e);
  }

  void operator()(InsertFinished& ev) {
    // Cleared on success and failure alike, since the insert is over in both cases. A failed
    // insert puts the take back to Ready, so it does not stay at Adding.
    e.insert_running = false;
    if (Take* t = find_take(e, ev.request_id, ev.clip_id))
      t->status = ev.error ? TakeStatus::Ready : TakeStatus::Added;
    if (!ev.error) {
      set_status(e, "Take added to your project at the cycle start.");
    } else {
      // The missing permission is recognised only by this word in the error text, so rewording
      // that message would stop the flag from being set.
      if (ev.error->find("Accessibility") != std::string::npos) e.accessibility_missing = true;
      // Uses running_insert_origin, which is cleared below; the order of the two matters.
      e.manual_imports.push_back(ManualImport{ev.request_id, ev.clip_id, e.running_insert_origin});
      set_status_message(e, *ev.error + " For now it plays in this channel.");
    }
    e.running_insert_origin.clear();
    save_chats(e);
  }

  void operator()(AccountError& ev) {
    if (current_session(ev.session_generation)) set_status_message(e, std::move(ev.error));
  }

  void operator()(TakeAudioLoaded& ev) { apply_take_audio_loaded(e, std::move(ev)); }
  void operator()(TakeAudioFailed& ev) { apply_take_audio_failed(e, ev); }

  void operator()(WavSaved& ev) {
    erase_downloads(e, ev.request_id, ev.clip_id, "wav");
    // Must come before the path is stored: it clears every take with this path, and run afterwards
    // it would clear the new one as well.
    release_from_other_takes(e, path_text(ev.path), &Take::wav_path);
    if (Take* t = find_take(e, ev.request_id, ev.clip_id)) {
      t->wav_path = path_text(ev.path);
      t->wav_gain_db = ev.wav_gain_db;
      t->status = TakeStatus::Ready;
      // The volume was changed while the file was on its way: the file follows it now.
      if (t->gain_db != ev.wav_gain_db) queue_take_file_volume(e, ev.request_id, ev.clip_id, *t);
    }
    save_chats(e);
    if (!ev.auto_insert) {
      set_status(e,
                 "Downloaded to the project\u2019s Audio folder \u2014 drag \u2261 WAV onto a "
                 "track, or use Import to this channel.");
      return;
    }
    // A waiting wish supplies its own label and origin and is used up here. Without one, the label
    // comes from the request's instrument and the origin keeps its default.
    InsertWish wish;
    auto pending = e.pending_inserts.find(TakeKey(ev.request_id, ev.clip_id));
    if (pending != e.pending_inserts.end()) {
      wish = std::move(pending->second);
      e.pending_inserts.erase(pending);
    } else if (Request* r = find_request(e, ev.request_id)) {
      wish.label = instrument_display_name(r->instrument);
    }
    queue_insert(e, ev.request_id, ev.clip_id, std::move(wish.label), wish.origin);
  }

  void operator()(MidiSaved& ev) {
    erase_downloads(e, ev.request_id, ev.clip_id, "midi");
    // Releases the path first, as for WAV files. The take's status stays as it is, because MIDI
    // plays no part in the insert.
    release_from_other_takes(e, path_text(ev.path), &Take::midi_path);
    if (Take* t = find_take(e, ev.request_id, ev.clip_id)) t->midi_path = path_text(ev.path);
    save_chats(e);
    set_status(e, ev.from_service
                      ? "Lyvo\u2019s MIDI is in the project\u2019s MIDI folder \u2014 drag \u2261 "
                        "MIDI onto a track."
                      : "Lyvo didn\u2019t give MIDI to this sign-in, so Quenlo wrote the notes "
                        "from the take \u2014 drag \u2261 MIDI onto a track.");
  }

  void operator()(DownloadFailed& ev) {
    // No kind is given, so both the WAV and the MIDI entry of the take are dropped.
    erase_downloads(e, ev.request_id, ev.clip_id, nullptr);
    // Otherwise a later download of the same take would pick up this old wish. A take waiting at
    // Adding returns to Ready; other states, such as Added, are kept.
    e.pending_inserts.erase(TakeKey(ev.request_id, ev.clip_id));
    Take* t = find_take(e, ev.request_id, ev.clip_id);
    if (t != nullptr && t->status.kind == TakeStatus::Adding) t->status = TakeStatus::Ready;
    set_status_message(e, std::move(ev.error));
  }

  // wav_gain_db holds either the volume the file now has or an error. On an error the stored value
  // stays, as it still describes the file. The take's wanted gain_db is not touched here.
  void operator()(VolumeChanged& ev) {
    if (!ev.wav_gain_db) {
      set_status_message(e,
                         "Couldn\u2019t change the take\u2019s volume: " + ev.wav_gain_db.error());
      return;
    }
    if (Take* t = find_take(e, ev.request_id, ev.clip_id)) t->wav_gain_db = *ev.wav_gain_db;
    save_chats(e);
  }
};

}  // namespace

// The event is taken by value and visited as an lvalue, which lets the operators bind to it by
// reference and move parts out without touching the caller's copy.
void apply_worker_event(Engine& engine, WorkerEvent event) {
  assert_engine_locked(engine, "apply_worker_event");
  std::visit(EventApplier{engine}, event);
}

}  // namespace quenlo
