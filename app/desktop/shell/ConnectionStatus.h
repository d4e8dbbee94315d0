#pragma once
// The connection indicator under the list's title: a dot (with a halo while connected) and a text
// that follow the model's `connected`, and say while connected that the room list is still being
// read, or why it could not be read, with "Try again" to read it again. The text wraps: the whole
// sentence is read in the column's width.
#include <QWidget>

#include "app/async/Executor.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/shell/ConnectionDot.h"
#include "app/desktop/shell/ShellScreenModel.h"
#include "app/look/CurrentAppearance.h"

class QPushButton;

namespace corvane::app::desktop {

class WrappingText;

class ConnectionStatus : public QWidget {
  Q_OBJECT

 public:
  // `main` runs the list's reading again; it outlives this widget.
  ConnectionStatus(ShellScreenModel& model, async::Executor& main, const look::CurrentAppearance& appearance,
                   QWidget* parent = nullptr);

  QString text() const;
  bool showsHalo() const { return connected_; }
  // "Try again", shown while the list's read failed for good.
  QPushButton* tryAgainButton() const { return tryAgain_; }

 private:
  void update(const ShellScreenModel& model);

  ConnectionDot* dot_;
  WrappingText* label_;
  QPushButton* tryAgain_;
  bool connected_ = false;
  ViewTasks tasks_;
};

}  // namespace corvane::app::desktop
