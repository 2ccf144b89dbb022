#pragma once
// What the account refresh learns about the signed-in user's allowance.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenlo {

struct ModelInfo {
  std::string key;  // the model id a Create sends
  std::string name;
  std::optional<int64_t> credit_cost;
  bool operator==(const ModelInfo&) const = default;
};

struct AccountInfo {
  std::optional<int64_t>
      credits;  // none when unknown, or when remaining and monthly limit are both 0
  std::optional<int64_t> create_cost;
  std::vector<ModelInfo> models;
  std::optional<bool> has_studio_access;  // none when the studio-access call failed
  bool operator==(const AccountInfo&) const = default;
};

}  // namespace quenlo
