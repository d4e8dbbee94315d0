#pragma once
// The settings sheet until the full settings view exists: a list of entries ("Notifications",
// "Folders", …), each opening its page inside the sheet with "Back" above it, and "Close". A page
// is made when opened and deleted by "Back", so its loads start and end with its showing. Other
// areas add entries of their own.
#include <functional>
#include <vector>

#include <QDialog>
#include <QPointer>

#include "app/desktop/settings/SettingsContext.h"

class QStackedWidget;
class QVBoxLayout;

namespace corvane::app::desktop {

struct SettingsEntry {
  QString title;
  std::function<QWidget*(QWidget* parent)> makePage;
};

class SettingsStandInSheet final : public QDialog {
  Q_OBJECT

 public:
  // The area's five pages, then `extra` entries.
  SettingsStandInSheet(SettingsContext context, std::vector<SettingsEntry> extra, QWidget* parent = nullptr);

  // The page open in the sheet; null while the list shows.
  QWidget* openPage() const { return page_.data(); }
  void openEntry(const QString& title);
  void back();

 private:
  std::vector<SettingsEntry> entries_;
  QStackedWidget* stack_;
  QWidget* pageHolder_;
  QVBoxLayout* pageColumn_;
  QPointer<QWidget> page_;
};

}  // namespace corvane::app::desktop
