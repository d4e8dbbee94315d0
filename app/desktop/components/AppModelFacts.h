#pragma once
// The signed-in facts answered by AppModel. The program makes one and hands it to every area's
// adapter. The model must outlive this object. The model's keyed changes of one turn become one
// `peopleChanged` and one `presenceChanged` with the people they named. Presence is known only while
// the model is connected; the connection coming or going says everyone's presence changed, at once.
#include <set>
#include <string>

#include "app/desktop/components/SignedInFacts.h"
#include "app/model/AppModel.h"

namespace corvane::app::desktop {

class AppModelFacts final : public SignedInFacts {
  Q_OBJECT

 public:
  explicit AppModelFacts(model::AppModel& model, QObject* parent = nullptr);

  std::string myUserId() const override { return model_->ownUserId(); }
  std::string personName(const std::string& user) const override { return model_->titles().personName(user); }
  std::string roomTitle(const model::RoomSummary& room) const override { return model_->titles().roomTitle(room); }
  std::optional<std::string> presence(const std::string& user) const override;

 private:
  model::AppModel* model_;
  // The people the model's changes named in this turn, said together when it ends.
  std::set<std::string> changedPeople_;
  std::set<std::string> changedPresence_;
};

}  // namespace corvane::app::desktop
