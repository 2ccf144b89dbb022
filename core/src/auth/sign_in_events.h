#pragma once
// What a sign-in reports while it runs: progress texts, then exactly one SignedIn or SignInFailed.
// Each names the sign-in it belongs to; the sink the engine hands in stamps that id.
#include <functional>
#include <string>
#include <variant>

#include "api/session.h"
#include "base/job_id.h"

namespace quenlo {

struct SignInProgress {
  JobId job = 0;
  std::string text;
};
struct SignedIn {
  JobId job = 0;
  Session session;
};
struct SignInFailed {
  JobId job = 0;
  std::string error;
};

using SignInEvent = std::variant<SignInProgress, SignedIn, SignInFailed>;

// Where a sign-in's reports go; the engine hands in one that forwards to its worker events.
using SignInSink = std::function<void(SignInEvent)>;

}  // namespace quenlo
