#pragma once
// The keys sheet's step that gives a new recovery key (made by the core when the step is made, one
// per appearance), offers to copy it, and once the person says they saved it, saves it, or moves the
// account to new keys with it. The save runs on after the step went, and then shows nothing. The
// key leaves only marked as a secret for clipboard managers, and a clipboard (or primary selection)
// still holding it is emptied when the sheet closes.
#include <QWidget>
#include <string>

#include "app/desktop/lock/KeysContext.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/secure/SecretBuffer.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace corvane::app::desktop {

class FailureSection;

class SaveRecoveryKey final : public QWidget {
  Q_OBJECT

 public:
  SaveRecoveryKey(KeysContext context, bool upgrade, QWidget* parent = nullptr);
  ~SaveRecoveryKey() override;

  QString shownKey() const;
  QLabel* keyLabel() const { return key_; }
  QPushButton* copyButton() const { return copy_; }
  // Whether "Copy" shows that it just copied the key (a check mark for a moment).
  bool showsCopied() const { return copied_; }
  QCheckBox* savedToggle() const { return saved_; }
  QPushButton* actionButton() const { return action_; }
  QString message() const;

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void save();
  void refreshAction();
  void copyKey();
  void restyleCopy();
  // Empties the clipboard and the primary selection of this key, where they hold it.
  void forgetCopies() const;
  // Saves the key and checks the keys again once saved.
  static async::Task<model::Done> runSave(std::shared_ptr<KeysScreenModel> model, bool upgrade, std::string code);

  KeysContext context_;
  bool upgrade_;
  secure::SecretBuffer recovery_;  // the key's text, wiped when the step goes
  bool saving_ = false;

  QLabel* key_ = nullptr;
  QPushButton* copy_ = nullptr;
  QTimer* copiedFor_ = nullptr;
  bool copied_ = false;
  QCheckBox* saved_ = nullptr;
  QPushButton* action_ = nullptr;
  FailureSection* failure_ = nullptr;
  ViewTasks tasks_{context_.main};
};

}  // namespace corvane::app::desktop
