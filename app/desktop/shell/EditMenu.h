#pragma once
// The Edit menu: the standard text commands with the desktop's standard keys, acting on whichever
// text widget has the keyboard focus and enabled as that widget allows, kept current as the focus,
// the selection, the text and the clipboard change.
#include <QMenu>
#include <QMetaObject>
#include <QPointer>
#include <array>
#include <vector>

#include "app/desktop/shell/EditCommandRules.h"

namespace corvane::app::desktop {

// What the Edit menu knows of `widget`: a line edit, a text edit, a plain text edit or a label
// whose text can be selected; anything else (null among it) is no text widget.
TextFocusFacts textFocusFacts(const QWidget* widget);

// Carries out `command` on `widget` when the widget is a text widget that allows it.
void runEditCommand(QWidget* widget, EditCommand command);

class EditMenu final : public QMenu {
  Q_OBJECT

 public:
  explicit EditMenu(QWidget* parent = nullptr);

  QAction* action(EditCommand command) const { return actions_[static_cast<std::size_t>(command)]; }

 private:
  void follow(QWidget* focused);
  void refresh();

  QPointer<QWidget> target_;
  std::vector<QMetaObject::Connection> watches_;
  std::array<QAction*, 7> actions_{};
};

}  // namespace corvane::app::desktop
