#pragma once
// A job on a worker thread ends with exactly one result event, even when something inside it
// throws (memory running out while a large take is handled, say): the fault becomes the job's
// failure, told in the user's words, and the host process goes on.
#include <exception>
#include <expected>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace quenlo {

// The fault's own description (what() of a standard exception).
std::string fault_description(const std::exception_ptr& fault);

// "There wasn’t enough memory to {task}." for a failed allocation, else "Couldn’t {task}: {what}".
std::string job_fault_text(std::string_view task, const std::exception_ptr& fault);

// Logs "{area}: {what}" in the log of the environment's data folder and returns job_fault_text.
std::string report_job_fault(const Env& env, std::string_view area, std::string_view task,
                             const std::exception_ptr& fault);

// Runs the step (returning std::expected<T, std::string>); a fault thrown out of it comes back
// as the step's error, reported as report_job_fault does.
template <class Step>
auto run_guarded(const Env& env, std::string_view area, std::string_view task, Step&& step)
    -> decltype(step()) {
  try {
    return step();
  } catch (...) {
    return std::unexpected(report_job_fault(env, area, task, std::current_exception()));
  }
}

}  // namespace quenlo
