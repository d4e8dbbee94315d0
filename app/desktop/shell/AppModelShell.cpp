/*
 * Passes the application model's signals on as the shell's own, so that a view can listen to
 * ShellScreenModel without knowing AppModel. The constructor makes the connections; the other
 * methods here read or act on the model when called.
 */
#include "app/desktop/shell/AppModelShell.h"

#include <utility>

namespace corvane::app::desktop {

AppModelShell::AppModelShell(model::AppModel& model, std::shared_ptr<const SignedInFacts> facts, QObject* parent)
    : ShellScreenModel(parent), model_(&model), facts_(std::move(facts)) {
  connect(model_, &model::AppModel::changed, this, &ShellScreenModel::changed);
  connect(&model_->lock(), &model::AppLockState::lockedChanged, this, &ShellScreenModel::lockedChanged);
  model::ModelChanges* changes = &model_->changes();
  connect(changes, &model::ModelChanges::roomSummaryChanged, this, &ShellScreenModel::roomSummaryChanged);
  connect(changes, &model::ModelChanges::linesInserted, this, &ShellScreenModel::linesInserted);
  connect(changes, &model::ModelChanges::linesChanged, this, &ShellScreenModel::linesChanged);
  connect(changes, &model::ModelChanges::roomsAdded, this, &ShellScreenModel::roomsCameOrWent);
  connect(changes, &model::ModelChanges::roomsRemoved, this, &ShellScreenModel::roomsCameOrWent);
  connect(changes, &model::ModelChanges::membersChanged, this, &ShellScreenModel::membersChanged);
  connect(changes, &model::ModelChanges::roomSettingsChanged, this, &ShellScreenModel::roomSettingsChanged);
  connect(changes, &model::ModelChanges::loadChanged, this, &ShellScreenModel::loadChanged);
  // Qt calls a signal's receivers in the order they were connected, which is why facts made
  // earlier over the same model speak before this turnEnded.
  connect(changes, &model::ModelChanges::flushed, this, &ShellScreenModel::turnEnded);
}

std::shared_ptr<const model::SessionScope> AppModelShell::sessionScope() const { return model_->scope(); }

void AppModelShell::dismissLinkPrompt(const std::string& session) {
  const std::optional<bridge::LinkPrompt>& prompt = model_->linkPrompt();
  // The session must match, so a late dismissal of one prompt leaves a newer one alone: with B's
  // prompt showing, a call for A does nothing.
  if (prompt && prompt->session == session) model_->dismissLinkPrompt();
}

}  // namespace corvane::app::desktop
