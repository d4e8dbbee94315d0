/*
 * Rethrows the stored exception so that the catch clauses can sort it by type.
 */
#include "app/kit/http/FailureText.h"

#include <stdexcept>

namespace corvane::app::kit {

std::string failureText(const std::exception_ptr& failure) noexcept {
  try {
    if (failure) std::rethrow_exception(failure);
    return "no failure";
  } catch (const std::exception& error) {
    // Copying the text may itself throw when memory runs out.
    try {
      return error.what();
    } catch (...) {
      return {};
    }
  } catch (...) {
    return "an unknown failure";
  }
}

}  // namespace corvane::app::kit
