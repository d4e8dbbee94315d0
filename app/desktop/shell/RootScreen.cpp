#include "app/desktop/shell/RootScreen.h"

namespace corvane::app::desktop {

RootScreen rootScreenFor(model::AppModel::Phase phase) {
  switch (phase) {
    case model::AppModel::Phase::starting:
      return {RootContent::loading, std::nullopt};
    case model::AppModel::Phase::signedOut:
      return {RootContent::signIn, std::nullopt};
    case model::AppModel::Phase::opening:
      return {RootContent::loading, std::string("Opening your chats…")};
    case model::AppModel::Phase::ready:
      return {RootContent::home, std::nullopt};
  }
  return {};
}

}  // namespace corvane::app::desktop
