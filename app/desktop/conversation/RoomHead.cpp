/*
 * Builds the header's widgets once and then keeps them current by reading the model again in
 * refresh(). The constructor lays out the row, connects to the appearance and the model, remembers
 * the members, refreshes, and last asks for members that are missing. Model signals are filtered
 * by room or by the people shown before they reach refresh(). The subtitle is the one part made
 * anew, and only when its texts or the appearance change; parts_ and subtitleBuilt_ together
 * record what its labels show.
 */
#include "app/desktop/conversation/RoomHead.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/desktop/components/Avatars.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/conversation/RoomHeadText.h"
#include "app/look/EmojiTextLine.h"
#include "app/look/Palette.h"
#include "app/look/Presence.h"
#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {

namespace {

constexpr int kHeadAvatar = 40;
constexpr int kHeadDetailsSide = 36;

// A button drawn only by what it holds: its whole rectangle takes the click. It may be narrower
// than its title (which then elides), so a long title never widens the header or what holds it.
class HeadTitleButton final : public QAbstractButton {
 public:
  explicit HeadTitleButton(QWidget* parent) : QAbstractButton(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }

 protected:
  // Paints nothing itself, as the child widgets do the drawing; QAbstractButton leaves this method
  // pure virtual, so it must be defined.
  void paintEvent(QPaintEvent*) override {}
  // The layout is installed after construction, so until then there is no size to report.
  QSize sizeHint() const override { return layout() != nullptr ? layout()->sizeHint() : QSize(); }
  QSize minimumSizeHint() const override { return layout() != nullptr ? layout()->minimumSize() : QSize(); }
};

// One line that gives way to the row: cut off with an ellipsis when the header is narrow.
class HeadElidedLabel final : public QLabel {
 public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override {
    // About three characters wide, where QLabel would ask for its whole unwrapped line; this is
    // what lets a layout squeeze the label. The height stays QLabel's own.
    return {fontMetrics().averageCharWidth() * 3, QLabel::minimumSizeHint().height()};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    look::drawEmojiText(painter, QRectF(contentsRect()), Qt::AlignLeft | Qt::AlignVCenter, text(), font());
  }
};

// The 3-point dot between two parts of the subtitle.
class HeadSeparatorDot final : public QWidget {
 public:
  // Three pixels of dot with three blank on either side; with the subtitle's spacing of 5, the dot
  // stands 8 from each neighbour.
  HeadSeparatorDot(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) { setFixedSize(9, 3); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawEllipse(QRectF(3, 0, 3, 3));
  }

 private:
  QColor colour_;
};

// Both arguments are taken by value, so they live in the coroutine across its suspension and the
// shared pointer keeps the model alive meanwhile.
async::Task<void> loadHeadMembers(std::shared_ptr<ConversationScreenModel> model, std::string roomId) {
  // Quiet: a member list that could not be read is only printed.
  (void)co_await model->loadMembers(std::move(roomId));
}

}  // namespace

// tasks_ is initialised from context_.components.main, so context_ must stay declared before it in
// the class.
RoomHead::RoomHead(ConversationContext context, std::string roomId, std::function<void()> info, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), roomId_(std::move(roomId)), info_(std::move(info)) {
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // Holds every visible child, so that refresh() can hide them all with one call while the head
  // itself stays in place.
  content_ = new QWidget(this);
  outer->addWidget(content_);

  auto* row = new QHBoxLayout(content_);
  row->setContentsMargins(22, 16, 18, 14);
  row->setSpacing(12);

  titleButton_ = new HeadTitleButton(content_);
  titleButton_->setAccessibleDescription(QStringLiteral("Shows the chat's details"));
  titleButton_->setCursor(Qt::PointingHandCursor);
  auto* label = new QHBoxLayout(titleButton_);
  label->setContentsMargins(0, 0, 0, 0);
  label->setSpacing(12);
  avatarSlot_ = new QWidget(titleButton_);
  // The fixed size keeps the avatar's place before refresh() has made one.
  avatarSlot_->setFixedSize(kHeadAvatar, kHeadAvatar);
  auto* slotLayout = new QHBoxLayout(avatarSlot_);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  label->addWidget(avatarSlot_, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(2);
  const QFont titleFont = pixelFont(19, QFont::Bold);
  hash_ = new QLabel(QStringLiteral("#"), titleButton_);
  hash_->setFont(titleFont);
  titleRow->addWidget(hash_);
  title_ = new HeadElidedLabel(titleButton_);
  title_->setTextFormat(Qt::PlainText);
  title_->setFont(titleFont);
  titleRow->addWidget(title_);
  // Takes up the spare width, so the title stays next to the hash.
  titleRow->addStretch(1);
  texts->addLayout(titleRow);
  subtitle_ = new QHBoxLayout();
  subtitle_->setSpacing(5);
  texts->addLayout(subtitle_);
  label->addLayout(texts);
  // Clicks on the labels belong to the button.
  for (QWidget* child : {static_cast<QWidget*>(hash_), static_cast<QWidget*>(title_), avatarSlot_}) {
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  connect(titleButton_, &QAbstractButton::clicked, this, [this] {
    // The callback may be empty, and calling an empty std::function throws.
    if (info_) info_();
  });
  row->addWidget(titleButton_, 0, Qt::AlignVCenter);
  row->addStretch(1);

  details_ = new QToolButton(content_);
  details_->setAccessibleName(QStringLiteral("Chat details"));
  details_->setToolTip(QStringLiteral("Chat details"));
  details_->setAutoRaise(true);
  details_->setFixedSize(kHeadDetailsSide, kHeadDetailsSide);
  details_->setIconSize(QSize(17, 17));
  connect(details_, &QToolButton::clicked, this, [this] {
    if (info_) info_();
  });
  row->addWidget(details_, 0, Qt::AlignVCenter);

  const look::CurrentAppearance& appearance = *context_.components.appearance;
  // Capturing this reference binds the appearance object itself, not the local name, so the lambda
  // stays valid after the constructor for as long as that object lives.
  appearance.follow(this, [this, &appearance] {
    setTextColor(hash_, appearance.resolve(look::Palette::tertiaryText));
    setTextColor(title_, appearance.resolve(look::Palette::text));
    details_->setIcon(QIcon(symbols_.pixmap("info.circle", 17, appearance.resolve(look::Palette::text), 1)));
    // The radius is half of kHeadDetailsSide (36 / 2 = 18), which makes the background a circle;
    // change the two together.
    details_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 18px; background: %1; }")
                                .arg(appearance.resolve(look::Palette::fill).name()));
  });
  // The subtitle's parts take their colours when they are made.
  connect(&appearance, &look::CurrentAppearance::changed, this, [this] {
    // The texts are the same after a change of appearance, so without this refresh() would return
    // early and leave the labels in their old colours.
    subtitleBuilt_ = false;
    refresh();
  });

  if (context_.model) {
    ConversationScreenModel* model = context_.model.get();
    connect(model, &ConversationScreenModel::membersChanged, this, [this](const std::string& changed) {
      // The order matters: rememberMembers() also stores the new list, so it runs only for this
      // room, and an unchanged list causes no refresh.
      if (changed == roomId_ && rememberMembers()) refresh();
    });
    connect(model, &ConversationScreenModel::roomChanged, this, [this](const std::string& changed) {
      if (changed == roomId_) refresh();
    });
    connect(&model->facts(), &SignedInFacts::peopleChanged, this, [this](const std::set<std::string>& users) {
      if (showsAnyOf(users)) refresh();
    });
    connect(&model->facts(), &SignedInFacts::presenceChanged, this, [this](const std::set<std::string>& users) {
      // shownPartner_ is set only for a direct message, so presence changes never redraw another
      // kind of room.
      if (shownPartner_ && users.contains(*shownPartner_)) refresh();
    });
  }
  // The result is not needed, since a refresh follows anyway; remembering now gives later
  // membersChanged signals something to be compared with.
  rememberMembers();
  refresh();
  loadMembersWhenMissing();
}

bool RoomHead::rememberMembers() {
  const std::vector<model::RoomMember>* members = context_.model ? context_.model->members(roomId_) : nullptr;
  // A list not loaded equals only a list not loaded: going from none to a loaded but empty list
  // counts as a change.
  const bool same = members != nullptr ? shownMembers_ == *members : !shownMembers_.has_value();
  if (same) return false;
  // Keeps a copy, so the next comparison is against the earlier state and not the model's own
  // list.
  shownMembers_ = members != nullptr ? std::optional(*members) : std::nullopt;
  return true;
}

void RoomHead::loadMembersWhenMissing() {
  if (!context_.model) return;
  // Asks only for a room the model knows and whose members it does not have yet.
  if (context_.model->room(roomId_) == nullptr || context_.model->members(roomId_) != nullptr) return;
  tasks_.run<void>("loading the members", loadHeadMembers(context_.model, roomId_));
}

bool RoomHead::showsAnyOf(const std::set<std::string>& people) const {
  // The partner is checked apart from the members, because it can be known while the member list
  // is not loaded.
  if (shownPartner_ && people.contains(*shownPartner_)) return true;
  if (!shownMembers_) return false;
  return std::any_of(shownMembers_->begin(), shownMembers_->end(),
                     [&people](const model::RoomMember& member) { return people.contains(member.userId); });
}

void RoomHead::refresh() {
  ++refreshes_;
  const model::RoomSummary* room = context_.model ? context_.model->room(roomId_) : nullptr;
  // Cleared before the early return below, so that an unknown room keeps no partner whose changes
  // would still be followed.
  shownPartner_.reset();
  shown_ = room != nullptr;
  content_->setVisible(shown_);
  if (!shown_) {
    // This also lowers subtitleBuilt_. Without that, a room that comes back with no parts would
    // match the emptied parts_ and never get its "Encrypted" mark again.
    clearSubtitle();
    parts_.clear();
    return;
  }

  const model::RoomLog* log = context_.model->roomLog(roomId_);
  // The avatar needs a room to be made from, so it waits for the first refresh that finds one;
  // later refreshes update the same widget.
  if (avatar_ == nullptr) {
    avatar_ = new RoomAvatar(context_.components, *room, kHeadAvatar, avatarSlot_);
    avatarSlot_->layout()->addWidget(avatar_);
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
  } else {
    avatar_->setRoom(*room);
  }
  // The hash marks a channel without an icon of its own; while there is no log, no icon is known
  // and the hash shows.
  hash_->setVisible(room->type == model::RoomType::channel && (log == nullptr || !log->icon()));
  const QString title = look::utf8Text(context_.model->facts().roomTitle(*room));
  title_->setText(title);
  titleButton_->setAccessibleName(title);

  SubtitleInputs inputs;
  inputs.dmPartner = room->type == model::RoomType::dm ? context_.model->dmPartner(roomId_) : std::nullopt;
  if (inputs.dmPartner) inputs.partnerPresence = context_.model->facts().presence(*inputs.dmPartner);
  // Borrowed from the model and used only within this call.
  inputs.members = context_.model->members(roomId_);
  // Stored before the comparison of parts, so the signal filters know the current partner even
  // when the labels are kept.
  shownPartner_ = inputs.dmPartner;
  if (log != nullptr) inputs.topic = log->topic();
  inputs.presenceLabel = [](const std::string& status) { return look::utf8Text(look::presenceLabel(status)); };
  QStringList parts = subtitleParts(*room, inputs);
  // The same parts keep their labels: labels made again would be shown on a later turn, laying the
  // head out (and resizing the history under it) twice for every change of the room.
  if (subtitleBuilt_ && parts == parts_) return;
  parts_ = std::move(parts);
  buildSubtitle();
}

void RoomHead::clearSubtitle() {
  // takeAt() hands over the item but not its widget, so both are deleted. The closing stretch has
  // no widget, and deleting null does nothing.
  while (QLayoutItem* item = subtitle_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  subtitleBuilt_ = false;
}

void RoomHead::buildSubtitle() {
  clearSubtitle();
  // Set after clearSubtitle(), which lowers the flag.
  subtitleBuilt_ = true;
  const look::Appearance appearance = context_.components.appearance->appearance();
  const QFont font = pixelFont(13, QFont::Normal);
  const QColor secondary = look::Palette::secondaryText.resolve(appearance);
  // Dots go only between parts: "3 members" and a topic give label, dot, label, then the lock and
  // "Encrypted". With no parts, just the lock and the mark remain.
  for (qsizetype index = 0; index < parts_.size(); ++index) {
    if (index > 0) subtitle_->addWidget(new HeadSeparatorDot(look::Palette::tertiaryText.resolve(appearance), this));
    auto* part = new HeadElidedLabel(parts_[index], this);
    part->setTextFormat(Qt::PlainText);
    part->setFont(font);
    setTextColor(part, secondary);
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
    subtitle_->addWidget(part);
  }
  auto* lock = new QLabel(this);
  lock->setPixmap(symbols_.pixmap("lock.fill", 9, secondary, 1));
  lock->setContentsMargins(2, 0, 0, 0);
  lock->setAttribute(Qt::WA_TransparentForMouseEvents);
  subtitle_->addWidget(lock);
  // Drawn as the parts are: a plain label lays its line out on another pixel row than theirs.
  auto* encrypted = new HeadElidedLabel(QStringLiteral("Encrypted"), this);
  encrypted->setTextFormat(Qt::PlainText);
  // Set before the minimum width, which is measured in this font.
  encrypted->setFont(font);
  encrypted->setMinimumWidth(encrypted->sizeHint().width());  // the mark is never cut
  setTextColor(encrypted, secondary);
  encrypted->setAttribute(Qt::WA_TransparentForMouseEvents);
  subtitle_->addWidget(encrypted);
  subtitle_->addStretch(1);
}

// The label keeps its last text when the room goes unknown, so shown_ decides.
QString RoomHead::title() const { return shown_ ? title_->text() : QString(); }
// isHidden() reads the label's own flag, so the answer is right even before the window is on
// screen, when isVisible() would be false.
bool RoomHead::showsHash() const { return shown_ && !hash_->isHidden(); }
QAbstractButton* RoomHead::titleButton() const { return titleButton_; }

void RoomHead::paintEvent(QPaintEvent*) {
  if (!shown_) return;
  QPainter painter(this);
  painter.fillRect(rect(), look::Palette::surface.resolve(context_.components.appearance->appearance()));
  // The dividing line is the bottom pixel row, painted over the fill.
  painter.fillRect(QRect(0, height() - 1, width(), 1),
                   look::Palette::line.resolve(context_.components.appearance->appearance()));
}

}  // namespace corvane::app::desktop
