/*
 * Implements two buttons that each stand for one user id: a checkable list row laid out by a box
 * layout, and a small chip with children at fixed positions. Both create their children first and
 * then run restyle, directly or through the appearance they follow, so restyle can rely on the
 * labels existing. In the row, the button's checked state is the single record of the choice, and
 * restyle derives the mark from it. The children are owned by their button through Qt's parent
 * link, so the raw pointers need no deletion.
 */
#include "app/desktop/rooms/PersonRowButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/desktop/components/Avatars.h"
#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/rooms/PeopleOrder.h"
#include "app/desktop/rooms/RoomSheetStyle.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

constexpr int kMarkSide = 20;
constexpr double kChipAvatar = 40;
constexpr int kChipWidth = 56;
constexpr int kBadgeSide = 16;

}  // namespace

PersonRowButton::PersonRowButton(ComponentContext context, std::string user, const QString& displayName,
                                 PersonRowLook look, QWidget* parent)
    : QAbstractButton(parent), context_(std::move(context)), user_(std::move(user)), look_(look) {
  setCheckable(true);
  setAccessibleName(displayName);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 4, 4, 4);
  row->setSpacing(12);
  // Presence is read once, while the row is built. Without a model the dot is simply off.
  const bool online = look_.onlineDot && context_.model && context_.model->facts().presence(user_).has_value();
  avatar_ = new PersonAvatar(context_, user_, look_.avatarSize, online, this);
  row->addWidget(avatar_, 0, Qt::AlignVCenter);
  name_ = new LineLabel(displayName, this);
  name_->setFont(sheetFont(SheetText::body));
  const bool assistant = isAssistantId(user_);
  if (look_.assistantTag == PersonRowLook::AssistantTag::below) {
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    column->addStretch(1);
    column->addWidget(name_);
    if (assistant) {
      tag_ = new QLabel(QStringLiteral("AI assistant"), this);
      tag_->setFont(sheetFont(SheetText::caption));
      column->addWidget(tag_);
    }
    column->addStretch(1);
    row->addLayout(column, 1);
  } else {
    row->addWidget(name_, 1);
    if (assistant) {
      tag_ = new QLabel(QStringLiteral("AI"), this);
      tag_->setFont(sheetFont(SheetText::caption2, QFont::Bold));
      row->addWidget(tag_);
      // Item 1 is the name. Its stretch is taken away and given to a spacer after the tag, so the
      // name keeps its natural width and the tag sits right beside it instead of being pushed to
      // the far end.
      row->setStretch(1, 0);
      row->addStretch(1);
    }
  }
  if (tag_ != nullptr) tag_->setTextFormat(Qt::PlainText);
  mark_ = new QLabel(this);
  mark_->setFixedSize(kMarkSide + 4, kMarkSide + 4);
  mark_->setAlignment(Qt::AlignCenter);
  row->addWidget(mark_, 0, Qt::AlignVCenter);
  // A press toggles the button without going through setChosen, so the mark has to follow the
  // signal.
  connect(this, &QAbstractButton::toggled, this, [this] { restyle(); });
  if (context_.appearance != nullptr) {
    context_.appearance->follow(this, [this] { restyle(); });
  } else {
    // With no appearance to follow, the first colours and mark are set here.
    restyle();
  }
}

void PersonRowButton::setChosen(bool chosen) {
  setChecked(chosen);
  // The toggled signal fires only when the state changes, so this call refreshes the mark when the
  // row already had the requested state.
  restyle();
}

void PersonRowButton::setEmptyMark(bool shown) {
  look_.emptyMark = shown;
  restyle();
}

QSize PersonRowButton::sizeHint() const {
  // An avatar of 36 gives a height of 46: the 4-pixel margins above and below, and 2 pixels to
  // spare.
  return {240, static_cast<int>(look_.avatarSize) + 10};
}

void PersonRowButton::restyle() {
  setTextColor(name_, sheetColor(context_.appearance, look::Palette::text));
  // The tag exists for assistants only, so it stays null on other rows.
  if (tag_ != nullptr) setTextColor(tag_, sheetColor(context_.appearance, look::Palette::secondaryText));
  if (isChecked()) {
    mark_->setPixmap(symbolPixmap("checkmark.circle.fill", sheetColor(context_.appearance, look::Palette::text),
                                  kMarkSide, devicePixelRatioF()));
  } else if (look_.emptyMark) {
    mark_->setPixmap(
        symbolPixmap("circle", sheetColor(context_.appearance, look::Palette::line), kMarkSide, devicePixelRatioF()));
  } else {
    // Clearing keeps the label's fixed size, so the name does not shift when the mark comes and
    // goes.
    mark_->clear();
  }
}

void PersonRowButton::paintEvent(QPaintEvent* /*event*/) {
  // Draws just the highlight behind the children, and nothing while the row is idle. Keyboard
  // focus counts too, as no other focus sign is drawn here.
  if (!(underMouse() || hasFocus() || isDown())) return;
  QPainter painter(this);
  RoundedSurface surface;
  surface.fill = sheetColor(context_.appearance, look::Palette::fill);
  surface.radius = 8;
  surface.paint(painter, QRectF(rect()));
}

PersonChip::PersonChip(ComponentContext context, std::string user, const QString& handle, QWidget* parent)
    : QAbstractButton(parent), context_(std::move(context)), user_(std::move(user)) {
  setAccessibleName(handle);
  setCursor(Qt::PointingHandCursor);
  constexpr int top = 4;
  const int avatarLeft = (kChipWidth - static_cast<int>(kChipAvatar)) / 2;
  avatar_ = new PersonAvatar(context_, user_, kChipAvatar, false, this);
  avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
  avatar_->setGeometry(avatarLeft, top, static_cast<int>(kChipAvatar), static_cast<int>(kChipAvatar));
  handle_ = new LineLabel(handle, this);
  handle_->setFont(sheetFont(SheetText::caption2));
  handle_->setAlignment(Qt::AlignHCenter);
  handle_->setAttribute(Qt::WA_TransparentForMouseEvents);
  const int handleTop = top + static_cast<int>(kChipAvatar) + 4;
  handle_->setGeometry(0, handleTop, kChipWidth, handle_->fontMetrics().height());
  setFixedSize(kChipWidth, handleTop + handle_->fontMetrics().height() + 2);
  // The cross over the avatar's top-trailing corner, made after the avatar so that it lies above it.
  badge_ = new QLabel(this);
  badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
  badge_->setGeometry(avatarLeft + static_cast<int>(kChipAvatar) - kBadgeSide + 4, top - 2, kBadgeSide, kBadgeSide);
  if (context_.appearance != nullptr) {
    context_.appearance->follow(this, [this] { restyle(); });
  } else {
    restyle();
  }
}

// The constructor fixed the size, so the current size is also the preferred one.
QSize PersonChip::sizeHint() const { return size(); }

void PersonChip::paintEvent(QPaintEvent* /*event*/) {}

void PersonChip::restyle() {
  setTextColor(handle_, sheetColor(context_.appearance, look::Palette::text));
  // The cross on a disc of the surface colour.
  const qreal ratio = devicePixelRatioF();
  QPixmap disc(QSize(kBadgeSide, kBadgeSide) * ratio);
  disc.setDevicePixelRatio(ratio);
  disc.fill(Qt::transparent);
  QPainter painter(&disc);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(sheetColor(context_.appearance, look::Palette::surface));
  painter.drawEllipse(QRectF(0, 0, kBadgeSide, kBadgeSide));
  painter.drawPixmap(QRect(0, 0, kBadgeSide, kBadgeSide),
                     symbolPixmap("xmark.circle.fill",
                                  sheetColor(context_.appearance, look::Palette::secondaryText), kBadgeSide, ratio));
  // Painting must finish before the pixmap is handed to the label, since until then it is still an
  // active paint device.
  painter.end();
  badge_->setPixmap(disc);
}

}  // namespace corvane::app::desktop
