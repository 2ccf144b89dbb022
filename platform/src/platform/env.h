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
