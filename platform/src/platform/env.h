#pragma once
// Environment seam: code reads variables through an Env so tests never have to setenv while
// threads run.
#include <map>
#include <optional>
#include <string>

namespace quenlo {

class Env {
 public:
  virtual ~Env() = default;
  // The variable's value when present (possibly empty), nothing when absent.
  virtual std::optional<std::string> get(const std::string& name) const = 0;
};

// Reads the real process environment on every call.
Env& process_env();

}  // namespace quenlo
