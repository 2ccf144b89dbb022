#pragma once
// Opens an address (a web page) with the system's default application. A seam: tests record
// the addresses or play the browser themselves.
#include <expected>
#include <string>

#include "platform/tool_runner.h"

namespace quenlo {

class Opener {
 public:
  virtual ~Opener() = default;
  // Waits until the system has taken the address; the error text says why it could not.
  virtual std::expected<void, std::string> open(const std::string& address) = 0;
};

// Runs "/usr/bin/open -- <address>" through a ToolRunner. The "--" keeps an address that begins
// with "-" from being read as an option.
class ToolOpener final : public Opener {
 public:
  explicit ToolOpener(ToolRunner& runner) : runner_(runner) {}
  std::expected<void, std::string> open(const std::string& address) override;

 private:
  ToolRunner& runner_;
};

inline constexpr const char* OPEN_TOOL = "/usr/bin/open";

// The process's opener, on the real tool runner; never destroyed.
Opener& system_opener();

}  // namespace quenlo
