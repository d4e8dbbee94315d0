#pragma once
// The badge after a bot-like sender's name: "AI" or "App" with its symbol, on a capsule.
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "app/desktop/conversation/MessageRowSpec.h"
#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class SenderBadgeLabel final : public QWidget {
 public:
  SenderBadgeLabel(SenderBadge badge, const look::CurrentAppearance& appearance, QWidget* parent);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  const look::CurrentAppearance& appearance_;
  QPixmap icon_;
};

}  // namespace corvane::app::desktop
