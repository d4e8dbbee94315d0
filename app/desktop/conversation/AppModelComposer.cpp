#include "app/desktop/conversation/AppModelComposer.h"

#include <algorithm>

#include "app/desktop/components/DesktopLog.h"

namespace corvane::app::desktop {

namespace {

// The whole fields a composer shows; its room, its members and the people come keyed (below), so
// that a message into another room, or another person's change, costs an open composer nothing.
bool composerShowsField(model::AppField field) {
  using model::AppField;
  return field == AppField::keys || field == AppField::phase;
}

// Makes the composer follow the model: its own room's summary and members, the room coming or
// going, the people.
void followModel(Composer* composer, model::AppModel& model, const std::string& room) {
  const model::ModelChanges& changes = model.changes();
  QObject::connect(&model, &model::AppModel::changed, composer, [composer](model::AppField field) {
    if (composerShowsField(field)) composer->refresh();
  });
  const auto ownRoom = [composer, room](const std::string& changed) {
    if (changed == room) composer->refresh();
  };
  QObject::connect(&changes, &model::ModelChanges::roomSummaryChanged, composer, ownRoom);
  QObject::connect(&changes, &model::ModelChanges::membersChanged, composer, ownRoom);
  const auto roomCameOrWent = [composer, room](const std::vector<std::string>& rooms) {
    if (std::find(rooms.begin(), rooms.end(), room) != rooms.end()) composer->refresh();
  };
  QObject::connect(&changes, &model::ModelChanges::roomsAdded, composer, roomCameOrWent);
  QObject::connect(&changes, &model::ModelChanges::roomsRemoved, composer, roomCameOrWent);
  QObject::connect(&changes, &model::ModelChanges::personChanged, composer,
                   [composer](const std::string&) { composer->refresh(); });
}

}  // namespace

const model::RoomSummary* AppModelComposer::room(const std::string& room) const {
  return model_->directory().findRoom(room);
}

void AppModelComposer::typing(const std::string& room) {
  const model::Done signalled = model_->sending().typing(room);
  // A typing signal is a courtesy: a failed one is not worth a message, only a log line.
  if (!signalled && signalled.error().shown()) logFailure("typing", signalled.error());
}

async::Task<model::Outcome<std::string>> AppModelComposer::uploadFile(std::string room, bridge::Bytes bytes,
                                                                      std::string name, std::string mime) {
  return model_->sending().uploadFile(std::move(room), std::move(bytes), std::move(name), std::move(mime));
}

ComposerFactory appModelComposerFactory(model::AppModel& model, std::shared_ptr<const SignedInFacts> facts,
                                        ComposerContext context) {
  if (!context.model) context.model = std::make_shared<AppModelComposer>(model, std::move(facts));
  return [&model, context = std::move(context)](const std::string& room, const std::optional<std::string>& threadRoot,
                                                QWidget* parent) -> QWidget* {
    auto* composer = new Composer(context, room, threadRoot, parent);
    followModel(composer, model, room);
    return composer;
  };
}

}  // namespace corvane::app::desktop
