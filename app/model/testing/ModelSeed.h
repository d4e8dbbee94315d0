#pragma once
// Test helper: the model's parts to write, for tests, benchmarks and fuzz targets that set up a
// state directly instead of through the events and answers that would lead to it. Screens read the
// parts through AppModel's const accessors; only this helper and the model's own layer write them.
//
//   model::testing::seed(model).directory().rooms.set({room});
#include "app/model/AppModel.h"
#include "app/model/PartsKey.h"

namespace corvane::app::model::testing {

class ModelSeed {
 public:
  explicit ModelSeed(AppModel& model) : model_(&model) {}

  RoomDirectory& directory() const { return model_->directory(PartsKey{}); }
  RoomHistories& histories() const { return model_->histories(PartsKey{}); }
  PendingOutbox& pendingOutbox() const { return model_->pendingOutbox(PartsKey{}); }
  PresenceBoard& presenceBoard() const { return model_->presenceBoard(PartsKey{}); }
  Notices& notices() const { return model_->notices(PartsKey{}); }
  AccountState& account() const { return model_->account(PartsKey{}); }

 private:
  AppModel* model_;
};

inline ModelSeed seed(AppModel& model) { return ModelSeed(model); }

}  // namespace corvane::app::model::testing
