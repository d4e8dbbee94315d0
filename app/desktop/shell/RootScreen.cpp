#include "app/desktop/shell/RootScreen.h"

namespace corvane::app::desktop {

RootScreen rootScreenFor(model::AppPhase phase) {
  switch (phase) {
    case model::AppPhase::starting: return {RootContent::loading, std::nullopt};
    case model::AppPhase::signedOut: return {RootContent::signIn, std::nullopt};
    case model::AppPhase::opening: return {RootContent::loading, std::string("Opening your chats…")};
    case model::AppPhase::ready: return {RootContent::home, std::nullopt};
  }
  return {};
}

}  // namespace corvane::app::desktop
