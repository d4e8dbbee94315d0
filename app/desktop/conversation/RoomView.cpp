#include "app/desktop/conversation/RoomView.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/desktop/components/Avatars.h"
#include "app/desktop/components/EmojiPickerView.h"
#include "app/desktop/components/FocusReturn.h"
#include "app/desktop/conversation/AttachmentOpening.h"
#include "app/desktop/conversation/NewestButton.h"
#include "app/desktop/conversation/RoomHead.h"
#include "app/desktop/conversation/RoomWelcome.h"
#include "app/desktop/conversation/ThreadView.h"
#include "app/desktop/conversation/TypingRow.h"
#include "app/look/Palette.h"
#include "app/look/RoomLook.h"

namespace corvane::app::desktop {

namespace {

constexpr int kNewestButtonPadding = 14;
constexpr int kWelcomeCardAvatar = 64;
constexpr int kWelcomeCardGapBelow = 12;

// Brings the room up to date, marks it read and loads its members when they are missing; stops
// when the view goes (its task is cancelled).
async::Task<void> openRoomViewRoom(std::shared_ptr<ConversationScreenModel> model, std::string roomId) {
  try {
    const async::CancellationToken lifetime = co_await async::currentCancellation();
    // A view gone before its first turn may have outlived the model too: it touches nothing.
    if (lifetime.isCancelled()) co_return;
    // Both are quiet: a room that could not be read goes to the loader, and a member list that
    // could not be read is only printed.
    (void)co_await model->openRoom(roomId);
    if (lifetime.isCancelled()) co_return;
    model->markRead(roomId);
    if (model->members(roomId) == nullptr) (void)co_await model->loadMembers(roomId);
  } catch (const async::CancelledError&) {
  }
}

async::Task<void> reactInRoomView(std::shared_ptr<ConversationScreenModel> model, std::string roomId, model::Line line,
                                  std::string emoji) {
  const model::Done reacted = co_await model->react(std::move(roomId), std::move(line), std::move(emoji));
  if (!reacted) model->showFailure(reacted.error());
}

}  // namespace

RoomView::RoomView(ConversationContext context, std::string roomId, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), roomId_(std::move(roomId)) {
  setAccessibleName(QStringLiteral("Conversation"));
  // Taken once, before the room is brought up to date: the divider keeps its place while the view lives.
  firstUnread_ = firstUnreadMark(context_.model->room(roomId_));
  actions_ = makeActions();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  head_ = new RoomHead(
      context_, roomId_,
      [this] {
        if (context_.navigator != nullptr) {
          context_.navigator->showRoomSheet(RoomSheetKind::details, roomId_);
        } else {
          showInfo();
        }
      },
      this);
  column->addWidget(head_);

  historyPane_ = new QWidget(this);
  historyPane_->setAutoFillBackground(true);
  historyColumn_ = new QVBoxLayout(historyPane_);
  historyColumn_->setContentsMargins(0, 0, 0, 0);
  historyColumn_->setSpacing(0);
  // Made before this view follows the model: the rows take each change in first.
  rows_ = new HistoryRows(context_.model, roomId_, *context_.components.main, this);
  shown_ = HistoryFilter::topLevel(*rows_, this);
  if (context_.history) history_ = context_.history(roomId_, actions_, historyPane_);
  if (history_ != nullptr) {
    history_->setAccessibleName(QStringLiteral("Messages"));
    historyColumn_->addWidget(history_, 1);
    connect(history_, &HistoryList::atBottomChanged, this, &RoomView::setAtBottom);
  } else {
    historyColumn_->addStretch(1);
  }

  TypingSource typing;
  std::shared_ptr<ConversationScreenModel> model = context_.model;
  const std::string room = roomId_;
  typing.marks = [model, room] { return model->typing(room); };
  typing.me = [model] { return model->facts().myUserId(); };
  typing.now = context_.monotonicNow;
  typing.personName = [model](const std::string& user) { return model->facts().personName(user); };
  ComponentContext components = context_.components;
  typing.avatar = [components](const std::string& user, QWidget* slot) -> QWidget* {
    if (!components.model) return nullptr;
    return new PersonAvatar(components, user, 30, false, slot);
  };
  typing_ = new TypingRow(std::move(typing), *context_.components.appearance, historyPane_);
  typing_->setAccessibleName(QStringLiteral("Typing"));
  historyColumn_->addWidget(typing_);

  newest_ = new NewestButton(*context_.components.appearance, historyPane_);
  const look::CurrentAppearance& appearance = *context_.components.appearance;
  connect(&appearance, &look::CurrentAppearance::changed, this, [this] { refreshBackground(); });
  newest_->setAnimated(context_.animated);
  // Scrolls to the end on a spring and marks nothing: only a change of the last line marks the
  // room read.
  connect(newest_, &QToolButton::clicked, this, [this] {
    if (history_ != nullptr) history_->glideToEnd();
  });
  historyPane_->installEventFilter(this);
  column->addWidget(historyPane_, 1);

  if (context_.composer) composer_ = context_.composer(roomId_, std::nullopt, this);
  if (composer_ != nullptr) column->addWidget(composer_);

  // The room list, the logs and the outbox come by room (roomChanged), once per turn: a sent
  // message leaves the outbox and enters the log in one redraw. Only a line the person just sent
  // shows at once, in the turn of the send. The people come by person (peopleChanged).
  connect(context_.model.get(), &ConversationScreenModel::outboxChanged, this, [this](const std::string& changed) {
    if (changed == roomId_ && shown_->pendingAtEnd() > pendingShown_) refreshLines();
  });
  connect(context_.model.get(), &ConversationScreenModel::typingChanged, this, [this](const std::string& changed) {
    if (changed == roomId_) typing_->refresh();
  });
  connect(context_.model.get(), &ConversationScreenModel::roomChanged, this, [this](const std::string& changed) {
    if (changed == roomId_) roomChanged();
  });
  connect(&context_.model->facts(), &SignedInFacts::peopleChanged, this, &RoomView::peopleChanged);
  refreshBackground();
  refreshTopItem();
  refreshLines();  // the first display: the last line is only remembered
  startOpening();
}

RoomView::~RoomView() = default;

void RoomView::startOpening() { tasks_.fetch<void>("opening the room", openRoomViewRoom(context_.model, roomId_), {}); }

MessageActions RoomView::makeActions() {
  MessageActions actions;
  actions.react = tasks_.bound([this](const model::Line& line, const std::string& emoji) {
    tasks_.run<void>("reacting", reactInRoomView(context_.model, roomId_, line, emoji));
    // The chip pressed is redrawn with the new count: the keyboard goes back to the composer
    // rather than to the first widget of the window.
    focusComposer();
  });
  actions.moreReactions = tasks_.bound([this](const model::Line& line) {
    if (picker_) return;
    auto* picker =
        new EmojiPickerView(*context_.components.appearance, tasks_.bound([this, line](const std::string& emoji) {
          tasks_.run<void>("reacting", reactInRoomView(context_.model, roomId_, line, emoji));
        }),
                            this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker_ = picker;
    QObject::connect(picker, &QDialog::finished, this, &RoomView::focusComposer);
    picker->open();
  });
  actions.openThread = tasks_.bound([this](const model::Line& line) {
    if (context_.navigator != nullptr) {
      context_.navigator->showThread(roomId_, line.msgId);
    } else {
      showThread(line.msgId);
    }
  });
  actions.openFile = tasks_.bound([this](const model::FileRef& file) {
    AttachmentPreviews previews(context_.previewBase.isEmpty() ? AttachmentPreviews::defaultBase()
                                                               : context_.previewBase);
    auto opened = tasks_.bound([this](FilePreviewDialog* preview) {
      preview_ = preview;
      // An attachment opened is an action on a message: afterwards the keys are the composer's. The
      // click that opened it gave the focus to the message list, which takes no typing.
      QObject::connect(preview, &QDialog::finished, this, &RoomView::focusComposer);
    });
    tasks_.run<void>("opening an attachment", openAttachmentPreview(context_.model, roomId_, file, previews, this,
                                                                    PreviewFailures::report, opened));
  });
  actions.jump = tasks_.bound([this](const std::string& msgId) {
    if (history_ != nullptr) history_->scrollToMessage(msgId);
  });
  return actions;
}

ThreadView* RoomView::threadSheet() const { return qobject_cast<ThreadView*>(thread_.data()); }

void RoomView::showInfo() {
  if (info_) return;
  if (!context_.roomInfo) return;
  QDialog* sheet = context_.roomInfo(roomId_, this);
  if (sheet == nullptr) return;
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setMinimumSize(520, 620);
  sheet->resize(520, 620);
  info_ = sheet;
  returnFocusWhenClosed(*sheet, composer_);
  sheet->open();
}

void RoomView::showThread(const std::string& rootMsgId) {
  if (thread_ || rootMsgId.empty()) return;
  auto* sheet = new ThreadView(context_, roomId_, rootMsgId, this, rows_);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  thread_ = sheet;
  // A thread is an action on a message: afterwards the keys are the composer's, whatever held the
  // focus as it opened (a right-click leaves it on the message's text).
  QObject::connect(sheet, &QDialog::finished, this, &RoomView::focusComposer);
  sheet->open();
}

void RoomView::roomChanged() {
  ++roomRedraws_;
  refreshBackground();
  refreshTopItem();
  refreshLines();
}

void RoomView::peopleChanged(const std::set<std::string>& users) {
  const ConversationScreenModel& model = *context_.model;
  const model::RoomSummary* room = model.room(roomId_);
  ConversationPeople shown;
  shown.log = model.roomLog(roomId_);
  shown.outbox = model.outbox(roomId_);
  shown.members = model.members(roomId_);
  if (room != nullptr && room->type == model::RoomType::dm) shown.partner = model.dmPartner(roomId_);
  shown.me = model.facts().myUserId();
  if (!showsAnyOf(shown, users)) return;
  refreshTopItem();
  refreshLines();
}

void RoomView::refreshLines() {
  const ConversationScreenModel& model = *context_.model;
  const model::RoomSummary* room = model.room(roomId_);
  HistoryInputs inputs;
  inputs.rows = shown_;
  pendingShown_ = shown_->pendingAtEnd();
  inputs.firstUnread = firstUnread_;
  inputs.isDM = room != nullptr && room->type == model::RoomType::dm;
  inputs.lead = lead_;
  if (lead_ == HistoryLead::widget) {
    inputs.leadKey = std::to_string(welcomeVersion_);
    inputs.makeLead = tasks_.boundOr<QWidget*>(nullptr, [this](QWidget* parent) { return makeWelcomeCard(parent); });
  }
  const bool wasAtBottom = atBottom_;
  const model::Line* last = shown_->line(shown_->rowCount() - 1);
  const LastLineChange change = lastLine_.update(last, wasAtBottom, model.facts().myUserId());
  // While one's own line is pending, what arrives waits to be marked with that line's settling.
  const bool ownLinePending = last != nullptr && last->pending;
  const bool arrived = newestSeq_.update(newestSeq(model.roomLog(roomId_))) && !ownLinePending;
  if (history_ != nullptr) history_->setInputs(std::move(inputs));
  // On the spring of the "Newest messages" button, from wherever the view is.
  if (change.scrollToEnd && history_ != nullptr) history_->glideToEnd();
  if (change.markRead || arrived) context_.model->markRead(roomId_);
}

void RoomView::refreshTopItem() {
  const ConversationScreenModel& model = *context_.model;
  const model::RoomLog* log = model.roomLog(roomId_);
  const model::RoomSummary* room = model.room(roomId_);
  const bool more = log != nullptr && log->more;
  std::optional<WelcomeText> text;
  if (!more && room != nullptr) {
    text = welcomeText(*room, model.facts().roomTitle(*room), log != nullptr ? log->topic() : std::nullopt);
  }
  lead_ = more ? HistoryLead::spinner : text ? HistoryLead::widget : HistoryLead::none;
  if (text != welcomeText_) {
    welcomeText_ = std::move(text);
    ++welcomeVersion_;
  }
}

QWidget* RoomView::makeWelcomeCard(QWidget* parent) {
  const model::RoomSummary* room = context_.model->room(roomId_);
  if (!welcomeText_ || room == nullptr) return nullptr;
  QWidget* avatar =
      context_.components.model ? new RoomAvatar(context_.components, *room, kWelcomeCardAvatar, parent) : nullptr;
  auto* card = new RoomWelcome(*welcomeText_, avatar, *context_.components.appearance, parent);
  card->setContentsMargins(0, 0, 0, kWelcomeCardGapBelow);
  welcome_ = card;
  return card;
}

void RoomView::refreshBackground() {
  const model::RoomLog* log = context_.model->roomLog(roomId_);
  const std::optional<std::string> colour = log != nullptr ? log->color() : std::nullopt;
  QPalette palette = historyPane_->palette();
  palette.setColor(QPalette::Window,
                   look::roomBackground(colour).resolve(context_.components.appearance->appearance()));
  historyPane_->setPalette(palette);
}

void RoomView::setAtBottom(bool atBottom) {
  atBottom_ = atBottom;
  if (!atBottom) placeNewestButton();
  newest_->setShown(!atBottom);
}

void RoomView::placeNewestButton() {
  const int inset = kNewestButtonPadding + NewestButton::kSide;
  const int bottom = history_ != nullptr ? history_->geometry().bottom() + 1 : historyPane_->height();
  newest_->placeCircle(QPoint(historyPane_->width() - inset, bottom - inset));
  newest_->raise();
}

void RoomView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (composerFocused_) return;
  composerFocused_ = true;
  // A room opened is a room to write in: the keyboard goes to the composer's field, once, so that
  // a later return to the window keeps wherever the person put the focus since.
  if (composer_ != nullptr) composer_->setFocus(Qt::OtherFocusReason);
}

void RoomView::focusComposer() {
  if (composer_ != nullptr && isVisible()) composer_->setFocus(Qt::OtherFocusReason);
}

bool RoomView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == historyPane_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
    placeNewestButton();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace corvane::app::desktop
