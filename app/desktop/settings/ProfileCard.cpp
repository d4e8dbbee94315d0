/*
 * Lays out the avatar, name, address, photo buttons and status chip, and fills them from the model
 * in refresh. The constructor builds each widget once and ends with a refresh; later ones follow
 * the model's and the facts' change signals. Presses on the avatar, the add button or the change
 * button only emit photoWanted, while removal and status choices go to the model. The small
 * classes above the card paint its badge and chip, taking their colours from the appearance at
 * each paint.
 */
#include "app/desktop/settings/ProfileCard.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/desktop/components/Avatars.h"
#include "app/desktop/components/FailureBanner.h"
#include "app/desktop/components/MenuSectionTitle.h"
#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/settings/SettingsHomeRules.h"
#include "app/desktop/settings/SettingsSheetRows.h"
#include "app/look/Palette.h"
#include "app/look/Presence.h"

namespace corvane::app::desktop {
namespace {

constexpr int kAvatarSide = 84;

// The avatar as a button, with the camera badge over its bottom-trailing corner.
class AvatarButton final : public QAbstractButton {
 public:
  // Takes over the avatar as its child. The avatar and the badge let mouse events through, so a
  // press anywhere on them reaches the button. The badge is created after the avatar is reparented
  // and so lies on top of it, covering 56 to 84 in both directions.
  AvatarButton(NotNull<const look::CurrentAppearance> appearance, PersonAvatar* avatar, QWidget* parent)
      : QAbstractButton(parent), appearance_(appearance) {
    setAccessibleName(QStringLiteral("Change photo"));
    setToolTip(QStringLiteral("Change photo"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kAvatarSide, kAvatarSide);
    avatar->setParent(this);
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar->setGeometry(0, 0, kAvatarSide, kAvatarSide);
    badge_ = new Badge(appearance, this);
    badge_->setGeometry(kAvatarSide - 28, kAvatarSide - 28, 28, 28);
  }

 protected:
  // QAbstractButton leaves paintEvent pure virtual, so it must be defined; the child widgets do
  // the drawing.
  void paintEvent(QPaintEvent*) override {}

 private:
  class Badge final : public QWidget {
   public:
    Badge(NotNull<const look::CurrentAppearance> appearance, QWidget* parent)
        : QWidget(parent), appearance_(appearance) {
      setAttribute(Qt::WA_TransparentForMouseEvents);
    }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(resolved(appearance_, look::Palette::selectedFill));
      painter.drawEllipse(QRectF(rect()));
      painter.setPen(QPen(resolved(appearance_, look::Palette::surface), 2.5));
      painter.setBrush(Qt::NoBrush);
      // The ring's pen is 2.5 wide and centred on its path. Moving the path in by half of that,
      // 1.25, keeps the outer edge within the widget instead of being cut off.
      painter.drawEllipse(QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25));
      const QPixmap glyph =
          symbolPixmap("camera.fill", resolved(appearance_, look::Palette::selectedText), 12, devicePixelRatioF());
      // Centres a glyph of 12 in the badge of 28: (28 - 12) / 2 = 8.
      painter.drawPixmap(QPointF(8, 8), glyph);
    }

   private:
    NotNull<const look::CurrentAppearance> appearance_;
  };

  NotNull<const look::CurrentAppearance> appearance_;
  Badge* badge_;
};

// The status chip: a dot, the status's label and a chevron on a capsule of the fill colour.
class StatusChip final : public QToolButton {
 public:
  explicit StatusChip(NotNull<const look::CurrentAppearance> appearance, QWidget* parent)
      : QToolButton(parent), appearance_(appearance) {
    setPopupMode(QToolButton::InstantPopup);
    setFont(pixelFont(13, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setAutoRaise(true);
  }
  // The width depends on the text, so the layout is told to ask for the size again; the repaint is
  // needed for the dot, whose colour depends on the status.
  void setStatus(const std::string& status) {
    status_ = status;
    setText(QString::fromStdString(look::presenceLabel(status)));
    setAccessibleName(QStringLiteral("Status: ") + text());
    updateGeometry();
    update();
  }
  // Must agree with paintEvent, which puts the dot at 10 to 18, the text from 24 and a chevron of
  // 9 after a gap of 6. A text 40 wide gives 89: the chevron spans 70 to 79 and 10 remain on the
  // right.
  QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 20 + 8 + 6 + 9 + 6, 28}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // The base class's painting is not called, so the style draws no frame or menu arrow of its own.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    RoundedSurface(QBrush(resolved(appearance_, look::Palette::fill)), std::nullopt, RoundedSurface::kCapsule)
        .paint(painter, QRectF(rect()));
    const QColor textColour = resolved(appearance_, look::Palette::text);
    painter.setPen(Qt::NoPen);
    painter.setBrush(resolved(appearance_, statusDotIsSuccess(status_) ? look::Palette::success
                                                                       : look::Palette::tertiaryText));
    painter.drawEllipse(QRectF(10, (height() - 8) / 2.0, 8, 8));
    painter.setPen(textColour);
    painter.setFont(font());
    const int textWidth = fontMetrics().horizontalAdvance(text());
    painter.drawText(QRectF(24, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    painter.drawPixmap(QPointF(24 + textWidth + 6, (height() - 9) / 2.0),
                       symbolPixmap("chevron.down", textColour, 9, devicePixelRatioF()));
  }

 private:
  NotNull<const look::CurrentAppearance> appearance_;
  std::string status_;
};

QPushButton* photoButton(NotNull<const look::CurrentAppearance> appearance, const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setAccessibleName(text);
  // In a QDialog, push buttons are auto-default unless told otherwise, and Enter could then press
  // one of these.
  button->setAutoDefault(false);
  button->setFlat(true);
  button->setFont(textFont(look::TextStyle::headline));
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
  // The text colour lives in the palette, not in the style sheet, so it can be set again when the
  // appearance changes.
  followAppearance(appearance, button, [button, appearance] {
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, resolved(appearance, look::Palette::text));
    button->setPalette(palette);
  });
  return button;
}

}  // namespace

// The avatar is created without a parent and is owned once AvatarButton adopts it. tasks_ is
// initialised from context_, so context_ must stay declared before it.
ProfileCard::ProfileCard(const SettingsContext& context, QWidget* parent)
    : QWidget(parent), context_(context),
      avatar_(new PersonAvatar(context.components, context.model->facts().myUserId(), kAvatarSide, false)),
      name_(plainLabel({}, this)), address_(plainLabel({}, this)) {
  setAccessibleName(QStringLiteral("Profile"));
  NotNull<const look::CurrentAppearance> appearance = context_.components.appearance;
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(18);
  auto* avatarButton = new AvatarButton(appearance, avatar_, this);
  connect(avatarButton, &QAbstractButton::clicked, this, &ProfileCard::photoWanted);
  line->addWidget(avatarButton, 0, Qt::AlignVCenter);

  auto* details = new QVBoxLayout;
  details->setSpacing(6);
  name_->setFont(pixelFont(19, QFont::Bold));
  name_->setObjectName(QStringLiteral("profileName"));
  tintLabel(appearance, name_, look::Palette::text);
  address_->setFont(textFont(look::TextStyle::body));
  address_->setObjectName(QStringLiteral("profileAddress"));
  tintLabel(appearance, address_, look::Palette::secondaryText);
  details->addWidget(name_);
  details->addWidget(address_);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(14);
  // All three buttons exist from the start; refresh shows either the first alone or the other two.
  add_ = photoButton(appearance, QStringLiteral("Add a photo"), this);
  change_ = photoButton(appearance, QStringLiteral("Change photo"), this);
  remove_ = photoButton(appearance, QStringLiteral("Remove"), this);
  connect(add_, &QPushButton::clicked, this, &ProfileCard::photoWanted);
  connect(change_, &QPushButton::clicked, this, &ProfileCard::photoWanted);
  connect(remove_, &QPushButton::clicked, this, &ProfileCard::removePhoto);
  buttons->addWidget(add_);
  buttons->addWidget(change_);
  buttons->addWidget(remove_);
  buttons->addStretch(1);
  details->addLayout(buttons);

  auto* chip = new StatusChip(appearance, this);
  chip_ = chip;
  auto* menu = new QMenu(chip_);
  menu->setTitle(QStringLiteral("Status"));
  statuses_ = new QActionGroup(menu);
  statuses_->setObjectName(QStringLiteral("Status"));
  // In an exclusive group, choosing the item that is already checked leaves it checked rather than
  // clearing it.
  statuses_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
  // The title is not added to the group, so positions in statuses_ count only the choices, as
  // refresh relies on.
  addMenuSectionTitle(*menu, QStringLiteral("Status"), appearance);
  for (std::string_view choice : look::kPresenceChoices) {
    QAction* item = menu->addAction(QString::fromStdString(look::presenceLabel(choice)));
    item->setCheckable(true);
    // The length is passed because a string_view need not end in a null character.
    item->setData(QString::fromUtf8(choice.data(), static_cast<qsizetype>(choice.size())));
    statuses_->addAction(item);
    connect(item, &QAction::triggered, this, [this, value = std::string(choice)] { chooseStatus(value); });
  }
  chip_->setMenu(menu);
  details->addWidget(chip_, 0, Qt::AlignLeft);
  line->addLayout(details, 1);

  connect(context_.model.get(), &SettingsScreenModel::changed, this, [this](model::AppField field) {
    if (field == model::AppField::myStatus || field == model::AppField::people ||
        field == model::AppField::phase) {
      refresh();
    }
  });
  connect(&context_.model->facts(), &SignedInFacts::peopleChanged, this, [this] { refresh(); });
  refresh();
}

// Safe to repeat: it sets every part from the current state and keeps nothing from the last call
// except the avatar's user, which is replaced only when it differs.
void ProfileCard::refresh() {
  const SettingsScreenModel& model = *context_.model;
  const std::string me = model.facts().myUserId();
  if (avatar_->user() != me) avatar_->setUser(me);
  avatar_->refresh();
  name_->setText(QString::fromStdString(model.facts().personName(me)));
  address_->setText(profileAddress(model.lastEmail(), model.orgId()));
  const bool hasPhoto = model.avatarVersion(me).has_value();
  add_->setVisible(!hasPhoto);
  change_->setVisible(hasPhoto);
  remove_->setVisible(hasPhoto);
  const std::string status = model.myStatus();
  // The cast holds because the constructor is the only place that sets chip_, and it stores a
  // StatusChip.
  static_cast<StatusChip*>(chip_)->setStatus(status);
  const std::optional<int> index = statusChoiceIndex(status);
  const QList<QAction*> items = statuses_->actions();
  // Items must be in the order statusChoiceIndex counts by: index 1 checks the second item alone,
  // and no index unchecks them all. setChecked does not emit triggered, so this does not lead back
  // into chooseStatus.
  for (int i = 0; i < items.size(); ++i) items[i]->setChecked(index && *index == i);
}

// Unlike removing the photo, this gets its result at once. A failure is shown and refresh still
// runs, which puts the check mark back on the status the model holds.
void ProfileCard::chooseStatus(const std::string& status) {
  if (const model::Done sent = context_.model->setMyStatus(status); !sent) context_.model->showFailure(sent.error());
  // The menu checked the item it chose; the model's status decides.
  refresh();
}

// The buttons are not touched here; they swap at a refresh that finds no avatar version for the
// user.
void ProfileCard::removePhoto() {
  // Finishes after the sheet closes; its failure is said in the banner even then.
  tasks_.run<model::Done>("removing the profile photo",
                          showFailure(context_.model, context_.model->removeProfilePhoto()));
}

}  // namespace corvane::app::desktop
