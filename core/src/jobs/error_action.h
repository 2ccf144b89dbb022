#pragma once
// A button offered beside an error: what it does and its caption.
#include <string>

namespace quenlo {

struct ErrorAction {
  std::string command;  // e.g. "create-again"
  std::string label;    // e.g. "Try again"

  bool operator==(const ErrorAction&) const = default;
};

}  // namespace quenlo
