/*
 * The base copies the text first, so the member can then move it.
 */
#include "app/platform/AppLockError.h"

#include <utility>

namespace corvane::app::platform {

AppLockError::AppLockError(Kind kind_, int status_, std::string text_)
    : std::runtime_error(text_), kind(kind_), status(status_), text(std::move(text_)) {}

}  // namespace corvane::app::platform
