#pragma once
// What the main window shows for each phase of the model.
#include <optional>
#include <string>

#include "app/model/AppPhase.h"

namespace corvane::app::desktop {

enum class RootContent { loading, signIn, home };

struct RootScreen {
  RootContent content = RootContent::loading;
  std::optional<std::string> loadingText{};  // beside the spinner, only while opening
  bool operator==(const RootScreen&) const = default;
};

// `starting` a bare spinner, `signedOut` the sign-in, `opening` the spinner with "Opening your
// chats…", `ready` the home window.
RootScreen rootScreenFor(model::AppPhase phase);

}  // namespace corvane::app::desktop
