#include "app/desktop/shell/EmptyDetail.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

EmptyDetail::EmptyDetail(bool hasRooms, const look::CurrentAppearance& appearance, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setSpacing(18);
  column->addStretch(1);

  auto* mark = new QLabel(this);
  mark->setPixmap(symbolPixmap("BrandMark", std::nullopt, 84, kSymbolRatio));
  mark->setFixedSize(84, 84);
  mark->setAccessibleName({});
  column->addWidget(mark, 0, Qt::AlignHCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  title_ = textLabel(appearance, {}, pixelFont(22, QFont::Bold), look::Palette::text, this);
  title_->setAlignment(Qt::AlignHCenter);
  subtitle_ = textLabel(appearance, {}, pixelFont(14), look::Palette::secondaryText, this);
  subtitle_->setAlignment(Qt::AlignHCenter);
  subtitle_->setWordWrap(true);
  subtitle_->setMaximumWidth(340);
  texts->addWidget(title_, 0, Qt::AlignHCenter);
  // Centred by stretches: an alignment would lose the wrapped subtitle's height.
  auto* across = new QHBoxLayout;
  across->addStretch(1);
  across->addWidget(subtitle_, 100);
  across->addStretch(1);
  texts->addLayout(across);
  column->addLayout(texts);

  newChat_ = new QPushButton(QStringLiteral("New conversation"), this);
  newChat_->setAccessibleName(QStringLiteral("New conversation"));
  newChat_->setFont(pixelFont(14, QFont::DemiBold));
  newChat_->setFixedHeight(38);
  newChat_->setCursor(Qt::PointingHandCursor);
  appearance.follow(newChat_, [button = newChat_, &appearance] {
    const QColor text = appearance.resolve(look::Palette::selectedText);
    button->setIcon(QIcon(symbolPixmap("plus", text, 14, kSymbolRatio)));
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 19px;"
                                         " padding: 0 18px; }")
                              .arg(appearance.resolve(look::Palette::selectedFill).name(), text.name()));
  });
  connect(newChat_, &QPushButton::clicked, this, &EmptyDetail::newChat);
  column->addWidget(newChat_, 0, Qt::AlignHCenter);

  auto* note = new QHBoxLayout;
  note->setSpacing(6);
  note->setContentsMargins(0, 6, 0, 0);
  auto* lock = symbolLabel(appearance, "lock.fill", 10, look::Palette::secondaryText, this);
  note->addStretch(1);
  note->addWidget(lock);
  note->addWidget(
      textLabel(appearance, QStringLiteral("End-to-end encrypted"), pixelFont(12), look::Palette::secondaryText, this));
  note->addStretch(1);
  column->addLayout(note);
  column->addStretch(1);

  setAccessibleName(QStringLiteral("No conversation open"));
  setHasRooms(hasRooms);
}

void EmptyDetail::setHasRooms(bool hasRooms) {
  const QString title = hasRooms ? QStringLiteral("Pick up a conversation") : QStringLiteral("Start your first chat");
  const QString subtitle =
      hasRooms ? QStringLiteral("Choose a chat on the left, or start a new one.")
               : QStringLiteral("Message anyone in your organization. Only the people in a chat can read it.");
  title_->setText(title);
  title_->setAccessibleName(title);
  subtitle_->setText(subtitle);
  subtitle_->setAccessibleName(subtitle);
}

QString EmptyDetail::title() const { return title_->text(); }
QString EmptyDetail::subtitle() const { return subtitle_->text(); }

}  // namespace corvane::app::desktop
