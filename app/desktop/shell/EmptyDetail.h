#pragma once
// The detail column while no room is open: the brand mark, a greeting that depends on whether the
// user has rooms (or, until the room list is read, that it is being read or why it could not be),
// a button that starts a new conversation (or reads the list again) and the encryption note.
#include <QWidget>

#include "app/desktop/shell/EmptyDetailTexts.h"
#include "app/look/CurrentAppearance.h"

class QLabel;
class QPushButton;

namespace corvane::app::desktop {

class EmptyDetail : public QWidget {
  Q_OBJECT

 public:
  EmptyDetail(bool hasRooms, const ListReading& reading, const look::CurrentAppearance& appearance,
              QWidget* parent = nullptr);

  void setState(bool hasRooms, const ListReading& reading);
  QString title() const;
  QString subtitle() const;

 signals:
  void newChat();
  void tryAgain();

 private:
  QLabel* title_;
  QLabel* subtitle_;
  QPushButton* newChat_;
  QPushButton* tryAgain_;
};

}  // namespace corvane::app::desktop
