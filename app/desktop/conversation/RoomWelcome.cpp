#include "app/desktop/conversation/RoomWelcome.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/conversation/WrappedLabelWidth.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

namespace {
constexpr int kWelcomeAvatar = 64;
constexpr int kWelcomePadX = 32;
constexpr int kWelcomePadTop = 24;
constexpr int kWelcomeSpacing = 10;
constexpr int kWelcomeLockAndGap = 16;
}  // namespace

RoomWelcome::RoomWelcome(const WelcomeText& text, QWidget* avatar, const look::CurrentAppearance& appearance,
                         QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kWelcomePadX, kWelcomePadTop, kWelcomePadX, 0);
  column->setSpacing(kWelcomeSpacing);
  if (avatar == nullptr) {
    avatar = new QWidget(this);
  }
  avatar->setParent(this);
  avatar->setFixedSize(kWelcomeAvatar, kWelcomeAvatar);
  column->addWidget(avatar, 0, Qt::AlignHCenter);

  const QColor secondary = appearance.resolve(look::Palette::secondaryText);
  addText(text.title, textFont(look::TextStyle::title3, QFont::DemiBold), appearance.resolve(look::Palette::text));
  if (text.topic) addText(*text.topic, textFont(look::TextStyle::subheadline), secondary);

  // The lock before the notice.
  auto* notice = new QHBoxLayout();
  notice->setSpacing(4);
  notice->addStretch(1);
  lock_ = new QLabel(this);
  lock_->setPixmap(symbolPixmap("lock.fill", secondary, 11));
  notice->addWidget(lock_, 0, Qt::AlignTop);
  encryption_ = addText(text.encryption, textFont(look::TextStyle::caption), secondary);
  column->removeWidget(encryption_);
  notice->addWidget(encryption_, 0);
  notice->addStretch(1);
  column->addLayout(notice);

  if (text.newcomers) addText(*text.newcomers, textFont(look::TextStyle::caption2), secondary);
  setAccessibleName(text.title);
  // The title in the text colour, the rest in the secondary one.
  appearance.follow(this, [this, &appearance] {
    const QColor restyled = appearance.resolve(look::Palette::secondaryText);
    for (qsizetype index = 0; index < labels_.size(); ++index) {
      setTextColor(labels_[index], index == 0 ? appearance.resolve(look::Palette::text) : restyled);
    }
    lock_->setPixmap(symbolPixmap("lock.fill", restyled, 11));
  });
}

WrappingText* RoomWelcome::addText(const QString& text, const QFont& font, const QColor& colour) {
  // A room's name or topic that is one long word wraps inside it.
  auto* label = new WrappingText(this);
  label->setTextWithEmoji(text);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setFont(font);
  setTextColor(label, colour);
  static_cast<QVBoxLayout*>(layout())->addWidget(label);
  labels_.push_back(label);
  texts_.push_back(text);
  return label;
}

int RoomWelcome::encryptionWidthFor(int width) const {
  // The card less its padding, the lock and the gap after it.
  const int available = std::max(1, width - 2 * kWelcomePadX - kWelcomeLockAndGap);
  return std::max(1, wrappedLabelWidth(QFontMetrics(encryption_->font()), encryption_->plainText(), available));
}

int RoomWelcome::heightForWidth(int width) const {
  // Worked out from the width asked about, not the labels' current widths: a list measures the card
  // before it is first laid out. The card's own margins (the gap a conversation keeps under it) are
  // outside its layout and add to it: without them the layout is pressed and its texts overlap.
  const QMargins margins = contentsMargins();
  width = std::max(1, width - margins.left() - margins.right());
  const int inner = std::max(1, width - 2 * kWelcomePadX);
  int height = margins.top() + margins.bottom() + kWelcomePadTop + kWelcomeAvatar;
  for (const WrappingText* label : labels_) {
    const int itemHeight = label == encryption_ ? std::max(lock_->sizeHint().height(),
                                                           encryption_->heightForWidth(encryptionWidthFor(width)))
                                                : label->heightForWidth(inner);
    height += kWelcomeSpacing + itemHeight;
  }
  return height;
}

void RoomWelcome::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  encryption_->setFixedWidth(encryptionWidthFor(contentsRect().width()));
}

QStringList RoomWelcome::texts() const { return texts_; }

}  // namespace corvane::app::desktop
