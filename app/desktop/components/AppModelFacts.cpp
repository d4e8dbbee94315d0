#include "app/desktop/components/AppModelFacts.h"

#include <utility>

namespace corvane::app::desktop {

AppModelFacts::AppModelFacts(model::AppModel& model, QObject* parent) : SignedInFacts(parent), model_(&model) {
  model::ModelChanges* changes = &model_->changes();
  connect(changes, &model::ModelChanges::personChanged, this,
          [this](const std::string& user) { changedPeople_.insert(user); });
  connect(changes, &model::ModelChanges::presenceChanged, this,
          [this](const std::string& user) { changedPresence_.insert(user); });
  connect(changes, &model::ModelChanges::flushed, this, [this] {
    if (const std::set<std::string> people = std::exchange(changedPeople_, {}); !people.empty()) {
      emit peopleChanged(people);
    }
    if (const std::set<std::string> presence = std::exchange(changedPresence_, {}); !presence.empty()) {
      emit presenceChanged(presence);
    }
  });
}

std::optional<std::string> AppModelFacts::presence(const std::string& user) const {
  const auto& online = model_->presence();
  const auto found = online.find(user);
  if (found == online.end()) return std::nullopt;
  return found->second;
}

}  // namespace corvane::app::desktop
