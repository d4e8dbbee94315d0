#pragma once
// The update check's alerts as message boxes over the application's window, opened and not run
// modally; every text in them is plain text.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/desktop/shell/UpdateOffer.h"

class QMessageBox;

namespace corvane::app::desktop {

// A message box whose text and informative text are both plain text; accessible by `name`.
QMessageBox* makePlainMessageBox(QWidget* parent, const QString& name, const QString& text,
                                 const QString& informative);

class UpdateAlertBoxes final : public UpdateAlerts {
 public:
  // `parentWindow` gives the window the alerts sit over (none: a window of their own).
  explicit UpdateAlertBoxes(std::function<QWidget*()> parentWindow) : parentWindow_(std::move(parentWindow)) {}

  void upToDate() override;
  void notSetUp() override;
  void checkFailed(const std::string& reason) override;
  async::Task<bool> offer(platform::UpdateFeed feed) override;
  void installFailed(const std::string& message) override;

 private:
  QWidget* parent() const { return parentWindow_ ? parentWindow_() : nullptr; }
  std::function<QWidget*()> parentWindow_;
};

}  // namespace corvane::app::desktop
