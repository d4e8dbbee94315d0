#include "app/desktop/shell/HomeView.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QApplication>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "app/desktop/components/Avatars.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/FailureBanner.h"
#include "app/desktop/components/FocusReturn.h"
#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/settings/SettingsView.h"
#include "app/desktop/shell/ColumnCorners.h"
#include "app/desktop/shell/EmptyDetail.h"
#include "app/desktop/shell/HomeCommands.h"
#include "app/desktop/shell/HomeFolderDialog.h"
#include "app/desktop/shell/HomeListColumn.h"
#include "app/desktop/shell/HomeRail.h"
#include "app/desktop/shell/SearchField.h"
#include "app/desktop/shell/UnreadBadge.h"
#include "app/desktop/shell/UnreadRoomWatch.h"
#include "app/look/Palette.h"
#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {
namespace {

// Whether `widget` is `holder` or inside it, also across the windows of its sheets.
bool holdsWidget(const QWidget& holder, const QWidget* widget) {
  for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
    if (at == &holder) return true;
  }
  return false;
}

constexpr int kHomeSpacing = 12;
constexpr qreal kHomeColumnRadius = 24;

// The detail column asks for little room of its own: the list column keeps its preferred width
// and the detail takes whatever is left.
class HomeDetailFrame final : public QWidget {
 public:
  explicit HomeDetailFrame(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  QSize sizeHint() const override { return {HomeListColumn::kMinimumWidth, 400}; }
};

// The columns' soft shadows: a close one along the edge and a wide one that falls further.
const SurfaceShadow kRailShadow{QColor::fromRgbF(0, 0, 0, 0.12f), 14, QPointF(0, 8)};
const SurfaceShadow kListEdgeShadow{QColor::fromRgbF(0, 0, 0, 0.05f), 1, QPointF(0, 1)};
const SurfaceShadow kDetailEdgeShadow{QColor::fromRgbF(0, 0, 0, 0.06f), 1, QPointF(0, 1)};
const SurfaceShadow kColumnShadow{QColor::fromRgbF(0, 0, 0, 0.10f), 14, QPointF(0, 8)};

std::size_t homeSheetSlot(HomeSheetKind kind) { return static_cast<std::size_t>(kind); }

}  // namespace

HomeView::HomeView(HomeSetup setup, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)), model_(setup_.model), commands_(setup_.commands) {
  if (!setup_.detail || !setup_.sheets) {
    throw std::invalid_argument("the home window needs its conversation and sheet factories");
  }
  setAccessibleName(QStringLiteral("Home"));
  auto* columns = new QHBoxLayout(this);
  columns->setContentsMargins(kHomeSpacing, kHomeSpacing, kHomeSpacing, kHomeSpacing);
  columns->setSpacing(kHomeSpacing);

  rail_ = new HomeRail(model_, appearance(), this);
  rail_->setFixedWidth(kRailWidth);
  columns->addWidget(rail_);
  connect(rail_, &HomeRail::chats, this, [this] { setSelection(std::nullopt); });
  connect(rail_, &HomeRail::askAI, this, &HomeView::askAI);
  connect(rail_, &HomeRail::newConversation, this, &HomeView::newConversation);
  connect(rail_, &HomeRail::settings, this, [this] { openSettings(); });
  connect(rail_, &HomeRail::avatarChanged, this, &HomeView::showRailAvatar);
  auto* avatarPlace = new QVBoxLayout(rail_->avatarSlot());
  avatarPlace->setContentsMargins(0, 0, 0, 0);
  showRailAvatar();

  HomeRoomList* list = setup_.roomList ? setup_.roomList(this) : nullptr;
  listColumn_ = new HomeListColumn(model_, setup_.timers, setup_.main, appearance(), list, this);
  columns->addWidget(listColumn_);
  connect(listColumn_, &HomeListColumn::newConversation, this, &HomeView::newConversation);
  if (list) {
    connect(list, &HomeRoomList::openRequested, this,
            [this](const QString& room) { navigator_.showRoom(room.toStdString()); });
    connect(list, &HomeRoomList::customizeRequested, this, [this](const QString& room) {
      navigator_.showRoomSheet(RoomSheetKind::customize, room.toStdString());
    });
    connect(list, &HomeRoomList::newFolderRequested, this,
            [this](const QString& room) { newFolder(room.toStdString()); });
  }

  detailColumn_ = new HomeDetailFrame(this);
  detailColumn_->setAccessibleName(QStringLiteral("Detail"));
  columns->addWidget(detailColumn_, 1);
  new ColumnCorners(detailColumn_, kHomeColumnRadius, [this](QPainter& painter) { paintBackdrop(painter); });

  newShortcut_ = new QShortcut(QKeySequence::New, this);
  connect(newShortcut_, &QShortcut::activated, this, [this] {
    if (canStartConversations()) newConversation();
  });
  // Ctrl+F: the message search, its text selected so that typing replaces it.
  auto* findShortcut = new QShortcut(QKeySequence::Find, this);
  connect(findShortcut, &QShortcut::activated, this, &HomeView::focusSearch);
  if (setup_.commands) connect(setup_.commands, &HomeCommands::openSettings, this, [this] { openSettings(); });
  connect(&model_, &ShellScreenModel::changed, this, &HomeView::modelChanged);
  // The rooms are followed by room: the rail counts the unread ones, and the detail looks again
  // when rooms came or went.
  unread_ = new UnreadRoomWatch(
      model_, [this](std::size_t count) { showUnread(count); }, this);
  connect(&model_, &ShellScreenModel::roomsCameOrWent, this, [this] { roomsCameOrWent_ = true; });
  connect(&model_, &ShellScreenModel::turnEnded, this, [this] {
    if (std::exchange(roomsCameOrWent_, false)) showDetail();
  });

  repaintOnAppearanceChange(appearance(), this);
  modelChanged(model::AppField::keys);
  showUnread(unread_->count());
  setSelection(std::nullopt);
}

HomeView::~HomeView() {
  if (commands_) commands_->detach(navigator_);
}

void HomeView::setSelection(std::optional<std::string> roomId) {
  selection_ = std::move(roomId);
  rail_->setChatsOn(!selection_.has_value());
  if (HomeRoomList* list = listColumn_->list()) list->setSelection(selection_);
  showDetail();
}

EmptyDetail* HomeView::emptyDetail() const { return qobject_cast<EmptyDetail*>(detail_.data()); }

QDialog* HomeView::sheet(HomeSheetKind kind) const { return sheets_[homeSheetSlot(kind)].data(); }

bool HomeView::canStartConversations() const { return model_.keys() != bridge::KeysNeed::link; }

void HomeView::modelChanged(model::AppField field) {
  switch (field) {
    case model::AppField::keys: newShortcut_->setEnabled(canStartConversations()); break;
    case model::AppField::people:
    case model::AppField::presence:
      if (railAvatar_) railAvatar_->refresh();
      break;
    case model::AppField::roomsUnread:
    case model::AppField::roomListFailure:
      if (EmptyDetail* empty = emptyDetail()) empty->setState(!model_.rooms().empty(), listReading());
      break;
    default: break;
  }
}

void HomeView::showUnread(std::size_t count) { rail_->setUnread(unreadBadgeCount(count)); }

void HomeView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (firstShown_) return;
  firstShown_ = true;
  // From now on the program's commands reach this window; a notification's room clicked before the
  // window existed shows at once.
  if (commands_) commands_->attach(navigator_);
}

void HomeView::showDetail() {
  const std::vector<model::RoomSummary>& rooms = model_.rooms();
  const model::RoomSummary* listed = nullptr;
  if (selection_) {
    const auto found = std::find_if(rooms.begin(), rooms.end(),
                                    [this](const model::RoomSummary& room) { return room.roomId == *selection_; });
    if (found != rooms.end()) listed = &*found;
  }
  const std::optional<std::string> room = listed ? selection_ : std::nullopt;
  if (detail_ && room == shownRoom_) {
    if (EmptyDetail* empty = emptyDetail()) empty->setState(!rooms.empty(), listReading());
    return;
  }
  // The keys held in the conversation going away (or in a sheet over it, such as the details sheet
  // from which the person left the room) go to the room list, not to whatever the focus chain
  // finds next.
  const bool keysInDetail = detail_ != nullptr && (holdsWidget(*detail_, QApplication::focusWidget()) ||
                                                   holdsWidget(*detail_, window()->focusWidget()));
  // The old view may be the one whose signal led here: it goes once control is back in the loop.
  if (detail_) {
    detailColumn_->layout()->removeWidget(detail_);
    detail_->hide();
    detail_->deleteLater();
  }
  shownRoom_ = room;
  QWidget* made = nullptr;
  if (room) {
    made = setup_.detail(*room, detailColumn_);
  } else {
    auto* empty = new EmptyDetail(!rooms.empty(), listReading(), appearance(), detailColumn_);
    connect(empty, &EmptyDetail::newChat, this, &HomeView::newConversation);
    connect(empty, &EmptyDetail::tryAgain, this, &HomeView::readRoomsAgain);
    made = empty;
  }
  detail_ = made;
  // A room whose conversation could not be made shows nothing.
  if (made == nullptr) return;
  detailColumn_->layout()->addWidget(made);
  made->show();
  if (keysInDetail && !room && listColumn_->list() != nullptr) listColumn_->list()->setFocus(Qt::OtherFocusReason);
}

ListReading HomeView::listReading() const { return {model_.roomsUnread(), model_.roomListFailure()}; }

void HomeView::readRoomsAgain() {
  // A failure is said where the reading's state is shown: the connection line, the list, this pane.
  tasks_.run<model::Done>("read the room list again", model_.readRoomsAgain());
}

void HomeView::showRailAvatar() {
  if (!setup_.components.model) return;
  delete railAvatar_;
  railAvatar_ =
      new PersonAvatar(setup_.components, rail_->avatarUser(), 38, rail_->avatarOnline(), rail_->avatarSlot());
  // The user's own dot shows the status the user chose (red while busy), as the service may not list
  // the user among the people it reports.
  railAvatar_->setStatus(rail_->avatarStatus());
  railAvatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
  rail_->avatarSlot()->layout()->addWidget(railAvatar_);
}

void HomeView::focusSearch() {
  QLineEdit* field = listColumn_->searchField()->field();
  field->setFocus(Qt::ShortcutFocusReason);
  field->selectAll();
}

void HomeView::newConversation() {
  HomeSheetRequest request;
  request.kind = HomeSheetKind::newConversation;
  request.created = tasks_.bound([this](const std::string& roomId) { conversationCreated(roomId); });
  presentSheet(std::move(request));
}

void HomeView::conversationCreated(const std::string& roomId) {
  if (QDialog* open = sheet(HomeSheetKind::newConversation)) open->accept();
  navigator_.showRoom(roomId);
}

void HomeView::openSettings(SettingsPage page) {
  if (auto* open = qobject_cast<SettingsView*>(sheet(HomeSheetKind::settings))) {
    open->openPage(page);
  }
  presentSheet(HomeSheetRequest{HomeSheetKind::settings, {}, {}, page});
}

void HomeView::customize(const std::string& roomId) {
  presentSheet(HomeSheetRequest{HomeSheetKind::customize, roomId, {}});
}

void HomeView::presentSheet(HomeSheetRequest request) {
  QPointer<QDialog>& slot = sheets_[homeSheetSlot(request.kind)];
  if (slot) {
    slot->raise();
    return;
  }
  QDialog* made = setup_.sheets(request, this);
  if (!made) return;
  if (const std::optional<QSize> least = homeSheetMinimumSize(request.kind)) {
    made->setMinimumSize(made->minimumSize().expandedTo(*least));
  }
  made->setWindowModality(Qt::WindowModal);
  made->setAttribute(Qt::WA_DeleteOnClose);
  slot = made;
  returnFocusWhenClosed(*made);
  // However the sheet closes, its kind may be shown again at once.
  connect(made, &QDialog::finished, this, [this, kind = request.kind, made] {
    QPointer<QDialog>& shown = sheets_[homeSheetSlot(kind)];
    if (shown == made) shown = nullptr;
  });
  made->open();
}

void HomeView::newFolder(const std::string& roomId) {
  QInputDialog* dialog = makeNewFolderDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  folderDialog_ = dialog;
  // Each question files the room it was opened for, whatever opened after it.
  connect(dialog, &QInputDialog::accepted, this, [this, dialog, roomId] {
    const std::string name = dialog->textValue().toStdString();
    dialog->setTextValue({});
    tasks_.run<void>("filing a room in a new folder",
                     fileRoomInNewFolder(QPointer<ShellScreenModel>(&model_), roomId, name));
  });
  connect(dialog, &QInputDialog::rejected, dialog, [dialog] { dialog->setTextValue({}); });
  dialog->open();
}

void HomeView::askAI() {
  tasks_.run<model::Outcome<std::string>>("opening the assistant's room",
                                          showFailure(QPointer(&model_), model_.directRoom("bot:ai")),
                                          [this](model::Outcome<std::string> roomId) {
                                            // No room: the banner says why.
                                            if (roomId) navigator_.showRoom(*roomId);
                                          });
}

void HomeView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintBackdrop(painter);
}

void HomeView::paintBackdrop(QPainter& painter) const {
  painter.fillRect(rect(), appearance().resolve(look::Palette::canvas));
  // The rail paints its own surface over its shadow.
  RoundedSurface{appearance().resolve(look::Palette::rail), {}, kHomeColumnRadius, {kRailShadow}}.paintShadows(
      painter, QRectF(rail_->geometry()), shadows_);
  for (const QWidget* column : std::array<const QWidget*, 2>{listColumn_, detailColumn_}) {
    const SurfaceShadow& edge = column == listColumn_ ? kListEdgeShadow : kDetailEdgeShadow;
    RoundedSurface{appearance().resolve(look::Palette::surface), {}, kHomeColumnRadius, {edge, kColumnShadow}}.paint(
        painter, QRectF(column->geometry()), shadows_);
  }
}

}  // namespace corvane::app::desktop
