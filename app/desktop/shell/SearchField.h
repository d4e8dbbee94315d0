#pragma once
// The search box above the room list: a magnifying glass, the text field and, while there is text,
// a button that clears it. The text belongs to the home window, which listens to `textChanged`.
#include <QWidget>

#include "app/look/CurrentAppearance.h"

class QLineEdit;
class QToolButton;

namespace corvane::app::desktop {

class SearchField : public QWidget {
  Q_OBJECT

 public:
  explicit SearchField(const look::CurrentAppearance& appearance, QWidget* parent = nullptr);

  QString text() const;
  void setText(const QString& text);
  QLineEdit* field() const { return field_; }
  QToolButton* clearButton() const { return clear_; }
  // The ring around the box shows while the text field has focus.
  bool showsFocusRing() const;

 signals:
  void textChanged(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const look::CurrentAppearance& appearance_;
  QLineEdit* field_;
  QToolButton* clear_;
};

}  // namespace corvane::app::desktop
