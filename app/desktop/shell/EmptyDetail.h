#pragma once
// The detail column while no room is open: the brand mark, a greeting that depends on whether the
// user has rooms, a button that starts a new conversation and the encryption note.
#include <QWidget>

#include "app/look/CurrentAppearance.h"

class QLabel;
class QPushButton;

namespace corvane::app::desktop {

class EmptyDetail : public QWidget {
  Q_OBJECT

 public:
  EmptyDetail(bool hasRooms, const look::CurrentAppearance& appearance, QWidget* parent = nullptr);

  void setHasRooms(bool hasRooms);
  QString title() const;
  QString subtitle() const;

 signals:
  void newChat();

 private:
  QLabel* title_;
  QLabel* subtitle_;
  QPushButton* newChat_;
};

}  // namespace corvane::app::desktop
