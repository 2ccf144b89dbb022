/*
 * Plays the service's side of linking a project, uploading its package and converting it, with all
 * state in memory. A link or sync call makes a job with an upload key, store takes the posted form
 * and notes that key, the completion call then accepts the job, and status calls report its
 * progress. A step taken too early is refused by looking at the job table and the stored keys. One
 * mutex guards this state: reply holds it while new_job, complete, status and completed_reply run,
 * so these don't lock it themselves.
 */
#include "fake_lyvo/fake_link.h"

#include <algorithm>

namespace quenlo::fake {
namespace {

using nlohmann::json;

// Text that isn't JSON gives a discarded value instead of an exception. It is no object, so the
// checks below fail and the caller gets a 422.
json parsed(const std::string& body) {
  return json::parse(body, nullptr, /*allow_exceptions=*/false);
}

bool is_text_member(const json& body, const char* key) {
  // The order matters: on a const json, operator[] may be used only for a key that exists, so
  // contains comes first.
  return body.is_object() && body.contains(key) && body[key].is_string();
}

// The body a link call must carry: the client information and a manifest of known audio.
bool valid_link_body(const json& body) {
  if (!body.is_object() || !body.contains("analytics_context") ||
      !body["analytics_context"].is_object() || !body.contains("link_manifest"))
    return false;
  const json& manifest = body["link_manifest"];
  // Only the kinds are checked, so an empty clips object and an empty required_hashes array pass.
  return manifest.is_object() && manifest.contains("clips") && manifest["clips"].is_object() &&
         manifest.contains("required_hashes") && manifest["required_hashes"].is_array();
}

// Builds an error body in S3's XML form. The texts go in unescaped, so they must hold no markup
// characters.
Reply storage_error(int status, const std::string& code, const std::string& message) {
  Reply reply = text_reply(status, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" +
                                       code + "</Code><Message>" + message + "</Message></Error>");
  reply.content_type = "application/xml";
  return reply;
}

}  // namespace

// Gives the first part of that name, or null. The pointer leads into parts, so it holds only while
// the upload is neither changed nor moved from.
const UploadPart* StoredUpload::part(std::string_view name) const {
  for (const UploadPart& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

// Replaces the whole map. Jobs made later list it; replies already given stay as they were.
void FakeLink::set_held_audio(std::map<std::string, std::string> held) {
  std::lock_guard lock(mutex_);
  held_ = std::move(held);
}

void FakeLink::set_audio_receipt(std::map<std::string, std::string> receipt) {
  std::lock_guard lock(mutex_);
  receipt_ = std::move(receipt);
}

void FakeLink::set_conversion_replies(std::vector<json> replies) {
  std::lock_guard lock(mutex_);
  conversion_replies_ = std::move(replies);
}

// Makes a link known without a link call, so a sync call can name it. An id that is already known
// gets the new project.
void FakeLink::add_link(const std::string& link_id, const std::string& project_id) {
  std::lock_guard lock(mutex_);
  links_[link_id] = project_id;
}

// Returns a copy, so the caller can read it without the lock while further uploads arrive.
std::vector<StoredUpload> FakeLink::uploads() const {
  std::lock_guard lock(mutex_);
  return uploads_;
}

std::vector<std::string> FakeLink::completed_jobs() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [id, job] : jobs_)
    if (job.completed) out.push_back(id);
  return out;
}

size_t FakeLink::polls(const std::string& job_id) const {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(job_id);
  // An unknown job and one not yet polled both give 0. Polls refused with 404 or 409 aren't
  // counted either.
  return it == jobs_.end() ? 0 : it->second.polls;
}

// Numbers the job and issues its upload key: with made_ at 2, "job-3" gets "uploads/job-3.zip".
// That key is what store later compares with the form. The sync flag only picks the name under
// which held audio is listed.
Reply FakeLink::new_job(const std::string& link_id, const std::string& project_id, bool sync) {
  std::string job_id = "job-" + std::to_string(++made_);
  std::string key = "uploads/" + job_id + ".zip";
  jobs_[job_id] = Job{link_id, project_id, key, false, 0};
  // Made an object at once, so that no held audio is sent as {} and not as null.
  json held = json::object();
  for (const auto& [digest, text] : held_) held[digest] = text;
  // Field names as S3's POST policy has them; one value is a number to show its JSON form.
  json fields = {{"key", key},
                 {"policy", "eyJleHBpcmF0aW9uIjoiMjAzMC0wMS0wMVQwMDowMDowMFoifQ=="},
                 {"success_action_status", 204},
                 {"x-amz-algorithm", "AWS4-HMAC-SHA256"},
                 {"x-amz-signature", "fake-signature-" + job_id}};
  return json_reply(200, {{"link_id", link_id},
                          {"job_id", job_id},
                          {"project_url", "/studio/" + project_id},
                          {"upload_url", std::string("https://") + STORAGE_HOST + STORAGE_PATH},
                          {"upload_fields", fields},
                          {sync ? "sync_manifest" : "link_manifest", {{"clips", held}}}});
}

Reply FakeLink::complete(const std::string& job_id) {
  auto it = jobs_.find(job_id);
  if (it == jobs_.end()) return json_reply(404, {{"detail", "No such upload job."}});
  Job& job = it->second;
  if (job.completed)
    return json_reply(409, {{"detail", "This upload has already been submitted."}});
  // A refusal here leaves the job open, so the client can still upload and complete it afterwards.
  if (!stored_keys_.contains(job.key))
    return json_reply(400, {{"detail", "The upload has not arrived."}});
  job.completed = true;
  return json_reply(200, {{"status", "queued"}});
}

json FakeLink::completed_reply(const std::string& job_id, const Job& job) const {
  json receipt = json::object();
  for (const auto& [digest, text] : receipt_) receipt[digest] = text;
  return {{"status", "complete"},
          {"done", true},
          {"project_url", "/studio/" + job.project_id},
          {"studio_version_id", "version-" + job_id},
          {"audio_receipt", {{"clips", receipt}}}};
}

Reply FakeLink::status(const std::string& job_id) {
  auto it = jobs_.find(job_id);
  if (it == jobs_.end()) return json_reply(404, {{"detail", "Conversion job not found."}});
  Job& job = it->second;
  if (!job.completed)
    return json_reply(409, {{"detail", "The upload of this job is not complete."}});
  // Holds the count before this call, so the first poll of a completed job is 0.
  size_t poll = job.polls++;
  // The last reply set repeats: with two replies, polls 0, 1 and 2 give the first, second and
  // second, as min(2, 1) is 1. An empty list must not get here, since its size minus 1 would wrap;
  // it falls through to the built-in replies.
  if (conversion_replies_ && !conversion_replies_->empty())
    return json_reply(200, (*conversion_replies_)[std::min(poll, conversion_replies_->size() - 1)]);
  // The first poll is told to wait, so a client has to poll at least twice to see the end.
  if (poll == 0)
    return json_reply(
        200, {{"status", "processing"}, {"conversion_feedback", {{"stage", "process_audio"}}}});
  return json_reply(200, completed_reply(job_id, job));
}

std::optional<Reply> FakeLink::reply(const RecordedRequest& rec, bool authorized) {
  const std::string& path = rec.path;
  bool ours = (rec.method == "POST" && (path == LINK_PATH || path == SYNC_PATH ||
                                        path.starts_with(UPLOAD_COMPLETE_PREFIX))) ||
              (rec.method == "GET" && path.starts_with(CONVERSION_STATUS_PREFIX));
  // No value means the request isn't one of these calls. This comes before the token check, so
  // other paths don't get a 401 from here.
  if (!ours) return std::nullopt;
  if (!authorized) return json_reply(401, {{"detail", "Invalid or expired token."}});
  std::lock_guard lock(mutex_);
  if (path.starts_with(UPLOAD_COMPLETE_PREFIX))
    return complete(form_decode(path.substr(std::string_view(UPLOAD_COMPLETE_PREFIX).size())));
  if (path.starts_with(CONVERSION_STATUS_PREFIX))
    return status(form_decode(path.substr(std::string_view(CONVERSION_STATUS_PREFIX).size())));
  json body = parsed(rec.body);
  if (path == LINK_PATH) {
    if (!valid_link_body(body)) return json_reply(422, {{"detail", "Invalid link request."}});
    // Uses the number new_job is about to take, so with made_ at 2, link-3, project-3 and job-3
    // belong together. The lock held across both steps keeps another request from taking it first.
    std::string link_id = "link-" + std::to_string(made_ + 1);
    std::string project_id = "project-" + std::to_string(made_ + 1);
    links_[link_id] = project_id;
    return new_job(link_id, project_id, false);
  }
  if (!is_text_member(body, "link_id") || !body.contains("analytics_context"))
    return json_reply(422, {{"detail", "Invalid sync request."}});
  auto link = links_.find(body["link_id"].get<std::string>());
  if (link == links_.end())
    return json_reply(404,
                      {{"detail", {{"error_type", "not_found"}, {"message", "No such link."}}}});
  // A sync keeps the link's project and adds only a new job to it.
  return new_job(link->first, link->second, true);
}

Reply FakeLink::store(StoredUpload upload) {
  std::lock_guard lock(mutex_);
  const UploadPart* key_part = upload.part("key");
  const UploadPart* file = upload.part("file");
  // The key is copied, and has_file worked out, before upload is moved from: key_part and file
  // point into its parts and mustn't be used after that.
  std::string key = key_part != nullptr ? key_part->content : std::string();
  bool issued = std::any_of(jobs_.begin(), jobs_.end(),
                            [&](const auto& j) { return !key.empty() && j.second.key == key; });
  bool has_file = file != nullptr && !file->file_name.empty();
  // Recorded before the checks, so uploads() also shows forms that were refused.
  uploads_.push_back(std::move(upload));
  // Tested before the file, so a form with neither an issued key nor a file gets the 403.
  if (!issued) return storage_error(403, "AccessDenied", "Invalid according to Policy");
  if (!has_file)
    return storage_error(400, "InvalidArgument", "POST requires exactly one file upload.");
  // Reached only by accepted uploads; this entry is what lets complete take the job.
  stored_keys_.insert(key);
  Reply reply;
  // The same status that new_job names in success_action_status.
  reply.status = 204;
  reply.content_type = "application/xml";
  return reply;
}

}  // namespace quenlo::fake
