/*
 * Builds the details sheet of one conversation as a column of sections that come, change and go
 * with what the model knows. Each refresh gathers facts from the model, has roomInfoPlan() turn
 * them into a plan, and then makes, updates or removes sections to match it. Model signals pass
 * through a filter for this room or its people and carry a mask of the parts they touch; the mask
 * is held back while a popup is open. A null widget pointer means "not made", so whatever removes
 * a section must also null the pointers into it. User actions run as tasks on the model, with
 * failures sent through showFailure().
 */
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
#include <QTimer>
#include <QVBoxLayout>

#include "app/desktop/components/FailureBanner.h"
#include "app/desktop/components/Avatars.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/FilledPanel.h"
#include "app/desktop/components/FormButton.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/PageStack.h"
#include "app/desktop/components/RetireWidget.h"
#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/SwitchRow.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/rooms/AddMembersView.h"
#include "app/desktop/rooms/CustomizeView.h"
#include "app/desktop/rooms/IntegrationsView.h"
#include "app/desktop/rooms/MemberList.h"
#include "app/desktop/rooms/SecurityCodeSection.h"
#include "app/desktop/rooms/TrellanAlertsView.h"
#include "app/look/Form.h"
#include "app/look/Palette.h"
#include "app/look/RoomLook.h"

namespace corvane::app::desktop {
namespace {

// Serves as the window title, the bar's title at the root and the text of the back button, so all
// of them change together.
const QString kDetails = QStringLiteral("Details");
// How often a change waiting for an open popup to close looks again.
constexpr std::chrono::milliseconds kIdleRetry{200};
constexpr std::string_view kWebhookLinkSymbol = "point.3.connected.trianglepath.dotted";

// The header row's background: the room's colour, resolved at paint, radius 10.
constexpr qreal kHeaderRadius = 10;

QLabel* styledLabel(const QString& text, look::TextStyle style, QWidget* parent, QFont::Weight weight = QFont::Normal) {
  QLabel* label = plainLabel(text, parent);
  label->setFont(textFont(style, weight));
  return label;
}

// A row that opens a page: its symbol, title, an optional value (the label named "value") and a
// chevron.
QPushButton* linkRow(const QString& title, std::string_view symbol, const QString* value, const QColor& muted,
                     QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setFlat(true);
  button->setAccessibleName(title);
  button->setMinimumHeight(30);
  auto* line = new QHBoxLayout(button);
  line->setContentsMargins(0, 4, 0, 4);
  // An empty symbol leaves the icon out altogether, so the row starts at its title, as the Trellan
  // alerts row does.
  if (!symbol.empty()) {
    auto* icon = new QLabel(button);
    icon->setPixmap(symbolPixmap(symbol, muted, 16, button->devicePixelRatioF()));
    line->addWidget(icon);
  }
  // The stretch of 1 gives the title all spare width, which keeps the value and the chevron at the
  // right end.
  line->addWidget(styledLabel(title, look::TextStyle::body, button), 1);
  // Null means no value label is made. A pointer to an empty string still makes one, which the
  // caller can find by its name and fill later; makeAlerts() depends on that.
  if (value != nullptr) {
    QLabel* shown = styledLabel(*value, look::TextStyle::body, button);
    shown->setObjectName(QStringLiteral("value"));
    setTextColor(shown, muted);
    line->addWidget(shown);
  }
  auto* chevron = new QLabel(button);
  chevron->setPixmap(symbolPixmap("chevron.right", muted, 12, button->devicePixelRatioF()));
  line->addWidget(chevron);
  return button;
}

// The model pointer and the room id are taken by value so the coroutine holds its own copies
// across each suspension, and it never touches the view. The result of the first load is dropped,
// so a failure to load members does not stop the settings from being asked for. Cancellation is
// checked before each load, and a CancelledError ends the task quietly.
async::Task<void> loadDetails(std::shared_ptr<RoomSheetsModel> model, std::string roomId) {
  try {
    const async::CancellationToken lifetime = co_await async::currentCancellation();
    if (lifetime.isCancelled()) co_return;
    // Each failure is said; the sheet keeps what it held and shows what did load.
    (void)co_await showFailure(model, model->loadMembers(roomId));
    if (lifetime.isCancelled()) co_return;
    (void)co_await showFailure(model, model->loadRoomSettings(roomId));
  } catch (const async::CancelledError&) {
  }
}

}  // namespace

// Sets up the bar, the page stack and the model connections, then starts loading. The sections
// themselves are not built inline here: they come from refresh(), reached through
// refreshWhenIdle().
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
  // Qt makes push buttons in a dialog auto-default, which would let this one answer Enter in place
  // of "Done".
  backButton->setAutoDefault(false);
  backButton->hide();
  auto* title = styledLabel(kDetails, look::TextStyle::headline, this);
  title->setAlignment(Qt::AlignCenter);
  done_ = new QPushButton(QStringLiteral("Done"), this);
  done_->setAccessibleName(QStringLiteral("Done"));
  done_->setDefault(true);
  // The title centred over the whole bar, whatever shows at its ends.
  bar->addWidget(title, 0, 0, 1, 3, Qt::AlignCenter);
  bar->addWidget(backButton, 0, 0, Qt::AlignLeft);
  bar->addWidget(done_, 0, 2, Qt::AlignRight);
  column->addLayout(bar);

  // The builder stores the inner column in content_, which place() and remove() work on; no
  // section can be placed before it has run.
  auto* form = new look::Form([this]() -> QWidget* {
    auto* holder = new QWidget;
    content_ = new QVBoxLayout(holder);
    content_->setContentsMargins(16, 8, 16, 16);
    content_->setSpacing(16);
    // The stretch stays last because place() inserts at an index no higher than the number of
    // sections already there. It takes the spare height, so the sections sit together at the top.
    content_->addStretch(1);
    return holder;
  });
  stack_ = new PageStack(form, this);
  column->addWidget(stack_, 1);

  connect(done_, &QPushButton::clicked, this, &QDialog::accept);
  connect(backButton, &QPushButton::clicked, this, &RoomInfoView::back);
  // The bar follows the stack rather than the buttons, so any way of changing pages updates it.
  // The title comes from the page's accessible name, which push() sets before the page goes on the
  // stack.
  connect(stack_, &PageStack::topChanged, this, [this, backButton, title] {
    backButton->setVisible(!stack_->atRoot());
    QWidget* shown = page();
    title->setText(shown != nullptr ? shown->accessibleName() : kDetails);
  });
  // Only this room's changes, each to the sections that show it.
  RoomSheetsModel* model = context_.model.get();
  // Makes a handler that ignores other rooms and asks for a fixed set of parts. The parts are
  // captured by value because the inner lambda outlives this call.
  const auto ownRoom = [this](unsigned parts) {
    return [this, parts](const std::string& changed) {
      if (changed == roomId_) refreshWhenIdle(parts);
    };
  };
  connect(model, &RoomSheetsModel::roomChanged, this, ownRoom(headerPart | membersPart));
  connect(model, &RoomSheetsModel::membersChanged, this, ownRoom(headerPart | membersPart));
  connect(model, &RoomSheetsModel::roomSettingsChanged, this, ownRoom(settingsPart));
  // Of the app-wide fields only the preferences matter here, as the notification level and the pin
  // are read from them.
  connect(model, &RoomSheetsModel::changed, this, [this](model::AppField field) {
    if (field == model::AppField::prefs) refreshWhenIdle(notificationsPart);
  });
  // People changes name users, not rooms, so they are matched against those this sheet shows. The
  // header is included because its title or picture may depend on a person.
  connect(&model->facts(), &SignedInFacts::peopleChanged, this, [this](const std::set<std::string>& users) {
    if (showsAnyOf(users)) refreshWhenIdle(headerPart | membersPart);
  });
  // Presence skips refreshWhenIdle(): it only passes the news to the member list and the avatar,
  // rebuilding no section. Both can be null before the first refresh or between clear() and the
  // next one, hence the checks.
  connect(&model->facts(), &SignedInFacts::presenceChanged, this, [this](const std::set<std::string>& users) {
    if (memberList_ != nullptr) memberList_->items().presenceChanged(users);
    // A direct message's picture carries its other party's dot.
    const std::optional<std::string> partner = context_.model->dmPartner(roomId_);
    if (avatar_ != nullptr && partner && users.contains(*partner)) avatar_->refresh();
  });
  // The sections take their colours when they are made: a switch makes them anew.
  context_.components.appearance->follow(this, [this] {
    // The sections go at once, but with a popup open the rebuilding waits. Until then the widget
    // pointers are null, so code that runs in between has to check them.
    clear();
    refreshWhenIdle(allParts);
  });
  // The task returns nothing to the sheet. What it loads stays in the model, and refresh() reads
  // it from there.
  tasks_.fetch<void>("loading the room's details", loadDetails(context_.model, roomId_), {});
}

RoomInfoView::~RoomInfoView() = default;

// The top of the stack is the Form that wraps the page, so the page is looked up inside it by the
// object name push() gave it. At the root there is no page and the answer is null.
QWidget* RoomInfoView::page() const {
  return stack_->atRoot() ? nullptr : stack_->top()->findChild<QWidget*>(QStringLiteral("page"));
}

// Returns the sections in slot order, which is also their order on screen, leaving out empty
// slots.
std::vector<QWidget*> RoomInfoView::sections() const {
  std::vector<QWidget*> shown;
  for (QWidget* section : sections_) {
    if (section != nullptr) shown.push_back(section);
  }
  return shown;
}

// Looks at the person of the security code, then the other party of a direct message, then the
// member list. A list that has not loaded counts as no match, since no names from it are on screen
// yet.
bool RoomInfoView::showsAnyOf(const std::set<std::string>& users) const {
  if (plan_.securityWith && users.contains(*plan_.securityWith)) return true;
  const std::optional<std::string> partner = context_.model->dmPartner(roomId_);
  if (partner && users.contains(*partner)) return true;
  const std::vector<model::RoomMember>* members = context_.model->members(roomId_);
  return members != nullptr && std::any_of(members->begin(), members->end(), [&users](const model::RoomMember& member) {
           return users.contains(member.userId);
         });
}

// The section has no parent until place() puts it in the column, so every caller must go on to
// place it. An empty footer is not set at all.
FormSection* RoomInfoView::makeSection(const QString& header, const QString& footer) {
  auto* section = new FormSection(context_.components.appearance, header);
  if (!footer.isEmpty()) section->setFooter(footer);
  ++sectionsMade_;
  return section;
}

// Slots are fixed but the layout holds only filled ones, so the position is the number of filled
// slots before this one. With slots 0 and 2 filled and 1 empty, slot 3 goes in at index 2. The
// slot must be empty on entry: an older section would stay in the layout with nothing pointing to
// it.
void RoomInfoView::place(Slot slot, QWidget* section) {
  const auto at = static_cast<std::size_t>(slot);
  int index = 0;
  for (std::size_t before = 0; before < at; ++before) index += sections_[before] != nullptr ? 1 : 0;
  sections_[at] = section;
  content_->insertWidget(index, section);
  // At once: a widget added to a shown layout would otherwise show a turn later, blank meanwhile.
  section->show();
}

// Does nothing for an empty slot, so refresh() can call it on every pass. It clears the slot only:
// the members that point at the section's own widgets are left to the caller.
void RoomInfoView::remove(Slot slot) {
  // A reference to the array entry, so that setting it to null below empties the slot itself and
  // not a copy.
  QWidget*& section = sections_[static_cast<std::size_t>(slot)];
  if (section == nullptr) return;
  content_->removeWidget(section);
  // Later: a control of the section may be the sender of the signal that asked for this.
  retireWidget(section);
  section = nullptr;
}

void RoomInfoView::clear() {
  // The security code keeps its section, folded or not: it follows the appearance itself.
  for (std::size_t at = 0; at < sections_.size(); ++at) {
    if (static_cast<Slot>(at) != Slot::security) remove(static_cast<Slot>(at));
  }
  // These point into sections just removed. refresh() takes a null pointer as the sign to make a
  // section, so one left set would lead it to update a retired widget.
  header_ = nullptr;
  avatar_ = nullptr;
  title_ = topic_ = nullptr;
  kind_ = nullptr;
  members_ = nullptr;
  membersProgress_ = nullptr;
  memberList_ = nullptr;
  notify_ = nullptr;
  pinned_ = nullptr;
  contextPicker_ = nullptr;
  alertsValue_ = nullptr;
  customize_ = addPeople_ = alerts_ = webhooks_ = hide_ = leave_ = delete_ = nullptr;
  exitMade_ = RoomExit::none;
  deleteMade_ = false;
}

// Collects the wanted parts and refreshes now, or once no popup is open anywhere in the
// application. This keeps a combo box from having its items changed or its section replaced while
// its list is open. Two changes during one popup, say to the header and to the settings, end in a
// single refresh with both bits set.
void RoomInfoView::refreshWhenIdle(unsigned parts) {
  waiting_ |= parts;
  if (QApplication::activePopupWidget() == nullptr) {
    // The mask is emptied before refresh() starts, so parts asked for while it runs are not wiped
    // out afterwards.
    refresh(std::exchange(waiting_, 0U));
    return;
  }
  // One timer is enough for any number of waiting changes, as they all share the same mask.
  if (retryPosted_) return;
  retryPosted_ = true;
  QTimer::singleShot(kIdleRetry, this, [this] {
    // Cleared before trying again, so that a popup still open can post the next timer. The 0 adds
    // no parts; those already waiting are still in the mask.
    retryPosted_ = false;
    refreshWhenIdle(0);
  });
}

// Which sections exist is judged from the plan on every call, whatever the parts say; the parts
// only decide which existing sections are updated. So when settings arrive and the plan now wants
// the assistants section, it is made even though nothing was there to update.
void RoomInfoView::refresh(unsigned parts) {
  const RoomSheetsModel& model = *context_.model;
  const model::RoomSummary* room = model.room(roomId_);
  const model::RoomSettings* settings = model.roomSettings(roomId_);
  // Facts not yet known keep their defaults: without a room the type stays unset here, and without
  // settings Trellan counts as unavailable.
  RoomInfoFacts facts;
  if (room != nullptr) facts.type = room->type;
  facts.dmPartner = model.dmPartner(roomId_);
  facts.membersLoaded = model.members(roomId_) != nullptr;
  facts.myRole = model.myRole(roomId_);
  facts.settingsLoaded = settings != nullptr;
  facts.trellanAvailable = settings != nullptr && settings->trellanAvailable.value_or(false);
  // Stored before any section is touched, because the make and update methods read plan_
  // themselves.
  plan_ = roomInfoPlan(facts);

  // The header, made anew only when Customize comes or goes.
  if (!plan_.header || room == nullptr || (header_ != nullptr && plan_.customize != (customize_ != nullptr))) {
    remove(Slot::header);
    header_ = nullptr;
    avatar_ = nullptr;
    title_ = topic_ = nullptr;
    kind_ = nullptr;
    customize_ = nullptr;
  }
  if (plan_.header && room != nullptr) {
    // A new header is not updated a second time: makeHeader() fills it itself, as the other make
    // methods do for their sections.
    if (header_ == nullptr) {
      makeHeader(*room);
    } else if ((parts & headerPart) != 0) {
      ++sectionsUpdated_;
      updateHeader(*room);
    }
  }
  makeSecurity();
  // The notifications and members sections do not depend on the plan to exist, so there is no
  // branch that removes them.
  if (notify_ == nullptr) {
    makeNotifications();
  } else if ((parts & notificationsPart) != 0) {
    ++sectionsUpdated_;
    updateNotifications();
  }
  if (members_ == nullptr) {
    makeMembers();
  } else if ((parts & membersPart) != 0) {
    ++sectionsUpdated_;
    updateMembers();
  }
  // contextPicker_ doubles as the mark that this section exists, so it has to be cleared together
  // with the slot. alerts_ and webhooks_ play the same part below.
  if (!plan_.assistants) {
    remove(Slot::assistants);
    contextPicker_ = nullptr;
  } else if (contextPicker_ == nullptr) {
    makeAssistants();
  } else if ((parts & settingsPart) != 0) {
    ++sectionsUpdated_;
    updateAssistants();
  }
  if (!plan_.alerts) {
    remove(Slot::alerts);
    alerts_ = nullptr;
    alertsValue_ = nullptr;
  } else if (alerts_ == nullptr) {
    makeAlerts();
  } else if ((parts & settingsPart) != 0) {
    ++sectionsUpdated_;
    updateAlerts();
  }
  if (!plan_.webhooks) {
    remove(Slot::webhooks);
    webhooks_ = nullptr;
  } else if (webhooks_ == nullptr) {
    // There is no update branch for this section, as its row shows nothing that changes.
    makeWebhooks();
  }
  // Rebuilt when its buttons would differ from those last made. When the plan has no exit the slot
  // stays empty, so makeExit() runs on each refresh and simply adds nothing.
  if (sections_[static_cast<std::size_t>(Slot::exit)] == nullptr || exitMade_ != plan_.exit ||
      deleteMade_ != plan_.deleteForEveryone) {
    makeExit();
  }
}

void RoomInfoView::makeHeader(const model::RoomSummary& room) {
  NotNull<const look::CurrentAppearance> appearance = context_.components.appearance;
  const QColor muted = resolved(appearance, look::Palette::secondaryText);
  // The fill set here is only a start: updateHeader() replaces it with the room's own colour, if
  // it has one, before the header is placed.
  auto* row = new FilledPanel(appearance, look::roomBackground(std::nullopt), nullptr, kHeaderRadius);
  row->setAccessibleName(QStringLiteral("Conversation"));
  auto* items = new QVBoxLayout(row);
  items->setContentsMargins(12, 8 + 8, 12, 8 + 8);
  items->setSpacing(10);
  avatar_ = new RoomAvatar(context_.components, room, 84, row);
  items->addWidget(avatar_, 0, Qt::AlignHCenter);
  // A name or topic that is one long word wraps inside it instead of running past the sheet.
  title_ = new WrappingText(row);
  title_->setFont(textFont(look::TextStyle::title2, QFont::DemiBold));
  title_->setObjectName(QStringLiteral("title"));
  title_->setAlignment(Qt::AlignCenter);
  items->addWidget(title_);
  topic_ = new WrappingText(row);
  topic_->setFont(textFont(look::TextStyle::subheadline));
  topic_->setObjectName(QStringLiteral("topic"));
  topic_->setAlignment(Qt::AlignCenter);
  setTextColor(topic_, muted);
  items->addWidget(topic_);
  auto* kind = new QHBoxLayout;
  kind->setSpacing(6);
  kind->addStretch(1);
  auto* lock = new QLabel(row);
  lock->setPixmap(symbolPixmap("lock.fill", muted, 11, devicePixelRatioF()));
  kind->addWidget(lock);
  kind_ = styledLabel({}, look::TextStyle::caption, row);
  kind_->setObjectName(QStringLiteral("kind"));
  setTextColor(kind_, muted);
  kind->addWidget(kind_);
  kind->addStretch(1);
  items->addLayout(kind);
  if (plan_.customize) {
    customize_ = new QPushButton(symbolIcon("paintpalette", resolved(appearance, look::Palette::accent)),
                                 QStringLiteral("Customize"), row);
    customize_->setAccessibleName(QStringLiteral("Customize"));
    customize_->setAutoDefault(false);
    items->addSpacing(4);
    items->addWidget(customize_, 0, Qt::AlignHCenter);
    // The view is made before openChildSheet() decides whether it may open, and that method
    // deletes it if another sheet is up.
    connect(customize_, &QPushButton::clicked, this,
            [this] { openChildSheet(new CustomizeView(context_, roomId_, this)); });
  }
  // Must be set before updateHeader(), which paints through header_. Placing comes last, so the
  // header is already filled when it appears.
  header_ = row;
  ++sectionsMade_;
  updateHeader(room);
  place(Slot::header, row);
}

void RoomInfoView::updateHeader(const model::RoomSummary& room) {
  const model::RoomLog* log = context_.model->roomLog(roomId_);
  // The cast holds because header_ is only ever set in makeHeader(), to a FilledPanel. Without a
  // log the default background is used.
  static_cast<FilledPanel*>(header_)->setFill(look::roomBackground(log != nullptr ? log->color() : std::nullopt));
  avatar_->setRoom(room);
  title_->setPlainText(QString::fromStdString(context_.model->facts().roomTitle(room)));
  // A missing log, a missing topic and an empty topic are treated alike: the label is emptied and
  // hidden, so it takes no room in the column.
  const bool topic = log != nullptr && log->topic() && !log->topic()->empty();
  topic_->setPlainText(topic ? QString::fromStdString(*log->topic()) : QString());
  topic_->setVisible(topic);
  kind_->setText(QString::fromStdString(plan_.kindLine));
}

// The section belongs to one person and is kept while the plan names the same one. A section for A
// is retired if the plan names nobody, and replaced if it names B. It runs on every refresh and
// does nothing when the person is unchanged.
void RoomInfoView::makeSecurity() {
  if (security_ != nullptr && security_->other() != plan_.securityWith) {
    // Not the header's slot: the section is made and kept by this sheet.
    content_->removeWidget(security_);
    retireWidget(security_);
    security_ = nullptr;
    // The slot is emptied along with security_, since place() counts filled slots to find
    // positions.
    sections_[static_cast<std::size_t>(Slot::security)] = nullptr;
  }
  if (plan_.securityWith && security_ == nullptr) {
    security_ = new SecurityCodeSection(context_, *plan_.securityWith);
    ++sectionsMade_;
    place(Slot::security, security_);
  }
}

void RoomInfoView::makeNotifications() {
  FormSection* section = makeSection(QStringLiteral("Notifications"));
  auto* line = new QHBoxLayout;
  line->addWidget(styledLabel(QStringLiteral("Notify me about"), look::TextStyle::body, section), 1);
  notify_ = new QComboBox(section);
  notify_->setAccessibleName(QStringLiteral("Notify me about"));
  // The label is what the user reads; the value travels as item data and is what gets saved. That
  // lets updateNotifications() reword a label without affecting the choice.
  for (const NotifyChoice& choice : notifyChoices(context_.model->prefs().notify.level)) {
    notify_->addItem(QString::fromStdString(choice.label), QString::fromStdString(choice.value));
  }
  line->addWidget(notify_);
  section->rows()->addLayout(line);
  // activated fires only when the user picks an item, so setting the index from code in
  // updateNotifications() does not save anything.
  connect(notify_, &QComboBox::activated, this, [this](int index) {
    std::string level = notify_->itemData(index).toString().toStdString();
    tasks_.run<model::Done>(
        "saving the room's notifications",
        showFailure(context_.model, context_.model->updateRoomPrefs(
                                        roomId_, [level](model::UserPrefs::Room& room) { room.setNotify(level); })));
  });

  pinned_ =
      addSwitchRow(*section, context_.components.appearance, QStringLiteral("Pinned"), textFont(look::TextStyle::body));
  // toggled, unlike activated, also fires when code changes the state, which is why
  // updateNotifications() blocks the signals of this switch.
  connect(pinned_, &QCheckBox::toggled, this, [this](bool on) {
    tasks_.run<model::Done>(
        "pinning the room",
        showFailure(context_.model,
                    context_.model->updateRoomPrefs(roomId_, [on](model::UserPrefs::Room& room) { room.pin(on); })));
  });
  updateNotifications();
  place(Slot::notifications, section);
}

void RoomInfoView::updateNotifications() {
  const model::UserPrefs& prefs = context_.model->prefs();
  const auto entry = prefs.rooms.find(roomId_);
  // A room with no entry of its own follows the general level: it shows the "default" choice and
  // is not pinned.
  const model::UserPrefs::Room* roomPrefs = entry == prefs.rooms.end() ? nullptr : &entry->second;
  // The same four choices, their first label after the general level.
  const std::vector<NotifyChoice> choices = notifyChoices(prefs.notify.level);
  // Labels are replaced in place, which keeps the item data and the selection. The loop stops at
  // the shorter of the two lists.
  for (std::size_t at = 0; at < choices.size() && static_cast<int>(at) < notify_->count(); ++at) {
    notify_->setItemText(static_cast<int>(at), QString::fromStdString(choices[at].label));
  }
  const std::string current = roomPrefs != nullptr ? roomPrefs->notify : std::string("default");
  // findData() gives -1 for a value not in the list, and the box then shows no choice.
  notify_->setCurrentIndex(notify_->findData(QString::fromStdString(current)));
  // Shown, not switched: no save.
  const QSignalBlocker quiet(pinned_);
  pinned_->setChecked(roomPrefs != nullptr && roomPrefs->pinned.value_or(false));
}

void RoomInfoView::makeMembers() {
  members_ = makeSection(QStringLiteral("Members"));
  membersProgress_ = new QProgressBar(members_);
  // A range of 0 to 0 makes Qt show a busy bar with no percentage, as the length of the load is
  // not known.
  membersProgress_->setRange(0, 0);
  membersProgress_->setTextVisible(false);
  membersProgress_->setMaximumHeight(6);
  membersProgress_->setAccessibleName(QStringLiteral("Loading members"));
  members_->rows()->addWidget(membersProgress_);
  memberList_ = new MemberList(context_, roomId_, members_);
  members_->rows()->addWidget(memberList_);
  updateMembers();
  place(Slot::members, members_);
}

// A null list means not loaded yet and shows the progress bar; a loaded list, even an empty one,
// shows the member list in its place. The add button is made or retired here so that it can follow
// the plan without rebuilding the section.
void RoomInfoView::updateMembers() {
  const std::vector<model::RoomMember>* list = context_.model->members(roomId_);
  members_->setHeader(QString::fromStdString(membersHeader(list)));
  membersProgress_->setVisible(list == nullptr);
  memberList_->setVisible(list != nullptr);
  if (plan_.addPeople && addPeople_ == nullptr) {
    addPeople_ = new FormButton(context_.components.appearance, QStringLiteral("Add people"), FormButton::Role::normal,
                                "person.badge.plus", members_);
    // Index 0 puts the button above the progress bar and the list, which are already in the
    // section when it is first updated.
    members_->rows()->insertWidget(0, addPeople_, 0, Qt::AlignLeft);
    addPeople_->show();
    connect(addPeople_, &QPushButton::clicked, this,
            [this] { openChildSheet(new AddMembersView(context_, roomId_, this)); });
  } else if (!plan_.addPeople && addPeople_ != nullptr) {
    members_->rows()->removeWidget(addPeople_);
    retireWidget(addPeople_);
    addPeople_ = nullptr;
  }
  memberList_->items().refresh();
}

void RoomInfoView::makeAssistants() {
  FormSection* section = makeSection(
      QStringLiteral("AI assistants"),
      QStringLiteral("An assistant reads this conversation only when someone @mentions it, and only this much of it."));
  auto* line = new QHBoxLayout;
  line->addWidget(styledLabel(QStringLiteral("Assistants read"), look::TextStyle::body, section), 1);
  contextPicker_ = new QComboBox(section);
  contextPicker_->setAccessibleName(QStringLiteral("Assistants read"));
  for (const ContextChoice& choice : aiContextChoices()) {
    contextPicker_->addItem(QString::fromStdString(choice.label), QString::fromStdString(choice.value));
  }
  line->addWidget(contextPicker_);
  section->rows()->addLayout(line);
  connect(contextPicker_, &QComboBox::activated, this, [this](int index) {
    kit::JSONValue::Object body{{"aiContext", kit::JSONValue(contextPicker_->itemData(index).toString().toStdString())}};
    // A refused choice shows the stored one again.
    auto refused = [this] {
      // The answer may come after a refresh or an appearance change has taken the section away, so
      // the picker is checked first. Reading the model again brings back the stored value without
      // keeping a copy of the old one.
      if (contextPicker_ != nullptr) updateAssistants();
    };
    tasks_.run<model::Done>(
        "saving what assistants read",
        showFailure(context_.model, context_.model->saveRoomSettings(roomId_, std::move(body))),
        [refused](const model::Done& saved) {
          // A save can fail in two ways, as a Done that holds a failure or as an exception. Both
          // lead to the same restoring step.
          if (!saved) refused();
        },
        [refused](const std::exception_ptr&) { refused(); });
  });
  updateAssistants();
  place(Slot::assistants, section);
}

void RoomInfoView::updateAssistants() {
  // A value the list does not know shows no choice.
  const model::RoomSettings* settings = context_.model->roomSettings(roomId_);
  if (settings == nullptr) {
    // Index -1 leaves the box without a choice while the settings are unknown, rather than showing
    // the first item as if it were stored.
    contextPicker_->setCurrentIndex(-1);
    return;
  }
  const std::string_view shown = shownAiContext(settings->aiContext);
  // The length is passed along because a string_view need not end in a null character.
  contextPicker_->setCurrentIndex(
      contextPicker_->findData(QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()))));
}

void RoomInfoView::makeAlerts() {
  FormSection* section = makeSection({}, QStringLiteral("Alerts Trellan posts here, encrypted like every other message."));
  // An empty value, not a null one, so that linkRow() makes the label that is looked up below and
  // filled by updateAlerts().
  const QString none;
  alerts_ = linkRow(QStringLiteral("Trellan alerts"), {}, &none,
                    resolved(context_.components.appearance, look::Palette::secondaryText), section);
  alertsValue_ = alerts_->findChild<QLabel*>(QStringLiteral("value"));
  section->rows()->addWidget(alerts_);
  connect(alerts_, &QPushButton::clicked, this, &RoomInfoView::showAlerts);
  updateAlerts();
  place(Slot::alerts, section);
}

void RoomInfoView::updateAlerts() {
  const model::RoomSettings* settings = context_.model->roomSettings(roomId_);
  // Settings that have not loaded are shown the same way as settings with no Trellan entry.
  alertsValue_->setText(QString::fromStdString(alertsValue(settings != nullptr ? settings->trellan : std::nullopt)));
}

void RoomInfoView::makeWebhooks() {
  FormSection* section = makeSection(
      {}, QStringLiteral("Let other apps post to this conversation. Their messages are encrypted like everyone else's."));
  webhooks_ = linkRow(QStringLiteral("Webhooks"), kWebhookLinkSymbol, nullptr,
                      resolved(context_.components.appearance, look::Palette::secondaryText), section);
  section->rows()->addWidget(webhooks_);
  connect(webhooks_, &QPushButton::clicked, this, &RoomInfoView::showWebhooks);
  place(Slot::webhooks, section);
}

// Starts from an empty slot every time and records the plan it was built from, which refresh()
// compares with the next one. The old pointers are cleared first, because each kind of exit sets
// only its own buttons.
void RoomInfoView::makeExit() {
  remove(Slot::exit);
  hide_ = leave_ = delete_ = nullptr;
  exitMade_ = plan_.exit;
  deleteMade_ = plan_.deleteForEveryone;
  NotNull<const look::CurrentAppearance> appearance = context_.components.appearance;
  if (plan_.exit == RoomExit::hide) {
    FormSection* section = makeSection({}, QStringLiteral("It comes back when there's a new message."));
    hide_ = new FormButton(appearance, QStringLiteral("Hide this conversation"), FormButton::Role::normal, {}, section);
    section->rows()->addWidget(hide_);
    connect(hide_, &QPushButton::clicked, this, &RoomInfoView::hideRoom);
    place(Slot::exit, section);
  } else if (plan_.exit == RoomExit::leave) {
    FormSection* section =
        makeSection({}, QStringLiteral("Leaving stops its messages coming to you; someone in it can add you back."));
    leave_ = new FormButton(appearance, QStringLiteral("Leave this conversation"), FormButton::Role::destructive, {},
                            section);
    section->rows()->addWidget(leave_);
    connect(leave_, &QPushButton::clicked, this, &RoomInfoView::askToLeave);
    // Deleting is offered only beside leaving. Under a plan that hides the conversation, no delete
    // button is made whatever this flag says.
    if (plan_.deleteForEveryone) {
      delete_ = new FormButton(appearance, QStringLiteral("Delete for everyone"), FormButton::Role::destructive, {},
                               section);
      section->rows()->addWidget(delete_);
      connect(delete_, &QPushButton::clicked, this, &RoomInfoView::askToDelete);
    }
    // The section may be rebuilt while a request is running, and new buttons start enabled, so
    // they are brought in line with exiting_ before being shown.
    refreshExitButtons();
    place(Slot::exit, section);
  }
}

void RoomInfoView::refreshExitButtons() {
  if (leave_ != nullptr) leave_->setEnabled(!exiting_);
  if (delete_ != nullptr) delete_->setEnabled(!exiting_);
}

// Takes ownership of the sheet. If another one is already up, the new one is deleted unopened, so
// callers must not use the pointer afterwards. An opened sheet deletes itself when closed.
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

// Goes back to the root first, so there is never more than one page above it. The object name and
// title are set before the page joins the stack, because the topChanged handler uses both to fill
// the bar.
void RoomInfoView::push(QWidget* shown, const QString& title) {
  back();
  shown->setObjectName(QStringLiteral("page"));
  shown->setAccessibleName(title);
  stack_->push(new look::Form([shown]() -> QWidget* { return shown; }));
  // A page that names where typing starts takes the keys as it comes in; otherwise they would stay
  // on the row that opened it, hidden now, or on the sheet's header.
  if (shown->focusProxy() != nullptr) shown->setFocus(Qt::OtherFocusReason);
}

void RoomInfoView::showWebhooks() { push(new IntegrationsView(context_, roomId_), QStringLiteral("Webhooks")); }

void RoomInfoView::showAlerts() { push(new TrellanAlertsView(context_, roomId_), QStringLiteral("Trellan alerts")); }

void RoomInfoView::back() { stack_->backToRoot(); }

void RoomInfoView::askToLeave() {
  // Stops if a confirmation is already up, a request is running, or a rebuild has taken the button
  // away. askToDelete() applies the same checks with its own button.
  if (confirmationShowing() || exiting_ || leave_ == nullptr) return;
  auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Leave this conversation?"),
                              QStringLiteral("Leave this conversation?"), QMessageBox::Cancel, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton* leave = box->addButton(QStringLiteral("Leave"), QMessageBox::DestructiveRole);
  // Only the destructive button leads to exit(); Cancel just closes the box.
  connect(leave, &QPushButton::clicked, this, [this] { exit(false); });
  confirmation_ = box;
  // open() returns at once instead of running a nested event loop, so the answer arrives through
  // the button's signal and the sheet can go on refreshing meanwhile.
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

// Runs either request and handles both kinds of answer in one place. Success closes the sheet; a
// failure leaves it open with the buttons enabled again for another try.
void RoomInfoView::exit(bool deleting) {
  // One at a time: a second request would end on a conversation already gone.
  if (exiting_) return;
  // Set before the buttons are refreshed, as they take their enabled state from this flag.
  exiting_ = true;
  refreshExitButtons();
  // A named task, not a conditional awaited in place: GCC 12 would destroy its temporary twice.
  async::Task<model::Done> asked = deleting ? context_.model->deleteRoom(roomId_) : context_.model->leaveRoom(roomId_);
  // Leaving or deleting may take the conversation's screen, and this sheet, away: the answer lands
  // only while the sheet lives.
  auto answered = [this](const model::Done& done) {
    exiting_ = false;
    refreshExitButtons();
    if (done) accept();
  };
  // An exception is turned into a failed Done, so it also passes through answered and clears
  // exiting_. Otherwise the buttons would stay disabled for as long as the sheet is open.
  tasks_.run<model::Done>(
      deleting ? "deleting a conversation" : "leaving a conversation", showFailure(context_.model, std::move(asked)),
      answered, [answered](const std::exception_ptr& failure) { answered(std::unexpected(model::Failure::of(failure))); });
}

// Runs straight from the button, with no confirmation and without setting exiting_. The sheet
// stays open until the task has answered.
void RoomInfoView::hideRoom() {
  // Closed whatever became of the save: a refusal is the banner's.
  tasks_.run<model::Done>("hiding a conversation", showFailure(context_.model, context_.model->hideRoom(roomId_)),
                          [this](const model::Done&) { accept(); }, [this](const std::exception_ptr&) { accept(); });
}

}  // namespace corvane::app::desktop
