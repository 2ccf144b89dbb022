#pragma once
// The Create history: one Chat per project and user, one Request per Create run, the Takes of
// each run. Stored whole, compact, as chats.json in the data folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/error_action.h"

namespace quenlo {

struct TakeStatus {
  enum Kind { Pending, Ready, Adding, Added, Failed };
  Kind kind = Pending;
  std::string reason;  // why it failed; empty unless Failed

  // Implicit on purpose, so `take.status = TakeStatus::Ready;` reads naturally.
  TakeStatus(Kind k = Pending) : kind(k) {}
  static TakeStatus failed(std::string why) {
    TakeStatus s(Failed);
    s.reason = std::move(why);
    return s;
  }
  bool operator==(const TakeStatus&) const = default;
};

// Field order in each record is the file's member order.
struct Take {
  std::string clip_id;
  uint32_t number = 1;
  uint32_t batch = 0;
  std::string name;
  TakeStatus status;
  std::string wav_path;
  std::string midi_path;
  std::vector<float> peaks;
  std::vector<float> wave;
  float gain_db = 0.0f;
  float wav_gain_db = 0.0f;

  bool operator==(const Take&) const = default;
};

struct Request {
  std::string id;
  std::string instrument;
  std::string styles;
  std::string lyrics;
  double start_beats = 0.0;
  double end_beats = 0.0;
  double tempo = 0.0;
  int64_t created_at = 0;
  std::vector<Take> takes;
  std::optional<std::string> error;
  std::optional<ErrorAction> error_action;
  std::string origin;
  bool done = false;
  std::string stage;

  bool operator==(const Request&) const = default;
};

struct Chat {
  std::string id;
  std::string title;
  std::string project_path;
  std::string project_name;
  std::string owner_key;
  int64_t updated_at = 0;
  std::vector<Request> requests;

  bool operator==(const Chat&) const = default;
};

struct Chats {
  uint32_t version = 0;
  std::vector<Chat> chats;

  bool operator==(const Chats&) const = default;
};

inline constexpr uint32_t CHATS_FILE_VERSION = 1;

// One background save: a snapshot of the history and its place in the order of save requests.
struct ChatsSaveJob {
  std::vector<Chat> chats;
  uint32_t version = CHATS_FILE_VERSION;
  uint64_t seq = 0;
};

// Counts save requests (the first is 1); a save takes its seq from here under the engine lock.
uint64_t next_chats_save_seq();

// The chats.json text: compact, every field, absent options as null, no final line feed. Every
// non-finite number is written as 0.0, so the file always reads back.
std::expected<std::string, std::string> chats_document(const Chats& chats);

// chats.json of the data folder; the empty history (version 0) when it is missing or breaks any
// read rule.
Chats load_chats_from(const std::filesystem::path& dir);

// Writes the job's snapshot unless a newer save has been asked for or written; writes run one
// at a time. Failures are not reported.
void write_chats_file_to(const std::filesystem::path& dir, ChatsSaveJob job);

struct TakeFileInfo {
  std::string label;       // the take's label, built afresh from the request and the number
  std::string instrument;  // the request's instrument as stored
  double tempo = 0.0;
  std::string wav_path;  // possibly empty
};

// The take `clip_id` of the first request whose id is `request_id`; later requests with the
// same id are not searched.
std::optional<TakeFileInfo> find_take_file(const std::vector<Chat>& chats,
                                           std::string_view request_id, std::string_view clip_id);

// The requests of every chat whose project path and owner key equal the arguments byte for
// byte, chat by chat, each in list order; pointers into `chats`, so a caller copies only what
// it keeps.
std::vector<const Request*> requests_for_project(const std::vector<Chat>& chats,
                                                 std::string_view project_path,
                                                 std::string_view owner_key);

}  // namespace quenlo
