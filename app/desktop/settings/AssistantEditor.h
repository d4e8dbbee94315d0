#pragma once
// The assistant editor: a window-modal sheet over a copy of one assistant's draft (or a new one),
// saved through the model. "Save" is enabled while the draft is complete and no save is running;
// a refused save keeps the sheet open with the draft as it was and shows the reason in the banner.
#include <functional>
#include <vector>

#include <QDialog>

#include "app/desktop/settings/AssistantDraft.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/settings/SettingsContext.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace corvane::app::desktop {

class LimitStepper;

class AssistantEditor final : public QDialog {
  Q_OBJECT

 public:
  // Deleted when closed. `saved` runs after a successful save, before the sheet closes.
  AssistantEditor(SettingsContext context, AssistantDraft draft, std::vector<model::AiConnection> connections,
                  std::function<void()> saved, QWidget* parent = nullptr);

  const AssistantDraft& draft() const { return draft_; }
  bool saving() const { return saving_; }

 private:
  void showDraft();
  void fillKeys();
  void fillModels();
  void updateState();
  void save();

  SettingsContext context_;
  ViewTasks tasks_;
  AssistantDraft draft_;
  std::vector<model::AiConnection> connections_;
  std::function<void()> saved_;
  bool saving_ = false;
  QLabel* title_;
  QLineEdit* name_;
  QWidget* handleRow_;
  QLineEdit* handle_;
  QCheckBox* enabled_;
  QComboBox* provider_;
  QWidget* keyRow_;
  QComboBox* key_;
  QWidget* modelRow_;
  QComboBox* model_;
  QLineEdit* modelId_;
  LimitStepper* limit_;
  QPushButton* save_;
};

}  // namespace corvane::app::desktop
