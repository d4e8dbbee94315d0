#include "app/desktop/rooms/RoomInfoView.h"

#include <chrono>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/async/Run.h"
#include "app/desktop/components/Avatars.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/rooms/AddMembersView.h"
#include "app/desktop/rooms/CustomizeView.h"
#include "app/desktop/rooms/IntegrationsView.h"
#include "app/desktop/rooms/MemberRow.h"
#include "app/desktop/rooms/RoomSheetStyle.h"
#include "app/desktop/rooms/SecurityCodeSection.h"
#include "app/desktop/rooms/TrellanAlertsView.h"
#include "app/look/Form.h"
#include "app/look/Palette.h"
#include "app/look/RoomLook.h"

namespace corvane::app::desktop {
namespace {

const QString kDetails = QStringLiteral("Details");
// How often a change waiting for an open popup to close looks again.
constexpr std::chrono::milliseconds kIdleRetry{200};
constexpr std::string_view kWebhookLinkSymbol = "point.3.connected.trianglepath.dotted";

// The header row's background: the room's colour, resolved at paint.
class HeaderBackground final : public QWidget {
 public:
  HeaderBackground(const look::CurrentAppearance* appearance, std::optional<std::string> color, QWidget* parent)
      : QWidget(parent), appearance_(appearance), color_(std::move(color)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    RoundedSurface surface;
    surface.fill = sheetColor(appearance_, look::roomBackground(color_));
    surface.radius = 10;
    surface.paint(painter, QRectF(rect()));
  }

 private:
  const look::CurrentAppearance* appearance_;
  std::optional<std::string> color_;
};

QLabel* plainLabel(const QString& text, SheetText style, QWidget* parent, QFont::Weight weight = QFont::Normal) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(sheetFont(style, weight));
  return label;
}

// A row that opens a page: its symbol, title, an optional value and a chevron.
QPushButton* linkRow(const QString& title, std::string_view symbol, const QString& value, const QColor& muted,
                     QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setFlat(true);
  button->setAccessibleName(title);
  button->setMinimumHeight(30);
  auto* line = new QHBoxLayout(button);
  line->setContentsMargins(0, 4, 0, 4);
  if (!symbol.empty()) {
    auto* icon = new QLabel(button);
    icon->setPixmap(symbolPixmap(symbol, muted, 16, button->devicePixelRatioF()));
    line->addWidget(icon);
  }
  line->addWidget(plainLabel(title, SheetText::body, button), 1);
  if (!value.isEmpty()) {
    QLabel* shown = plainLabel(value, SheetText::body, button);
    shown->setObjectName(QStringLiteral("value"));
    setTextColor(shown, muted);
    line->addWidget(shown);
  }
  auto* chevron = new QLabel(button);
  chevron->setPixmap(symbolPixmap("chevron.right", muted, 12, button->devicePixelRatioF()));
  line->addWidget(chevron);
  return button;
}

async::Task<void> loadDetails(std::shared_ptr<RoomSheetsModel> model, std::string roomId,
                              async::CancellationToken lifetime) {
  try {
    if (lifetime.isCancelled()) co_return;
    co_await model->loadMembers(roomId);
    if (lifetime.isCancelled()) co_return;
    co_await model->loadRoomSettings(roomId);
  } catch (const async::CancelledError&) {
  }
}

}  // namespace

RoomInfoView::RoomInfoView(RoomSheetsContext context, std::string roomId, QWidget* parent)
    : QDialog(parent), context_(std::move(context)), roomId_(std::move(roomId)) {
  setWindowTitle(kDetails);
  setAccessibleName(kDetails);
  setMinimumSize(380, 520);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 12, 0, 0);
  column->setSpacing(8);

  // The bar: the back button while a page shows, the title, "Done".
  auto* bar = new QGridLayout;
  bar->setContentsMargins(16, 0, 16, 0);
  auto* backButton = new QPushButton(kDetails, this);
  backButton->setAccessibleName(QStringLiteral("Back to details"));
  backButton->setFlat(true);
  backButton->setAutoDefault(false);
  backButton->hide();
  auto* title = plainLabel(kDetails, SheetText::headline, this);
  title->setAlignment(Qt::AlignCenter);
  done_ = new QPushButton(QStringLiteral("Done"), this);
  done_->setAccessibleName(QStringLiteral("Done"));
  done_->setDefault(true);
  // The title centred over the whole bar, whatever shows at its ends.
  bar->addWidget(title, 0, 0, 1, 3, Qt::AlignCenter);
  bar->addWidget(backButton, 0, 0, Qt::AlignLeft);
  bar->addWidget(done_, 0, 2, Qt::AlignRight);
  column->addLayout(bar);

  stack_ = new QStackedWidget(this);
  auto* form = new look::Form([this]() -> QWidget* {
    auto* holder = new QWidget;
    content_ = new QVBoxLayout(holder);
    content_->setContentsMargins(16, 8, 16, 16);
    content_->setSpacing(16);
    return holder;
  });
  stack_->addWidget(form);
  column->addWidget(stack_, 1);

  connect(done_, &QPushButton::clicked, this, &QDialog::accept);
  connect(backButton, &QPushButton::clicked, this, &RoomInfoView::back);
  connect(stack_, &QStackedWidget::currentChanged, this, [this, backButton, title](int index) {
    backButton->setVisible(index > 0);
    QWidget* shown = page();
    title->setText(shown != nullptr ? shown->accessibleName() : kDetails);
  });
  RoomSheetsModel* model = context_.model.get();
  connect(model, &RoomSheetsModel::changed, this, [this](model::AppField field) {
    using model::AppField;
    if (field == AppField::rooms || field == AppField::logs || field == AppField::members ||
        field == AppField::roomSettings || field == AppField::prefs || field == AppField::people) {
      rebuildWhenIdle();
    }
  });
  connect(&model->facts(), &SignedInFacts::peopleChanged, this, [this] { rebuildWhenIdle(); });
  connect(&model->facts(), &SignedInFacts::presenceChanged, this, [this] { rebuildWhenIdle(); });
  if (context_.components.appearance != nullptr) {
    context_.components.appearance->follow(this, [this] { rebuildWhenIdle(); });
  } else {
    rebuild();
  }
  async::spawnDetached(*context_.components.main, loadDetails(context_.model, roomId_, lifetime_.token()),
                       lifetime_.token());
}

RoomInfoView::~RoomInfoView() { lifetime_.cancel(); }

QWidget* RoomInfoView::page() const {
  return stack_->count() > 1 ? stack_->widget(stack_->count() - 1)->findChild<QWidget*>(QStringLiteral("page"))
                             : nullptr;
}

FormSection* RoomInfoView::addSection(const QString& header, const QString& footer) {
  auto* section = new FormSection(context_.components.appearance, header);
  if (!footer.isEmpty()) section->setFooter(footer);
  content_->addWidget(section);
  sections_.push_back(section);
  return section;
}

void RoomInfoView::rebuildWhenIdle() {
  if (QApplication::activePopupWidget() == nullptr) {
    rebuild();
    return;
  }
  if (rebuildWaiting_) return;
  rebuildWaiting_ = true;
  QTimer::singleShot(kIdleRetry, this, [this] {
    rebuildWaiting_ = false;
    rebuildWhenIdle();
  });
}

void RoomInfoView::rebuild() {
  for (QWidget* section : sections_) {
    content_->removeWidget(section);
    if (section != security_) retireWidget(section);
  }
  sections_.clear();
  memberRows_.clear();
  header_ = nullptr;
  members_ = nullptr;
  notify_ = nullptr;
  pinned_ = nullptr;
  context_picker_ = nullptr;
  customize_ = addPeople_ = alerts_ = webhooks_ = hide_ = leave_ = delete_ = nullptr;
  while (QLayoutItem* item = content_->takeAt(0)) delete item;

  const RoomSheetsModel& model = *context_.model;
  const model::RoomSummary* room = model.room(roomId_);
  const model::RoomSettings* settings = model.roomSettings(roomId_);
  RoomInfoFacts facts;
  if (room != nullptr) facts.type = room->type;
  facts.dmPartner = model.dmPartner(roomId_);
  facts.membersLoaded = model.members(roomId_) != nullptr;
  facts.myRole = model.myRole(roomId_);
  facts.settingsLoaded = settings != nullptr;
  facts.trellanAvailable = settings != nullptr && settings->trellanAvailable.value_or(false);
  plan_ = roomInfoPlan(facts);

  if (plan_.header && room != nullptr) addHeader(*room);
  if (security_ != nullptr && security_->other() != plan_.securityWith) {
    retireWidget(security_);
    security_ = nullptr;
  }
  if (plan_.securityWith) {
    if (security_ == nullptr) security_ = new SecurityCodeSection(context_, *plan_.securityWith);
    security_->show();
    content_->addWidget(security_);
    sections_.push_back(security_);
  }
  addNotifications();
  addMembers();
  if (plan_.assistants) addAssistants();
  if (plan_.alerts) addAlerts();
  if (plan_.webhooks) addWebhooks();
  addExit();
  content_->addStretch(1);
  // At once: a widget added to a shown layout would otherwise show a turn later, blank meanwhile.
  for (QWidget* section : sections_) section->show();
}

void RoomInfoView::addHeader(const model::RoomSummary& room) {
  const RoomSheetsModel& model = *context_.model;
  const model::RoomLog* log = model.roomLog(roomId_);
  const look::CurrentAppearance* appearance = context_.components.appearance;
  const QColor muted = sheetColor(appearance, look::Palette::secondaryText);
  auto* row = new HeaderBackground(appearance, log != nullptr ? log->color() : std::nullopt, nullptr);
  row->setAccessibleName(QStringLiteral("Conversation"));
  auto* items = new QVBoxLayout(row);
  items->setContentsMargins(12, 8 + 8, 12, 8 + 8);
  items->setSpacing(10);
  items->addWidget(new RoomAvatar(context_.components, room, 84, row), 0, Qt::AlignHCenter);
  QLabel* title = plainLabel(QString::fromStdString(model.facts().roomTitle(room)), SheetText::title3, row, QFont::DemiBold);
  title->setObjectName(QStringLiteral("title"));
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  items->addWidget(title);
  if (log != nullptr && log->topic() && !log->topic()->empty()) {
    QLabel* topic = plainLabel(QString::fromStdString(*log->topic()), SheetText::footnote, row);
    topic->setObjectName(QStringLiteral("topic"));
    topic->setAlignment(Qt::AlignCenter);
    topic->setWordWrap(true);
    setTextColor(topic, muted);
    items->addWidget(topic);
  }
  auto* kind = new QHBoxLayout;
  kind->setSpacing(6);
  kind->addStretch(1);
  auto* lock = new QLabel(row);
  lock->setPixmap(symbolPixmap("lock.fill", muted, 11, devicePixelRatioF()));
  kind->addWidget(lock);
  QLabel* kindText = plainLabel(QString::fromStdString(plan_.kindLine), SheetText::caption, row);
  kindText->setObjectName(QStringLiteral("kind"));
  setTextColor(kindText, muted);
  kind->addWidget(kindText);
  kind->addStretch(1);
  items->addLayout(kind);
  if (plan_.customize) {
    customize_ = new QPushButton(symbolIcon("paintpalette", sheetColor(appearance, look::Palette::accent)),
                                 QStringLiteral("Customize"), row);
    customize_->setAccessibleName(QStringLiteral("Customize"));
    customize_->setAutoDefault(false);
    items->addSpacing(4);
    items->addWidget(customize_, 0, Qt::AlignHCenter);
    connect(customize_, &QPushButton::clicked, this,
            [this] { openChildSheet(new CustomizeView(context_, roomId_, this)); });
  }
  header_ = row;
  content_->addWidget(row);
  sections_.push_back(row);
}

void RoomInfoView::addNotifications() {
  const RoomSheetsModel& model = *context_.model;
  FormSection* section = addSection(QStringLiteral("Notifications"));
  const auto entry = model.prefs().rooms.find(roomId_);
  const model::UserPrefs::Room* roomPrefs = entry == model.prefs().rooms.end() ? nullptr : &entry->second;
  auto* line = new QHBoxLayout;
  line->addWidget(plainLabel(QStringLiteral("Notify me about"), SheetText::body, section), 1);
  notify_ = new QComboBox(section);
  notify_->setAccessibleName(QStringLiteral("Notify me about"));
  const std::vector<NotifyChoice> choices = notifyChoices(model.prefs().notify.level);
  const std::string current = roomPrefs != nullptr ? roomPrefs->notify : std::string("default");
  for (const NotifyChoice& choice : choices) {
    notify_->addItem(QString::fromStdString(choice.label), QString::fromStdString(choice.value));
  }
  notify_->setCurrentIndex(notify_->findData(QString::fromStdString(current)));
  line->addWidget(notify_);
  section->rows()->addLayout(line);
  connect(notify_, &QComboBox::activated, this, [this](int index) {
    std::string level = notify_->itemData(index).toString().toStdString();
    async::spawnDetached(*context_.components.main,
                         context_.model->updateRoomPrefs(
                             roomId_, [level](model::UserPrefs::Room& room) { room.setNotify(level); }));
  });

  pinned_ = addSwitchRow(section->rows(), context_.components.appearance, QStringLiteral("Pinned"), section);
  pinned_->setChecked(roomPrefs != nullptr && roomPrefs->pinned.value_or(false));
  connect(pinned_, &QCheckBox::toggled, this, [this](bool on) {
    async::spawnDetached(*context_.components.main,
                         context_.model->updateRoomPrefs(roomId_, [on](model::UserPrefs::Room& room) { room.pin(on); }));
  });
}

void RoomInfoView::addMembers() {
  const RoomSheetsModel& model = *context_.model;
  const std::vector<model::RoomMember>* list = model.members(roomId_);
  members_ = addSection(QString::fromStdString(membersHeader(list)));
  if (list == nullptr) {
    auto* progress = new QProgressBar(members_);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumHeight(6);
    progress->setAccessibleName(QStringLiteral("Loading members"));
    members_->rows()->addWidget(progress);
    return;
  }
  if (plan_.addPeople) {
    addPeople_ = new FormButton(context_.components.appearance, QStringLiteral("Add people"), FormButton::Role::normal,
                                "person.badge.plus", members_);
    members_->rows()->addWidget(addPeople_, 0, Qt::AlignLeft);
    connect(addPeople_, &QPushButton::clicked, this,
            [this] { openChildSheet(new AddMembersView(context_, roomId_, this)); });
  }
  std::vector<model::RoomMember> ordered = *list;
  const SignedInFacts& facts = model.facts();
  sortMembers(ordered, [&facts](const std::string& user) { return facts.personName(user); }, QCollator(QLocale()));
  for (model::RoomMember& member : ordered) {
    auto* row = new MemberRow(context_, roomId_, std::move(member), members_);
    members_->rows()->addWidget(row);
    memberRows_.push_back(row);
  }
}

void RoomInfoView::addAssistants() {
  FormSection* section = addSection(
      QStringLiteral("AI assistants"),
      QStringLiteral("An assistant reads this conversation only when someone @mentions it, and only this much of it."));
  auto* line = new QHBoxLayout;
  line->addWidget(plainLabel(QStringLiteral("Assistants read"), SheetText::body, section), 1);
  context_picker_ = new QComboBox(section);
  context_picker_->setAccessibleName(QStringLiteral("Assistants read"));
  for (const ContextChoice& choice : aiContextChoices()) {
    context_picker_->addItem(QString::fromStdString(choice.label), QString::fromStdString(choice.value));
  }
  // A value the list does not know shows no choice.
  context_picker_->setCurrentIndex(
      context_picker_->findData(QString::fromStdString(context_.model->roomSettings(roomId_)->aiContext)));
  line->addWidget(context_picker_);
  section->rows()->addLayout(line);
  connect(context_picker_, &QComboBox::activated, this, [this](int index) {
    kit::JSONValue::Object body{{"aiContext", kit::JSONValue(context_picker_->itemData(index).toString().toStdString())}};
    QPointer<RoomInfoView> self(this);
    async::start<bool>(*context_.components.main, context_.model->saveRoomSettings(roomId_, std::move(body)),
                       [self](async::detail::Outcome<bool> outcome) {
                         if (outcome.failure) logFailure("saving what assistants read", outcome.failure);
                         // A refused choice shows the stored one again.
                         if (RoomInfoView* view = self.data(); view != nullptr && !(outcome.value && *outcome.value)) {
                           view->rebuild();
                         }
                       });
  });
}

void RoomInfoView::addAlerts() {
  FormSection* section = addSection({}, QStringLiteral("Alerts Trellan posts here, encrypted like every other message."));
  const model::RoomSettings* settings = context_.model->roomSettings(roomId_);
  alerts_ = linkRow(QStringLiteral("Trellan alerts"), {}, QString::fromStdString(alertsValue(settings->trellan)),
                    sheetColor(context_.components.appearance, look::Palette::secondaryText), section);
  section->rows()->addWidget(alerts_);
  connect(alerts_, &QPushButton::clicked, this, &RoomInfoView::showAlerts);
}

void RoomInfoView::addWebhooks() {
  FormSection* section = addSection(
      {}, QStringLiteral("Let other apps post to this conversation. Their messages are encrypted like everyone else's."));
  webhooks_ = linkRow(QStringLiteral("Webhooks"), kWebhookLinkSymbol, {},
                      sheetColor(context_.components.appearance, look::Palette::secondaryText), section);
  section->rows()->addWidget(webhooks_);
  connect(webhooks_, &QPushButton::clicked, this, &RoomInfoView::showWebhooks);
}

void RoomInfoView::addExit() {
  const look::CurrentAppearance* appearance = context_.components.appearance;
  if (plan_.exit == RoomExit::hide) {
    FormSection* section = addSection({}, QStringLiteral("It comes back when there's a new message."));
    hide_ = new FormButton(appearance, QStringLiteral("Hide this conversation"), FormButton::Role::normal, {}, section);
    section->rows()->addWidget(hide_);
    connect(hide_, &QPushButton::clicked, this, &RoomInfoView::hideRoom);
  } else if (plan_.exit == RoomExit::leave) {
    FormSection* section =
        addSection({}, QStringLiteral("Leaving stops its messages coming to you; someone in it can add you back."));
    leave_ = new FormButton(appearance, QStringLiteral("Leave this conversation"), FormButton::Role::destructive, {},
                            section);
    section->rows()->addWidget(leave_);
    connect(leave_, &QPushButton::clicked, this, &RoomInfoView::askToLeave);
    if (plan_.deleteForEveryone) {
      delete_ = new FormButton(appearance, QStringLiteral("Delete for everyone"), FormButton::Role::destructive, {},
                               section);
      section->rows()->addWidget(delete_);
      connect(delete_, &QPushButton::clicked, this, &RoomInfoView::askToDelete);
    }
    refreshExitButtons();
  }
}

void RoomInfoView::refreshExitButtons() {
  if (leave_ != nullptr) leave_->setEnabled(!exiting_);
  if (delete_ != nullptr) delete_->setEnabled(!exiting_);
}

void RoomInfoView::openChildSheet(QDialog* sheet) {
  if (childSheet_) {
    delete sheet;
    return;
  }
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  childSheet_ = sheet;
  sheet->open();
}

void RoomInfoView::push(QWidget* shown, const QString& title) {
  back();
  shown->setObjectName(QStringLiteral("page"));
  shown->setAccessibleName(title);
  auto* form = new look::Form([shown]() -> QWidget* { return shown; });
  stack_->addWidget(form);
  stack_->setCurrentWidget(form);
}

void RoomInfoView::showWebhooks() { push(new IntegrationsView(context_, roomId_), QStringLiteral("Webhooks")); }

void RoomInfoView::showAlerts() { push(new TrellanAlertsView(context_, roomId_), QStringLiteral("Trellan alerts")); }

void RoomInfoView::back() {
  while (stack_->count() > 1) {
    QWidget* pushed = stack_->widget(stack_->count() - 1);
    stack_->removeWidget(pushed);
    retireWidget(pushed);
  }
  stack_->setCurrentIndex(0);
}

void RoomInfoView::askToLeave() {
  if (confirmationShowing() || exiting_ || leave_ == nullptr) return;
  auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Leave this conversation?"),
                              QStringLiteral("Leave this conversation?"), QMessageBox::Cancel, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton* leave = box->addButton(QStringLiteral("Leave"), QMessageBox::DestructiveRole);
  connect(leave, &QPushButton::clicked, this, [this] { exit(false); });
  confirmation_ = box;
  box->open();
}

void RoomInfoView::askToDelete() {
  if (confirmationShowing() || exiting_ || delete_ == nullptr) return;
  auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Delete this conversation for everyone?"),
                              QStringLiteral("Delete this conversation for everyone?"), QMessageBox::Cancel, this);
  box->setInformativeText(QStringLiteral("Nobody will be able to read it again. This can't be undone."));
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
  connect(remove, &QPushButton::clicked, this, [this] { exit(true); });
  confirmation_ = box;
  box->open();
}

void RoomInfoView::exit(bool deleting) {
  // One at a time: a second request would end on a conversation already gone.
  if (exiting_) return;
  exiting_ = true;
  refreshExitButtons();
  QPointer<RoomInfoView> self(this);
  async::Task<bool> task = deleting ? context_.model->deleteRoom(roomId_) : context_.model->leaveRoom(roomId_);
  async::start<bool>(*context_.components.main, std::move(task), [self, deleting](async::detail::Outcome<bool> outcome) {
    if (outcome.failure) logFailure(deleting ? "deleting a conversation" : "leaving a conversation", outcome.failure);
    // Leaving or deleting may have taken the conversation's screen, and this sheet, away.
    RoomInfoView* view = self.data();
    if (view == nullptr) return;
    view->exiting_ = false;
    view->refreshExitButtons();
    if (outcome.value && *outcome.value) view->accept();
  });
}

void RoomInfoView::hideRoom() {
  QPointer<RoomInfoView> self(this);
  async::start<void>(*context_.components.main, context_.model->hideRoom(roomId_),
                     [self](async::detail::Outcome<void> outcome) {
                       if (outcome.failure) logFailure("hiding a conversation", outcome.failure);
                       // Closed whatever became of the save: a refusal is the banner's.
                       if (RoomInfoView* view = self.data()) view->accept();
                     });
}

}  // namespace corvane::app::desktop
