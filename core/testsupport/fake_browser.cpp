/*
 * Plays the browser's part in a sign-in with plain GET requests. open records the address,
 * reserves a slot in visits_ and starts a thread; visit fetches the page, then its redirect
 * target, and fills that slot; finished_visits joins the threads and returns the results. mutex_
 * guards the lists but is not held during network calls. The icon and stop switches are read
 * without it, so set them before open.
 */
#include "fake_browser.h"

#include <curl/curl.h>

#include <memory>

namespace quenlo::test {
namespace {

struct Fetched {
  long status = 0;
  std::string body;
  std::string location;
  std::string error;  // empty when an answer came
};

// libcurl treats any return value other than the number of bytes offered as a write error and ends
// the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// One GET, redirects not followed; the server's redirect target is reported instead.
Fetched fetch(const std::string& url, const std::string& ca_file) {
  // Visits run on several threads; a static local is initialised once, with the other threads
  // waiting for it.
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  Fetched out;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_ready ? curl_easy_init() : nullptr,
                                                        &curl_easy_cleanup);
  if (!h) {
    out.error = "no curl handle";
    return out;
  }
  curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(h.get(), CURLOPT_CAINFO, ca_file.c_str());
  // Proxy settings from the environment must not divert requests meant for local servers.
  curl_easy_setopt(h.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, 20'000L);
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &out.body);
  CURLcode rc = curl_easy_perform(h.get());
  if (rc != CURLE_OK) out.error = curl_easy_strerror(rc);
  curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &out.status);
  char* location = nullptr;
  // The string belongs to the curl handle, so it is copied before the handle is cleaned up.
  if (curl_easy_getinfo(h.get(), CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
    out.location = location;
  return out;
}

std::string origin_of(const std::string& url) {
  // Starting three characters past the "://" match skips the scheme's own slashes. With no path,
  // find gives npos and substr keeps the whole text.
  size_t slash = url.find('/', url.find("://") + 3);
  return url.substr(0, slash);
}

}  // namespace

FakeBrowser::~FakeBrowser() {
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

std::expected<void, std::string> FakeBrowser::open(const std::string& address) {
  std::lock_guard lock(mutex_);
  opened_.push_back(address);
  if (!refusal_.empty()) return std::unexpected(refusal_);
  // The slot is added before the thread starts, so results stay in opening order whichever visit
  // ends first. The thread gets an index because growing the vector can move its elements.
  visits_.push_back({address, 0, {}, 0, {}, {}});
  threads_.emplace_back(&FakeBrowser::visit, this, visits_.size() - 1, address);
  return {};
}

void FakeBrowser::visit(size_t index, std::string address) {
  BrowserVisit v{address, 0, {}, 0, {}, {}};
  Fetched page = fetch(address, ca_file_);
  v.authorize_status = page.status;
  v.callback_address = page.location;
  v.error = page.error;
  bool follow = page.error.empty() && !page.location.empty() && !stop_at_page_;
  if (follow && icon_first_) fetch(origin_of(page.location) + "/favicon.ico", ca_file_);
  if (follow) {
    Fetched callback = fetch(page.location, ca_file_);
    v.callback_status = callback.status;
    v.callback_body = callback.body;
    if (!callback.error.empty()) v.error = callback.error;
  }
  std::lock_guard lock(mutex_);
  visits_[index] = std::move(v);
}

void FakeBrowser::refuse_with(std::string error) {
  std::lock_guard lock(mutex_);
  refusal_ = std::move(error);
}

std::vector<std::string> FakeBrowser::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::vector<BrowserVisit> FakeBrowser::finished_visits() {
  std::vector<std::thread> running;
  {
    // The threads are taken out under the lock but joined without it: visit needs the same mutex
    // to store its result, so joining while holding it would deadlock.
    std::lock_guard lock(mutex_);
    running.swap(threads_);
  }
  for (auto& t : running) t.join();
  std::lock_guard lock(mutex_);
  return visits_;
}

}  // namespace quenlo::test
