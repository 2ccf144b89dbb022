/*
 * Looks variables up in the process's own environment and copies each value out, so a result does
 * not change when the environment later does.
 */
#include "platform/env.h"

#include <cstdlib>

namespace quenlo {
namespace {

class ProcessEnv final : public Env {
 public:
  std::optional<std::string> get(const std::string& name) const override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
};

}  // namespace

Env& process_env() {
  static auto* env = new ProcessEnv();
  return *env;
}

}  // namespace quenlo
