#include "app/desktop/shell/SignInRule.h"

namespace corvane::app::desktop {

bool canContinue(std::string_view email, std::string_view clientId) {
  return email.find('@') != std::string_view::npos && email.find('.') != std::string_view::npos && !clientId.empty();
}

}  // namespace corvane::app::desktop
