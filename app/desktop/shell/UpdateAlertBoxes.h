#pragma once
// The update check's alerts as message boxes over the application's window, opened and not run
// modally; every text in them is plain text.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/desktop/shell/UpdateOffer.h"

class QMessageBox;

namespace corvane::app::desktop {

// The narrowest a plain message box gets, so that the window manager has room for its title.
inline constexpr int kPlainMessageBoxMinimumWidth = 360;

// A message box whose text and informative text are both plain text; accessible by `name`.
QMessageBox* makePlainMessageBox(QWidget* parent, const QString& name, const QString& text,
                                 const QString& informative);
// Changes a plain box's informative text, keeping it plain and the box at its least width.
void setPlainInformativeText(QMessageBox& box, const QString& informative);
void keepPlainMessageBoxWidth(QMessageBox& box);

class UpdateAlertBoxes final : public UpdateAlerts {
 public:
  // `parentWindow` gives the window the alerts sit over (none: a window of their own).
  explicit UpdateAlertBoxes(std::function<QWidget*()> parentWindow) : parentWindow_(std::move(parentWindow)) {}

  void upToDate() override;
  void checkFailed(const std::string& reason) override;
  async::Task<bool> offer(platform::UpdateFeed feed) override;
  void installFailed(const std::string& message) override;

 private:
  QWidget* parent() const { return parentWindow_ ? parentWindow_() : nullptr; }
  std::function<QWidget*()> parentWindow_;
};

}  // namespace corvane::app::desktop
