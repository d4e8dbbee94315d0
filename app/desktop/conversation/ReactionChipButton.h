#pragma once
// A reaction under a bubble: the emoji and its count on a capsule; it toggles the user's reaction.
#include <QAbstractButton>

#include "app/desktop/conversation/MessageRowSpec.h"
#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class ReactionChipButton final : public QAbstractButton {
  Q_OBJECT

 public:
  ReactionChipButton(const ReactionChip& chip, const look::CurrentAppearance& appearance, QWidget* parent = nullptr);
  const ReactionChip& chip() const { return chip_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  ReactionChip chip_;
  const look::CurrentAppearance& appearance_;
};

}  // namespace corvane::app::desktop
