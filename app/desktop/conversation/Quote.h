#pragma once
// The reply quote inside a bubble: an accent bar, the quoted sender and a two-line preview, on a
// faint rounded panel; clicking it jumps to the quoted message.
#include <QAbstractButton>

#include "app/desktop/conversation/Attachments.h"
#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class WrappingText;

class Quote final : public QAbstractButton {
  Q_OBJECT

 public:
  // `foreground` is the bubble's text colour; `mine` chooses the colours of the user's own bubble.
  Quote(const QuoteContent& content, bool mine, const QColor& foreground, const look::CurrentAppearance& appearance,
        QWidget* parent = nullptr);

  QString title() const;
  QString preview() const;
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool mine_;
  const look::CurrentAppearance& appearance_;
  QString titleText_;
  QString previewText_;
  WrappingText* title_;
  WrappingText* preview_;
};

}  // namespace corvane::app::desktop
