#include "app/desktop/conversation/RoomWelcome.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/desktop/conversation/ConversationStyle.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

namespace {
constexpr int kWelcomeAvatar = 64;
}  // namespace

RoomWelcome::RoomWelcome(const WelcomeText& text, QWidget* avatar, look::Appearance appearance, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(32, 24, 32, 0);
  column->setSpacing(10);
  if (avatar == nullptr) {
    avatar = new QWidget(this);
  }
  avatar->setParent(this);
  avatar->setFixedSize(kWelcomeAvatar, kWelcomeAvatar);
  column->addWidget(avatar, 0, Qt::AlignHCenter);

  const QColor secondary = look::Palette::secondaryText.resolve(appearance);
  addText(text.title, styleFont(TextStyle::title3, QFont::DemiBold), look::Palette::text.resolve(appearance));
  if (text.topic) addText(*text.topic, styleFont(TextStyle::subheadline), secondary);

  // The lock before the notice.
  auto* notice = new QHBoxLayout();
  notice->setSpacing(4);
  notice->addStretch(1);
  auto* lock = new QLabel(this);
  lock->setPixmap(symbolPixmap("lock.fill", 11, secondary));
  notice->addWidget(lock, 0, Qt::AlignTop);
  encryption_ = addText(text.encryption, styleFont(TextStyle::caption), secondary);
  column->removeWidget(encryption_);
  notice->addWidget(encryption_, 0);
  notice->addStretch(1);
  column->addLayout(notice);

  if (text.newcomers) addText(*text.newcomers, styleFont(TextStyle::caption2), secondary);
  setAccessibleName(text.title);
}

QLabel* RoomWelcome::addText(const QString& text, const QFont& font, const QColor& colour) {
  auto* label = new QLabel(text, this);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter);
  label->setFont(font);
  setForeground(label, colour);
  static_cast<QVBoxLayout*>(layout())->addWidget(label);
  labels_.push_back(label);
  return label;
}

void RoomWelcome::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The card less its padding, the lock and the gap after it.
  const int available = width() - 64 - 16;
  encryption_->setFixedWidth(wrappedLabelWidth(QFontMetrics(encryption_->font()), encryption_->text(), available));
}

QStringList RoomWelcome::texts() const {
  QStringList texts;
  for (const QLabel* label : labels_) texts.push_back(label->text());
  return texts;
}

}  // namespace corvane::app::desktop
