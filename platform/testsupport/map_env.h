#pragma once
// An environment for tests: only the variables the test sets, none of the process's own.
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/env.h"

namespace quenlo {

class MapEnv final : public Env {
 public:
  MapEnv() = default;
  MapEnv(std::initializer_list<std::pair<const std::string, std::string>> values)
      : values_(values) {}
  std::optional<std::string> get(const std::string& name) const override;
  void set(const std::string& name, std::string value) { values_[name] = std::move(value); }
  void unset(const std::string& name) { values_.erase(name); }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace quenlo
