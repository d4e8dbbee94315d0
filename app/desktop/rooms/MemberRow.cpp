/*
 * Builds one member's row as widgets from a snapshot of the model taken in the constructor; the
 * role and the presence are not read again, so a change in them needs a new row. The plan worked
 * out at the start decides whether there is a context menu, whether the More button appears and
 * what fillMenu offers. The menus end in act or askToRemove, which start the model's work on the
 * main executor and log a failure. Colours are set apart from the layout, by one restyle step that
 * follows the appearance.
 */
#include "app/desktop/rooms/MemberRow.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/async/Run.h"
#include "app/desktop/components/Avatars.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/rooms/RoomSheetStyle.h"
#include "app/look/MoreMenuRow.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

// The role on a capsule of the fill colour, its colours resolved at paint.
class RoleBadge final : public QWidget {
 public:
  RoleBadge(const look::CurrentAppearance* appearance, QString text, QWidget* parent)
      : QWidget(parent), appearance_(appearance), text_(std::move(text)) {
    setFont(sheetFont(SheetText::caption, QFont::DemiBold));
    setAccessibleName(text_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  const QString& text() const { return text_; }
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    // Leaves 8 at each side and 3 above and below, as the text is drawn centred: 40 wide and 14
    // high gives 56 by 20.
    return {metrics.horizontalAdvance(text_) + 16, metrics.height() + 6};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(sheetColor(appearance_, look::Palette::fill));
    // Half a pixel in from each edge keeps the smoothed outline inside the widget; a height of 20
    // leaves 19, and the radius of 9.5 makes each end a half circle.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(sheetColor(appearance_, look::Palette::secondaryText));
    painter.drawText(rect(), Qt::AlignCenter, text_);
  }

 private:
  const look::CurrentAppearance* appearance_;
  QString text_;
};

}  // namespace

MemberRow::MemberRow(RoomSheetsContext context, std::string roomId, model::RoomMember member, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), roomId_(std::move(roomId)), member_(std::move(member)) {
  const RoomSheetsModel& model = *context_.model;
  const SignedInFacts& facts = model.facts();
  // Null when the model doesn't have the room; the plan is then worked out with no room type.
  const model::RoomSummary* room = model.room(roomId_);
  plan_ = memberRowPlan(member_, MemberRowFacts{facts.myUserId(), model.myRole(roomId_),
                                                room != nullptr ? std::optional(room->type) : std::nullopt});
  const std::optional<std::string> presence = facts.presence(member_.userId);

  // Made without a parent: the two branches further down place it, either in the More row or
  // straight in this widget.
  auto* content = new QWidget;
  content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* line = new QHBoxLayout(content);
  line->setContentsMargins(0, 2, 0, 2);
  line->setSpacing(12);
  line->addWidget(new PersonAvatar(context_.components, member_.userId, 34, presence.has_value(), content));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  std::string name = facts.personName(member_.userId);
  if (plan_.isMe) name += " (you)";
  name_ = new LineLabel(QString::fromStdString(name), content);
  name_->setFont(sheetFont(SheetText::body));
  texts->addWidget(name_);
  // Without a subtitle no label is made and subtitle_ stays null, which restyle and subtitleText
  // both test for.
  if (const std::optional<std::string> subtitle = memberSubtitle(member_.userId, presence)) {
    subtitle_ = new LineLabel(QString::fromStdString(*subtitle), content);
    subtitle_->setFont(sheetFont(SheetText::caption));
    texts->addWidget(subtitle_);
  }
  line->addLayout(texts, 1);
  if (const std::optional<std::string> badge = roleBadge(member_.role)) {
    badge_ = new RoleBadge(context_.components.appearance, QString::fromStdString(*badge), content);
    line->addWidget(badge_, 0, Qt::AlignVCenter);
  }
  content->setAccessibleName(QString::fromStdString(name));
  // With nothing to offer, the default policy stays and no empty menu opens.
  if (!plan_.items.empty()) {
    content->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(content, &QWidget::customContextMenuRequested, this, [this, content](const QPoint& at) {
      QMenu menu(this);
      fillMenu(menu);
      menu.exec(content->mapToGlobal(at));
    });
  }

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  if (plan_.mayRemove) {
    QWidget* row = look::moreMenuRow(
        content,
        [this](QMenu& menu) {
          QAction* remove = menu.addAction(QStringLiteral("Remove"));
          connect(remove, &QAction::triggered, this, &MemberRow::askToRemove);
        },
        this);
    // Found by type, as the builder hands back only the outer widget; restyle needs the button
    // itself to pass the appearance on.
    more_ = row->findChild<look::MoreMenuButton*>();
    // The content takes the row's width, so the badge sits at its end beside the button.
    if (auto* layout = qobject_cast<QHBoxLayout*>(row->layout())) layout->setStretchFactor(content, 1);
    column->addWidget(row);
  } else {
    content->setParent(this);
    column->addWidget(content);
  }

  // The subtitle and the button hold on to their colours, so these are set again on each change;
  // the badge resolves its own as it paints and needs only the update.
  const auto restyle = [this] {
    if (subtitle_ != nullptr) setTextColor(subtitle_, sheetColor(context_.components.appearance, look::Palette::secondaryText));
    if (auto* button = qobject_cast<look::MoreMenuButton*>(more_); button != nullptr && context_.components.appearance) {
      button->setAppearance(context_.components.appearance->appearance());
    }
    update();
  };
  if (context_.components.appearance != nullptr) {
    context_.components.appearance->follow(this, restyle);
  } else {
    // With no appearance there is nothing to follow, so the colours are set once here.
    restyle();
  }
}

QString MemberRow::nameText() const { return name_->fullText(); }
QString MemberRow::subtitleText() const { return subtitle_ != nullptr ? subtitle_->fullText() : QString(); }
// The static cast holds because badge_ is only ever given a RoleBadge, a type local to this file
// that the header can't name.
QString MemberRow::badgeText() const { return badge_ != nullptr ? static_cast<RoleBadge*>(badge_)->text() : QString(); }

void MemberRow::fillMenu(QMenu& menu) {
  const QColor secondary = sheetColor(context_.components.appearance, look::Palette::secondaryText);
  for (const MemberMenuItem& item : plan_.items) {
    QAction* action = menu.addAction(QString::fromStdString(item.label));
    if (!item.symbol.empty()) action->setIcon(symbolIcon(item.symbol, secondary));
    connect(action, &QAction::triggered, this, [this, which = item.action] { act(which); });
  }
}

void MemberRow::act(MemberAction action) {
  if (action == MemberAction::remove) {
    askToRemove();
    return;
  }
  // The current role is sent all the same.
  async::start<bool>(*context_.components.main,
                     context_.model->setRole(roomId_, member_.userId, std::string(roleOf(action))),
                     [](async::detail::Outcome<bool> outcome) {
                       // Nothing of the row is captured, so the answer may come after the row is
                       // gone. Success changes nothing here: the badge keeps the role it was built
                       // with.
                       if (outcome.failure) logFailure("changing a role", outcome.failure);
                     });
}

void MemberRow::askToRemove() {
  if (!plan_.mayRemove || confirmationShowing()) return;
  const QString name = QString::fromStdString(context_.model->facts().personName(member_.userId));
  // The sheet holds the question: the row may be rebuilt while it shows.
  auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Remove %1?").arg(name), QStringLiteral("Remove %1?").arg(name),
                              QMessageBox::Cancel, window());
  // Keeps a name that contains markup as literal text.
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton* remove = box->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
  // The handler gets its own copies of both pointers and both ids and is tied to the box, not to
  // this, because the row may be deleted before Remove is pressed. The shared pointer also keeps
  // the model alive until then.
  std::shared_ptr<RoomSheetsModel> model = context_.model;
  async::Executor* main = context_.components.main;
  connect(remove, &QPushButton::clicked, box, [model, main, roomId = roomId_, user = member_.userId] {
    async::start<bool>(*main, model->removeMember(roomId, user), [](async::detail::Outcome<bool> outcome) {
      if (outcome.failure) logFailure("removing a member", outcome.failure);
    });
  });
  confirmation_ = box;
  box->open();
}

}  // namespace corvane::app::desktop
