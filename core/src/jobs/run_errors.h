#pragma once
// The wording of errors that long jobs show: a raw error text (a request error, a poll result, a
// file error) becomes one short sentence for the user and, for some errors, one button.
#include <optional>
#include <string>
#include <string_view>

#include "jobs/error_action.h"

namespace quenlo {

inline constexpr const char* SUPPORT_EMAIL = "support@lyvo.ai";

struct UserError {
  std::string message;
  std::optional<ErrorAction> action;
  bool operator==(const UserError&) const = default;
};

// `context` says where the error arose: "request" (a Create run), "take" (a take worker),
// "upload", "account". Pure: reads nothing but its arguments.
UserError classify_error(std::string_view error, std::string_view context);

}  // namespace quenlo
