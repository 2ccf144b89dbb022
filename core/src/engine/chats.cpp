/*
 * Turns the Create history into JSON and back, writes it to disk from background threads, and
 * answers lookups in it. The field lists name the members of each record for the JSON code, while
 * take status and error action have their own readers and writers because their JSON form is not a
 * plain record. A save takes its sequence number when it is asked for, and write_chats_file_to
 * later compares that number with the newest request, so an old snapshot cannot replace a newer
 * one. The lookups work on the history they are given and take no lock themselves.
 */
#include "engine/chats.h"

#include <array>
#include <atomic>
#include <mutex>

#include "base/log.h"
#include "base/record_json.h"
#include "jobs/take_label.h"

namespace quenlo {
namespace {

constexpr const char* CHATS_FILE = "chats.json";
// A long history with its waveforms runs to some 21 MB per thousand runs; the cap still bounds
// what a planted file can cost.
constexpr uint64_t MAX_HISTORY_BYTES = 512ull << 20;

// Save requests so far; trivially destructible, so detached writer threads may outlive exit.
std::atomic<uint64_t> CHATS_SAVE_SEQ{0};

// lock covers both the number and the file write. Sequence numbers start at 1, so 0 means that
// nothing has been written yet.
struct ChatsWriteState {
  std::mutex lock;
  uint64_t last_written_seq = 0;
};

ChatsWriteState& chats_write_state() {
  static auto* state = new ChatsWriteState();  // never destroyed: writers may run at exit
  return *state;
}

// Indexed by TakeStatus::Kind, so the order must match the enum: Added is 3 in both. Failed, which
// is 4, has no entry because it is written as an object with its reason.
constexpr std::array<const char*, 4> STATUS_NAMES = {"Pending", "Ready", "Adding", "Added"};

}  // namespace

// ---- field lists, in file order -------------------------------------------------------------

template <class Visit, class... T>
requires(std::same_as<std::remove_const_t<T>, Take>&&...) void fields(Visit&& visit, T&... t) {
  // Each call passes the JSON name and that member of every record given, so the list works for
  // one record or several side by side, const or not. The strings are the names in the file:
  // changing one means that files already saved no longer match.
  visit("clip_id", t.clip_id...);
  visit("number", t.number...);
  visit("batch", t.batch...);
  visit("name", t.name...);
  visit("status", t.status...);
  visit("wav_path", t.wav_path...);
  visit("midi_path", t.midi_path...);
  visit("peaks", t.peaks...);
  visit("wave", t.wave...);
  visit("gain_db", t.gain_db...);
  visit("wav_gain_db", t.wav_gain_db...);
}

template <class Visit, class... R>
requires(std::same_as<std::remove_const_t<R>, Request>&&...) void fields(Visit&& visit, R&... r) {
  visit("id", r.id...);
  visit("instrument", r.instrument...);
  visit("styles", r.styles...);
  visit("lyrics", r.lyrics...);
  visit("start_beats", r.start_beats...);
  visit("end_beats", r.end_beats...);
  visit("tempo", r.tempo...);
  visit("created_at", r.created_at...);
  visit("takes", r.takes...);
  visit("error", r.error...);
  visit("error_action", r.error_action...);
  visit("origin", r.origin...);
  visit("done", r.done...);
  visit("stage", r.stage...);
}

template <class Visit, class... C>
requires(std::same_as<std::remove_const_t<C>, Chat>&&...) void fields(Visit&& visit, C&... c) {
  visit("id", c.id...);
  visit("title", c.title...);
  visit("project_path", c.project_path...);
  visit("project_name", c.project_name...);
  visit("owner_key", c.owner_key...);
  visit("updated_at", c.updated_at...);
  visit("requests", c.requests...);
}

template <class Visit, class... C>
requires(std::same_as<std::remove_const_t<C>, Chats>&&...) void fields(Visit&& visit, C&... c) {
  // The lists nest from here: chats hold requests, and requests hold takes, each element with its
  // own field list above.
  visit("version", c.version...);
  visit("chats", c.chats...);
}

// ---- take status and error action -----------------------------------------------------------

// The four plain states as their names; Failed as {"Failed": reason}.
void write_json(JsonWriter& w, const TakeStatus& s) {
  // Tested first, since Failed as an index would reach past the four names.
  if (s.kind == TakeStatus::Failed) {
    w.begin_object().member("Failed", s.reason).end_object();
  } else {
    w.value(STATUS_NAMES[static_cast<size_t>(s.kind)]);
  }
}

std::expected<void, std::string> read_json(const JsonValue& j, TakeStatus& out) {
  // Names must match exactly, case included, and the position found becomes the Kind: "Adding" is
  // at 2 and gives TakeStatus::Adding. A bare "Failed" is refused, because it carries no reason.
  if (const std::string* name = j.string()) {
    for (size_t k = 0; k < STATUS_NAMES.size(); ++k) {
      if (*name == STATUS_NAMES[k]) {
        out = TakeStatus(static_cast<TakeStatus::Kind>(k));
        return {};
      }
    }
    return std::unexpected("unknown take status " + json_quote(*name));
  }
  const JsonObject* obj = j.object();
  // The object must have this one member and nothing else. A reason that is not a string falls
  // through to the error below.
  if (obj != nullptr && obj->size() == 1 && obj->front().first == "Failed") {
    if (const std::string* reason = obj->front().second.string()) {
      out = TakeStatus::failed(*reason);
      return {};
    }
  }
  return std::unexpected(std::string("expected a take status"));
}

// [command, label]
void write_json(JsonWriter& w, const ErrorAction& a) {
  w.begin_array().value(a.command).value(a.label).end_array();
}

std::expected<void, std::string> read_json(const JsonValue& j, ErrorAction& out) {
  // The checks run from left to right, so the two elements are looked at only once the value is
  // known to be an array of exactly two. out is assigned only after all of them pass.
  const JsonArray* items = j.array();
  if (items == nullptr || items->size() != 2 || (*items)[0].string() == nullptr ||
      (*items)[1].string() == nullptr)
    return std::unexpected(std::string("expected an array of two strings"));
  out = ErrorAction{*(*items)[0].string(), *(*items)[1].string()};
  return {};
}

// ---- the file -------------------------------------------------------------------------------

uint64_t next_chats_save_seq() {
  // fetch_add returns the count before the addition, so the first call gives 0 + 1 = 1. Being
  // atomic, it gives no two requests the same number.
  return CHATS_SAVE_SEQ.fetch_add(1) + 1;
}

std::expected<std::string, std::string> chats_document(const Chats& chats) {
  return record_document(chats, JsonLayout::Compact);
}

Chats load_chats_from(const std::filesystem::path& dir) {
  return load_record<Chats>(dir / CHATS_FILE, MAX_HISTORY_BYTES);
}

void write_chats_file_to(const std::filesystem::path& dir, ChatsSaveJob job) {
  ChatsWriteState& state = chats_write_state();
  // Held through the write, so two threads never write the file at once. Suppose saves 5 and 6
  // have been asked for: job 5 sees the counter at 6 and returns, and job 6 writes. If 6 is asked
  // for only after job 5 has passed the check, job 6 waits here and then writes over the older
  // file.
  std::lock_guard lock(state.lock);
  // Read under the lock, so a job overtaken by a newer request skips even when it runs first.
  if (state.last_written_seq > job.seq || CHATS_SAVE_SEQ.load() > job.seq) return;
  save_record(dir / CHATS_FILE, chats_document(Chats{job.version, std::move(job.chats)}));
  state.last_written_seq = job.seq;
}

// ---- queries --------------------------------------------------------------------------------

std::optional<TakeFileInfo> find_take_file(const std::vector<Chat>& chats,
                                           std::string_view request_id, std::string_view clip_id) {
  for (const Chat& chat : chats) {
    for (const Request& r : chat.requests) {
      if (r.id != request_id) continue;
      for (const Take& t : r.takes) {
        if (t.clip_id != clip_id) continue;
        return TakeFileInfo{take_label(instrument_display_name(r.instrument), r.styles, t.number),
                            r.instrument, r.tempo, t.wav_path};
      }
      return std::nullopt;  // only the first request with the id counts
    }
  }
  return std::nullopt;
}

std::vector<const Request*> requests_for_project(const std::vector<Chat>& chats,
                                                 std::string_view project_path,
                                                 std::string_view owner_key) {
  // The pointers stay valid only while the chats and their request lists are unchanged; adding a
  // request may move the others. No match gives an empty list.
  std::vector<const Request*> out;
  for (const Chat& chat : chats) {
    if (chat.project_path == project_path && chat.owner_key == owner_key)
      for (const Request& r : chat.requests) out.push_back(&r);
  }
  return out;
}

}  // namespace quenlo
