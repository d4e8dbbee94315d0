#pragma once
// The keys sheet ("Your keys"): from the model's keys, the notice that this device is set up, or the
// one step that is next: linking this device, or saving a recovery key (while the account moves to
// new keys, too). It swaps its step when the keys change, which also stops a link request's checks.
// Its own button ("Done" once nothing is left to do, "Close" while a step waits) closes it; a key
// shown but not saved is dropped with it.
#include <QDialog>
#include <QPointer>

#include "app/desktop/components/KeysBanner.h"
#include "app/desktop/lock/KeysContext.h"
#include "app/desktop/lock/KeysRules.h"

class QPushButton;
class QSpacerItem;
class QVBoxLayout;

namespace corvane::app::desktop {

class KeysView final : public QDialog {
  Q_OBJECT

 public:
  KeysView(KeysContext context, QWidget* parent = nullptr);

  KeysContent content() const { return content_; }
  // The step on screen: a LinkThisDevice, a SaveRecoveryKey or the set-up notice.
  QWidget* step() const { return step_.data(); }
  // The sheet's own button, which closes it.
  QPushButton* doneButton() const { return done_; }

 private:
  void follow(model::AppField field);
  void showContent(KeysContent content);

  KeysContext context_;
  KeysContent content_;
  QVBoxLayout* stepColumn_ = nullptr;
  QPointer<QWidget> step_;
  QPushButton* done_ = nullptr;
  // Balances the button so that the title sits in the middle.
  QSpacerItem* balance_ = nullptr;
};

// The keys sheet for a parent, as the keys banner and the settings open it.
KeysBanner::SheetFactory keysSheetFactory(KeysContext context);

}  // namespace corvane::app::desktop
