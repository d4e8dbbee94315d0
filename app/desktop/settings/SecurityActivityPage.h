#pragma once
// The security activity page: what happened to the account and its devices, loaded when the page
// is shown, a busy indicator until then, "Nothing yet." for an empty list. Read only.
#include <QWidget>

#include "app/desktop/components/FormList.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/settings/SettingsContext.h"

class QLabel;
class QListView;
class QProgressBar;

namespace corvane::app::desktop {

class FormSection;
class SecurityEventItems;

class SecurityActivityPage final : public QWidget {
  Q_OBJECT

 public:
  explicit SecurityActivityPage(SettingsContext context, QWidget* parent = nullptr);

  bool loaded() const { return loaded_; }
  SecurityEventItems* items() const { return items_; }
  QListView* list() const { return list_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void showEvents(model::Outcome<std::vector<model::SecurityEvent>> events);

  SettingsContext context_;
  ViewTasks tasks_;
  bool loaded_ = false;
  SecurityEventItems* items_;
  QProgressBar* busy_;
  WrappingText* empty_;
  FormSection* section_;
  FormList* list_;
};

}  // namespace corvane::app::desktop
