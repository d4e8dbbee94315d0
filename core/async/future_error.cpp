/*
 * Builds an error's message from its kind and any text.
 */
#include "async/future_error.h"

namespace corvane::async {

std::string FutureError::message() const {
  switch (kind_) {
    case Kind::NoResult: return "no result";
    // has_text_ decides, not emptiness: failed("") still gives "operation failed: ".
    case Kind::Failed: return has_text_ ? "operation failed: " + text_ : "operation failed";
  }
  return "operation failed";
}

}  // namespace corvane::async
