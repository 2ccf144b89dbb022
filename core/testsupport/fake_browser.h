#pragma once
// A browser for sign-in tests: "opening" an address visits the fake service's authorisation page
// over TLS and follows its redirect to the app's loopback callback, on a thread of its own, as a
// real browser does after the app has handed it the address.
#include <expected>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/opener.h"

namespace quenlo::test {

struct BrowserVisit {
  std::string address;           // what the app asked to open
  long authorize_status = 0;     // the service's answer to the authorisation page
  std::string callback_address;  // where the service sent the browser
  long callback_status = 0;      // the loopback server's answer (0: none)
  std::string callback_body;
  std::string error;  // a transport failure on the way
};

class FakeBrowser final : public Opener {
 public:
  // ca_file: the PEM of the fake service's CA.
  explicit FakeBrowser(std::string ca_file) : ca_file_(std::move(ca_file)) {}
  ~FakeBrowser() override;
  FakeBrowser(const FakeBrowser&) = delete;
  FakeBrowser& operator=(const FakeBrowser&) = delete;

  std::expected<void, std::string> open(const std::string& address) override;

  // Later opens fail with this text and visit nothing.
  void refuse_with(std::string error);
  // Before the callback, ask the loopback server for a tab icon as browsers do.
  void ask_for_icon_first(bool on) { icon_first_ = on; }
  // Leave the page open without following the redirect (the user never comes back).
  void stop_at_authorize_page(bool on) { stop_at_page_ = on; }

  std::vector<std::string> opened() const;
  // Waits for every visit started so far, then returns them in order.
  std::vector<BrowserVisit> finished_visits();

 private:
  void visit(size_t index, std::string address);

  std::string ca_file_;
  mutable std::mutex mutex_;
  std::string refusal_;
  bool icon_first_ = false;
  bool stop_at_page_ = false;
  std::vector<std::string> opened_;
  std::vector<BrowserVisit> visits_;
  std::vector<std::thread> threads_;
};

}  // namespace quenlo::test
