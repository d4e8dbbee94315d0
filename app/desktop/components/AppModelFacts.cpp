#include "app/desktop/components/AppModelFacts.h"

#include <utility>

namespace corvane::app::desktop {

AppModelFacts::AppModelFacts(model::AppModel& model, QObject* parent) : SignedInFacts(parent), model_(&model) {
  model::ModelChanges* changes = &model_->changes();
  connect(changes, &model::ModelChanges::personChanged, this,
          [this](const std::string& user) { changedPeople_.insert(user); });
  connect(changes, &model::ModelChanges::presenceChanged, this,
          [this](const std::string& user) { changedPresence_.insert(user); });
  // Presence comes over the connection: when it comes or goes, so does everyone's presence.
  connect(model_, &model::AppModel::changed, this, [this](model::AppField field) {
    if (field != model::AppField::connected) return;
    std::set<std::string> users;
    for (const auto& [user, status] : model_->presence()) users.insert(user);
    if (!users.empty()) emit presenceChanged(users);
  });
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
  // While the connection is down the statuses held are those of before: no one is shown online,
  // as the connection status says that nothing is known.
  if (!model_->connected()) return std::nullopt;
  const auto& online = model_->presence();
  const auto found = online.find(user);
  if (found == online.end()) return std::nullopt;
  return found->second;
}

}  // namespace corvane::app::desktop
