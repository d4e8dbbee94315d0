#include "app/desktop/shell/ShellModelWatch.h"

namespace corvane::app::desktop {

ShellModelWatch::ShellModelWatch(ShellScreenModel& model, LockWindowController& lock,
                                 std::function<void(int count)> setBadge, QObject* parent)
    : QObject(parent),
      model_(model),
      lock_(lock),
      setBadge_(std::move(setBadge)),
      badge_(unreadBadgeCount(model.rooms())),
      unread_(model, [this](std::size_t unread) {
        if (const std::optional<int> count = badge_.update(unreadBadgeCount(unread)); count && setBadge_) {
          setBadge_(*count);
        }
      }) {
  connect(&model_, &ShellScreenModel::changed, this, [this](model::AppField field) {
    if (field == model::AppField::phase) updateLockWindow();
  });
  connect(&model_, &ShellScreenModel::lockedChanged, this, [this] { updateLockWindow(); });
  updateLockWindow();
}

void ShellModelWatch::updateLockWindow() { lock_.lockWindowChanged(lockWindowWanted(model_.phase(), model_.locked())); }

}  // namespace corvane::app::desktop
