#pragma once
// The project link side of the fake Lyvo service: link and sync (handing out a job, an upload
// address on the fake storage host and its form fields), upload-complete, conversion-status,
// and the storage host itself, which parses the multipart upload and keeps what it received.
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fake_lyvo/fake_lyvo.h"

namespace quenlo::fake {

inline constexpr const char* LINK_PATH = "/api/lyvo-link/link";
inline constexpr const char* SYNC_PATH = "/api/lyvo-link/sync";
inline constexpr const char* UPLOAD_COMPLETE_PREFIX = "/api/lyvo-link/upload-complete/";
inline constexpr const char* CONVERSION_STATUS_PREFIX = "/api/lyvo-link/conversion-status/";
// An Amazon S3 name the fake's certificate covers; tests map it to the fake's port.
inline constexpr const char* STORAGE_HOST = "lyvo-quenlo-uploads.s3.us-east-1.amazonaws.com";
inline constexpr const char* STORAGE_PATH = "/";

// One part of a multipart upload as the storage host parsed it, in the order received.
struct UploadPart {
  std::string name;
  std::string file_name;     // empty for a plain field
  std::string content_type;  // of the part; empty when it named none
  std::string content;
};

struct StoredUpload {
  std::string content_type;  // the request's Content-Type header
  uint64_t content_length = 0;
  uint64_t body_bytes = 0;  // what actually arrived
  std::vector<UploadPart> parts;
  // The first part of that name, or none.
  const UploadPart* part(std::string_view name) const;
};

class FakeLink {
 public:
  // The audio the service says it already holds in the next link and sync replies.
  void set_held_audio(std::map<std::string, std::string> held);
  // What the completed conversion's "audio_receipt" holds.
  void set_audio_receipt(std::map<std::string, std::string> receipt);
  // The conversion-status replies each job sees, in order; the last keeps answering. By default
  // one "processing" reply at the stage "process_audio", then a completed one.
  void set_conversion_replies(std::vector<nlohmann::json> replies);
  // A link the service knows, so that a sync of it succeeds (others answer 404 "not_found").
  void add_link(const std::string& link_id, const std::string& project_id);

  std::vector<StoredUpload> uploads() const;
  std::vector<std::string> completed_jobs() const;
  size_t polls(const std::string& job_id) const;

  // The answer for a link endpoint; none when the request is not one of them.
  std::optional<Reply> reply(const RecordedRequest& rec, bool authorized);
  // The storage host's answer to an upload it received whole.
  Reply store(StoredUpload upload);

 private:
  struct Job {
    std::string link_id;
    std::string project_id;
    std::string key;  // the object key its upload must carry
    bool completed = false;
    size_t polls = 0;
  };
  Reply new_job(const std::string& link_id, const std::string& project_id, bool sync);
  Reply complete(const std::string& job_id);
  Reply status(const std::string& job_id);
  nlohmann::json completed_reply(const std::string& job_id, const Job& job) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::string> held_;
  std::map<std::string, std::string> receipt_;
  std::optional<std::vector<nlohmann::json>> conversion_replies_;
  std::map<std::string, std::string> links_;  // link id -> project id
  std::map<std::string, Job> jobs_;
  std::set<std::string> stored_keys_;
  std::vector<StoredUpload> uploads_;
  size_t made_ = 0;
};

}  // namespace quenlo::fake
