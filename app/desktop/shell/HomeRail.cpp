/*
 * Builds the rail's buttons once and afterwards updates them in place. Inputs come from two sides:
 * the window calls setChatsOn and setUnread, and the model reports changed fields. Both lead to
 * refresh, which works out the items' displays and the avatar's state again and passes on only
 * what differs. Clicks travel the other way, as signals with no effect on the rail's own state.
 */
#include "app/desktop/shell/HomeRail.h"

#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

// The avatar button: the slot's widget inside a faint ring.
class RailAvatarButton : public QToolButton {
 public:
  RailAvatarButton(const look::CurrentAppearance& appearance, QWidget* parent)
      : QToolButton(parent), appearance_(appearance) {
    setFixedSize(44, 44);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(look::withOpacity(appearance_.resolve(look::Palette::railText), 0.18), 2));
    // The pen is 2 wide and centred on the outline, so the inset of 1 keeps the ring whole: its
    // outer edge meets the 44-point bounds.
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  }

 private:
  const look::CurrentAppearance& appearance_;
};

}  // namespace

HomeRail::HomeRail(ShellScreenModel& model, const look::CurrentAppearance& appearance, QWidget* parent)
    : QWidget(parent), model_(model), appearance_(appearance) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 18, 10, 14);
  column->setSpacing(6);
  column->addSpacing(30);

  auto* brand = new QToolButton(this);
  brand->setAutoRaise(true);
  brand->setIcon(QIcon(symbolPixmap("BrandMark", std::nullopt, 40, kSymbolRatio)));
  brand->setIconSize(QSize(40, 40));
  brand->setAccessibleName(QStringLiteral("Corvane Chat home"));
  brand->setCursor(Qt::PointingHandCursor);
  connect(brand, &QToolButton::clicked, this, &HomeRail::chats);
  column->addWidget(brand, 0, Qt::AlignHCenter);
  column->addSpacing(14);

  // The order of railItems becomes the order of items_, and refresh relies on it to match displays
  // to widgets by position.
  for (const RailItemDisplay& display : railItems(chatsOn_, unread_, model.keys())) {
    auto* railItem = new RailItem(display, appearance, this);
    items_.push_back(railItem);
    // Copied for the lambda, since the display belongs to a temporary list that is gone by the
    // time of a click.
    const RailAction action = display.action;
    connect(railItem, &RailItem::clicked, this, [this, action] {
      switch (action) {
        case RailAction::chats: emit chats(); break;
        case RailAction::askAI: emit askAI(); break;
        case RailAction::newConversation: emit newConversation(); break;
        case RailAction::settings: emit settings(); break;
      }
    });
    // Added just before the settings item, the stretch pushes it and the avatar below it to the
    // bottom of the rail.
    if (action == RailAction::settings) column->addStretch(1);
    column->addWidget(railItem, 0, Qt::AlignHCenter);
  }

  avatarButton_ = new RailAvatarButton(appearance, this);
  avatarButton_->setAccessibleName(QStringLiteral("Your profile and settings"));
  auto* inside = new QVBoxLayout(avatarButton_);
  // The margins fit the slot exactly: 3 + 38 + 3 = 44, the button's fixed size.
  inside->setContentsMargins(3, 3, 3, 3);
  avatarSlot_ = new QWidget(avatarButton_);
  avatarSlot_->setFixedSize(38, 38);
  // The slot covers most of the button, so mouse events have to pass through it for the click to
  // reach the button.
  avatarSlot_->setAttribute(Qt::WA_TransparentForMouseEvents);
  inside->addWidget(avatarSlot_);
  connect(avatarButton_, &QAbstractButton::clicked, this, &HomeRail::settings);
  column->addSpacing(8);
  column->addWidget(avatarButton_, 0, Qt::AlignHCenter);

  setAccessibleName(QStringLiteral("Rail"));
  repaintOnAppearanceChange(appearance, this);
  connect(&model, &ShellScreenModel::changed, this, [this](model::AppField field) {
    if (field == model::AppField::keys || field == model::AppField::connected || field == model::AppField::myStatus ||
        field == model::AppField::phase) {
      refresh();
    }
  });
  // Sets the avatar's values for the first time. An avatarChanged emitted here reaches no outside
  // listener, since none can be connected during construction; the accessors give the values
  // afterwards.
  refresh();
}

void HomeRail::setChatsOn(bool on) {
  chatsOn_ = on;
  refresh();
}

void HomeRail::setUnread(int unread) {
  unread_ = unread;
  refresh();
}

// Returns null when no item carries the action.
RailItem* HomeRail::item(RailAction action) const {
  for (RailItem* railItem : items_) {
    if (railItem->display().action == action) return railItem;
  }
  return nullptr;
}

void HomeRail::refresh() {
  const std::vector<RailItemDisplay> displays = railItems(chatsOn_, unread_, model_.keys());
  // Stops at the shorter of the two lists, so a differing count leaves the surplus untouched;
  // widgets are neither added nor removed here.
  for (std::size_t index = 0; index < displays.size() && index < items_.size(); ++index) {
    // Unchanged items are skipped, so a new unread count, for instance, does not reset items whose
    // display stays the same.
    if (!(items_[index]->display() == displays[index])) items_[index]->setDisplay(displays[index]);
  }
  const std::string user = model_.facts().myUserId();
  const std::string status = model_.myStatus();
  const bool online = railAvatarOnline(model_.connected(), status);
  if (user != avatarUser_ || online != avatarOnline_ || status != avatarStatus_) {
    // The new values are stored before the signal goes out, because it carries none itself and
    // listeners read them through the accessors.
    avatarUser_ = user;
    avatarOnline_ = online;
    avatarStatus_ = status;
    emit avatarChanged();
  }
}

void HomeRail::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  RoundedSurface{appearance_.resolve(look::Palette::rail), {}, 24}.paint(painter, QRectF(rect()));
}

}  // namespace corvane::app::desktop
