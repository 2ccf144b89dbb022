/*
 * Turns an exception stored on a worker thread into a log line and a sentence for the user.
 */
#include "jobs/job_guard.h"

#include <fmt/format.h>

#include <new>

#include "base/log.h"

namespace quenlo {
namespace {

// A stored exception shows its type only when rethrown. The pointer must not be null, as
// rethrowing a null one is undefined.
bool out_of_memory(const std::exception_ptr& fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::string fault_description(const std::exception_ptr& fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unexpected error";
  }
}

std::string job_fault_text(std::string_view task, const std::exception_ptr& fault) {
  if (out_of_memory(fault)) return fmt::format("There wasn\u2019t enough memory to {}.", task);
  return fmt::format("Couldn\u2019t {}: {}", task, fault_description(fault));
}

std::string report_job_fault(const Env& env, std::string_view area, std::string_view task,
                             const std::exception_ptr& fault) {
  // The log keeps the exception's own text, even for a failed allocation, where the user's
  // sentence leaves it out.
  log_line(env, fmt::format("{}: {}", area, fault_description(fault)));
  return job_fault_text(task, fault);
}

}  // namespace quenlo
