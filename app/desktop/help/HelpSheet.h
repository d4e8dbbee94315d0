#pragma once
// "Help and support": the help home on its stack in a window-modal sheet over the main window,
// closed with "Done" or Escape.
#include <QDialog>

#include "app/desktop/help/HelpScreenModel.h"

namespace corvane::app::desktop::help {

class HelpStack;

class HelpSheet final : public QDialog {
  Q_OBJECT

 public:
  HelpSheet(const HelpContext& context, QWidget* parent = nullptr);

  // Opens a new sheet over `over`'s window; it deletes itself when it closes.
  static HelpSheet* open(QWidget* over, const HelpContext& context);

  HelpStack* stack() const { return stack_; }

 private:
  HelpStack* stack_;
};

}  // namespace corvane::app::desktop::help
