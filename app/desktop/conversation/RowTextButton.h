#pragma once
// A flat button of a symbol and a text under or in a message bubble: the thread summary, the
// follow-up marker and "Show more".
#include <string_view>

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

namespace corvane::app::desktop {

class RowTextButton final : public QAbstractButton {
 public:
  RowTextButton(std::string_view symbol, const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int iconWidth() const;

  QColor colour_;
  QPixmap icon_;
};

}  // namespace corvane::app::desktop
