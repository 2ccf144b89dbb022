#pragma once
// A real browser for sign-in checks: Debian's headless Chromium, one process with a fresh
// profile per address opened, ended (by its process id) when this object goes. Tests that use
// it skip, saying so, when Chromium is not installed.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/opener.h"

namespace quenlo::test {

inline constexpr const char* CHROMIUM_PATH = "/usr/bin/chromium";

class ChromiumBrowser final : public Opener {
 public:
  static bool installed();
  // Profiles go below `profiles`.
  explicit ChromiumBrowser(std::filesystem::path profiles) : profiles_(std::move(profiles)) {}
  ~ChromiumBrowser() override;
  ChromiumBrowser(const ChromiumBrowser&) = delete;
  ChromiumBrowser& operator=(const ChromiumBrowser&) = delete;

  std::expected<void, std::string> open(const std::string& address) override;

 private:
  std::filesystem::path profiles_;
  std::mutex mutex_;
  std::vector<pid_t> started_;
};

}  // namespace quenlo::test
