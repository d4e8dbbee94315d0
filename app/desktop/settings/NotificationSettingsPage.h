#pragma once
// The notifications page: which messages notify, whether they show their text, a pause, and quiet
// hours. Everything but the two quiet-hours pickers is drawn from the model's preferences on each
// redraw and changed through the model; the pickers are the page's own, filled from the stored
// times when the page is shown (which saves nothing).
#include <QWidget>

#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/settings/NotificationSettingsRules.h"
#include "app/desktop/settings/SettingsContext.h"
#include "app/model/values/QuietTime.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QTimeEdit;

namespace corvane::app::desktop {

class FormSection;

class NotificationSettingsPage final : public QWidget {
  Q_OBJECT

 public:
  explicit NotificationSettingsPage(SettingsContext context, QWidget* parent = nullptr);

  model::ClockTime quietFrom() const { return quietFrom_; }
  model::ClockTime quietTo() const { return quietTo_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void redraw();
  void redrawPause();
  void loadQuietTimes();
  void pickersChanged();
  void pause(PauseChoice choice);

  SettingsContext context_;
  ViewTasks tasks_;
  model::ClockTime quietFrom_ = kQuietFromDefault;
  model::ClockTime quietTo_ = kQuietToDefault;
  QComboBox* level_;
  QCheckBox* preview_;
  FormSection* pauseGroup_;
  QCheckBox* quiet_;
  QWidget* fromRow_;
  QWidget* toRow_;
  QTimeEdit* from_;
  QTimeEdit* to_;
  QLabel* quietFooter_;
};

}  // namespace corvane::app::desktop
