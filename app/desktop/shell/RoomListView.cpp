#include "app/desktop/shell/RoomListView.h"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QContextMenuEvent>
#include <QEvent>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/desktop/components/Motion.h"
#include "app/desktop/components/PaintedList.h"
#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/shell/RoomListAvatars.h"
#include "app/desktop/shell/RoomListDelegate.h"
#include "app/desktop/shell/SearchResults.h"
#include "app/desktop/shell/ShellRoomMenuTarget.h"
#include "app/look/Palette.h"
#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {
namespace {

// The list view of the room list: a click never changes its selection, which only marks the room
// the window has open. Its context menu belongs to the item under the pointer, or to the current
// item when asked for from the keyboard.
class RoomListScroller final : public QListView {
 public:
  using MenuRequest = std::function<void(const QModelIndex& index, const QPoint& globalPos)>;

  RoomListScroller(MenuRequest menuRequest, QWidget* parent) : QListView(parent), menuRequest_(std::move(menuRequest)) {
    setViewportMargins(0, 0, 0, 8);
  }

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex&, const QEvent*) const override {
    return QItemSelectionModel::NoUpdate;
  }

  // A list flowing top to bottom lays its items out again only when its height changes; a change
  // of width alone would leave them, and the cards placed on them, as wide as the list was.
  void resizeEvent(QResizeEvent* event) override {
    QListView::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) scheduleDelayedItemsLayout();
  }

  void contextMenuEvent(QContextMenuEvent* event) override {
    const bool fromKeyboard = event->reason() == QContextMenuEvent::Keyboard;
    const QModelIndex index = fromKeyboard ? currentIndex() : indexAt(event->pos());
    if (!index.isValid()) return;
    const QPoint globalPos = fromKeyboard ? viewport()->mapToGlobal(visualRect(index).center()) : event->globalPos();
    menuRequest_(index, globalPos);
    event->accept();
  }

 private:
  MenuRequest menuRequest_;
};

// The keys banner on its card: 12 points of padding on a rounded rectangle with a hairline, and 8
// points of space below.
class KeysBannerCard final : public QWidget {
 public:
  KeysBannerCard(KeysBanner* banner, const look::CurrentAppearance& appearance, QWidget* parent = nullptr)
      : QWidget(parent), appearance_(appearance) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kRoomListSidePadding + 12, 12, kRoomListSidePadding + 12, 12 + 8 + kRoomListItemGap);
    layout->addWidget(banner);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(kRoomListSidePadding + 0.5, 0.5, -kRoomListSidePadding - 0.5,
                                                -8 - kRoomListItemGap - 0.5);
    RoundedSurface{appearance_.resolve(look::Palette::fill), QPen(appearance_.resolve(look::Palette::line), 1), 16}
        .paint(painter, card);
  }

 private:
  const look::CurrentAppearance& appearance_;
};

QWidget* searchResultsCard(SearchResults* results) {
  auto* card = new QWidget;
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(kRoomListSidePadding, 0, kRoomListSidePadding, kRoomListItemGap);
  layout->addWidget(results);
  return card;
}

// The room list, the logs, the loads, the people and their presence are followed by room and by
// person (settleChanges); the members by the direct messages whose partner they change.
bool isPlanField(model::AppField field) {
  using model::AppField;
  return field == AppField::prefs || field == AppField::flags || field == AppField::keys ||
         field == AppField::roomsUnread || field == AppField::roomListFailure;
}

// The fields the list's index gathers: the others change only the plan.
bool isIndexField(model::AppField field) {
  using model::AppField;
  return field == AppField::prefs || field == AppField::flags;
}

}  // namespace

RoomListView::RoomListView(RoomListSetup setup, const look::CurrentAppearance& appearance, QWidget* parent)
    : HomeRoomList(parent),
      setup_(std::move(setup)),
      appearance_(appearance),
      menuTarget_(std::make_unique<ShellRoomMenuTarget>(setup_.model, setup_.main)) {
  setAccessibleName(QStringLiteral("Conversations"));
  list_ = new RoomListScroller(
      [this](const QModelIndex& index, const QPoint& globalPos) {
        if (items_->item(index.row()).kind == PlanItem::Kind::row)
          openRoomMenu(items_->item(index.row()).key, globalPos);
      },
      this);
  list_->setAccessibleName(QStringLiteral("Conversation list"));
  // The keys given to the room list are the list's.
  setFocusProxy(list_);
  setUpPaintedList(*list_);
  list_->setAutoFillBackground(false);

  avatars_ = std::make_unique<RoomListAvatars>(ComponentContext{setup_.components, &setup_.main, &appearance},
                                               [this](const std::string& room) {
                                                 const int row = items_->rowOf(PlanItem::Kind::row, room);
                                                 if (row >= 0) list_->update(items_->index(row));
                                               });
  items_ = new RoomListItems(setup_.model, this);
  delegate_ = new RoomListDelegate(
      *items_, *avatars_, appearance,
      [this](const QModelIndex& index, int width) { return itemWidgetHeight(index, width); }, this);
  list_->setItemDelegate(delegate_);
  list_->setModel(items_);

  // A header's collapse: a spring of response 0.2 s and damping 0.85.
  sectionMotion_ = new QVariantAnimation(this);
  sectionMotion_->setStartValue(0.0);
  sectionMotion_->setEndValue(1.0);
  sectionMotion_->setDuration(springDurationMs(kSectionSpringResponse));
  sectionMotion_->setEasingCurve(springCurve());
  connect(sectionMotion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    std::optional<SectionMotion> motion = delegate_->sectionMotion();
    if (!motion) return;
    motion->progress = value.toDouble();
    const bool resizes = motion->firstRow <= motion->lastRow;
    delegate_->setSectionMotion(std::move(motion));
    // The section's items take their new heights now, and the items below move with them.
    if (resizes) list_->doItemsLayout();
    list_->viewport()->update();
  });
  connect(sectionMotion_, &QAbstractAnimation::finished, this, &RoomListView::settleSectionMotion);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);

  connect(list_, &QAbstractItemView::clicked, this, &RoomListView::activate);
  connect(list_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
    // A click already opened it where a single click activates.
    if (!list_->style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, list_)) activate(index);
  });
  connect(&setup_.model, &ShellScreenModel::changed, this, [this](model::AppField field) {
    if (!isPlanField(field)) return;
    if (isIndexField(field)) index_.rebuild(setup_.model.roomListState());
    refresh();
  });
  ShellScreenModel* model = &setup_.model;
  // A turn in which rooms came or went plans the whole list again: its rooms need no notes (the
  // list's first arrival names each of a thousand rooms two or three times).
  const auto noteRoom = [this](const std::string& room) {
    if (!roomsCameOrWent_) changedRooms_.insert(room);
  };
  connect(model, &ShellScreenModel::roomSummaryChanged, this, noteRoom);
  connect(model, &ShellScreenModel::loadChanged, this, noteRoom);
  connect(model, &ShellScreenModel::roomSettingsChanged, this, noteRoom);
  connect(model, &ShellScreenModel::membersChanged, this,
          [this](const std::string& room) { items_->membersChanged(room); });
  connect(model, &ShellScreenModel::linesInserted, this,
          [noteRoom](const std::string& room, model::SeqRange) { noteRoom(room); });
  connect(model, &ShellScreenModel::linesChanged, this,
          [noteRoom](const std::string& room, const std::vector<std::string>&) { noteRoom(room); });
  connect(model, &ShellScreenModel::roomsCameOrWent, this, [this] {
    roomsCameOrWent_ = true;
    changedRooms_.clear();
  });
  // The turn's people and presence come before its end, where the rows that show them are redone.
  const SignedInFacts* facts = &model->facts();
  connect(facts, &SignedInFacts::peopleChanged, this,
          [this](const std::set<std::string>& users) { changedPeople_.insert(users.begin(), users.end()); });
  connect(facts, &SignedInFacts::presenceChanged, this,
          [this](const std::set<std::string>& users) { changedPresence_.insert(users.begin(), users.end()); });
  connect(model, &ShellScreenModel::turnEnded, this, &RoomListView::settleChanges);
  repaintOnAppearanceChange(appearance, list_->viewport());
  refresh();
}

void RoomListView::settleChanges() {
  const std::set<std::string> rooms = std::exchange(changedRooms_, {});
  const std::set<std::string> people = std::exchange(changedPeople_, {});
  const std::set<std::string> presence = std::exchange(changedPresence_, {});
  settleRoomChanges(rooms);
  // A row worked out again above already reads the people as they are now.
  if (!people.empty() || !presence.empty()) items_->peopleChanged(people, presence);
}

void RoomListView::settleRoomChanges(const std::set<std::string>& rooms) {
  const model::RoomListState state = setup_.model.roomListState();
  if (std::exchange(roomsCameOrWent_, false)) {
    index_.rebuild(state);
    refresh();
    return;
  }
  for (const std::string& room : rooms) index_.roomChanged(room, state);
  std::vector<std::pair<int, const model::RoomSummary*>> rows;
  for (const std::string& room : rooms) {
    const int row = items_->rowOf(PlanItem::Kind::row, room);
    const model::RoomSummary* summary = setup_.model.findRoom(room);
    if (summary == nullptr) continue;  // a log of a room the list does not hold
    if (row < 0 || !rowKeepsItsPlace(row, *summary)) {
      refresh();
      return;
    }
    rows.emplace_back(row, summary);
  }
  for (const auto& [row, summary] : rows) items_->roomChanged(row, *summary);
}

bool RoomListView::rowKeepsItsPlace(int row, const model::RoomSummary& room) const {
  const model::RoomListState state = setup_.model.roomListState();
  if (!model::roomMatches(room, state, filter_)) return false;
  const model::RoomOrderKey key = model::roomOrderKey(room, state);
  // The rows next to it in its section: a header, a text or the list's end has no order.
  const auto neighbour = [this](int at) -> const model::RoomSummary* {
    if (at < 0 || at >= items_->rowCount()) return nullptr;
    const PlanItem& item = items_->item(at);
    return item.kind == PlanItem::Kind::row && item.room ? &*item.room : nullptr;
  };
  // Strictly between them; on a tie the rooms' own order decides, as in the plan: their places in
  // the model's list (rooms of the same last activity, such as those without messages, tie often).
  struct Ranked {
    const model::RoomSummary& room;
    model::RoomOrderKey key;
  };
  const auto before = [this](const Ranked& first, const Ranked& second) {
    if (const std::weak_ordering order = model::compareOrder(first.key, second.key); order != 0) return order < 0;
    const std::optional<std::size_t> firstPlace = listPlace(first.room.roomId);
    const std::optional<std::size_t> secondPlace = listPlace(second.room.roomId);
    return firstPlace && secondPlace && *firstPlace < *secondPlace;
  };
  const Ranked self{room, key};
  if (const model::RoomSummary* above = neighbour(row - 1);
      above != nullptr && !before(Ranked{*above, model::roomOrderKey(*above, state)}, self)) {
    return false;
  }
  const model::RoomSummary* below = neighbour(row + 1);
  return below == nullptr || before(self, Ranked{*below, model::roomOrderKey(*below, state)});
}

std::optional<std::size_t> RoomListView::listPlace(const std::string& room) const {
  const std::vector<model::RoomSummary>& rooms = setup_.model.rooms();
  const model::RoomSummary* found = setup_.model.findRoom(room);
  const std::less<const model::RoomSummary*> less;
  if (found == nullptr || rooms.empty() || less(found, rooms.data()) || !less(found, rooms.data() + rooms.size())) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(found - rooms.data());
}

RoomListView::~RoomListView() {
  // The delegate paints with the avatars; the list goes first.
  delete list_;
}

void RoomListView::setSelection(const std::optional<std::string>& roomId) {
  selection_ = roomId;
  items_->setSelection(roomId);
  showSelection();
}

void RoomListView::setQuery(const QString& query) {
  const std::string typed = query.toStdString();
  if (typed == query_) return;
  query_ = typed;
  refresh();
}

void RoomListView::setFilter(model::RoomFilter filter) {
  if (filter == filter_) return;
  filter_ = filter;
  refresh();
}

void RoomListView::toggleSection(std::string_view key) {
  // The same section's motion under way turns back from where it is; another's ends at once.
  double from = 0;
  if (const std::optional<SectionMotion>& running = delegate_->sectionMotion();
      running && sectionMotion_->state() == QAbstractAnimation::Running) {
    sectionMotion_->stop();
    if (running->key == key) {
      from = 1 - std::clamp(running->progress, 0.0, 1.0);
    } else {
      settleSectionMotion();
    }
  }
  desktop::toggleSection(collapsed_, key);
  SectionMotion motion{std::string(key)};
  motion.closing = collapsed_.contains(key);
  // A closing section's items stay in the list while they fold away.
  closing_.reset();
  if (motion.closing) closing_ = std::string(key);
  motion.progress = from;
  delegate_->setSectionMotion(std::move(motion));
  refresh();
  sectionMotion_->setStartValue(from);
  runAnimation(*sectionMotion_, animated_);
}

void RoomListView::settleSectionMotion() {
  delegate_->setSectionMotion(std::nullopt);
  if (closing_) {
    closing_.reset();
    refresh();
  }
  list_->doItemsLayout();
  list_->viewport()->update();
}

void RoomListView::placeSectionMotion() {
  std::optional<SectionMotion> motion = delegate_->sectionMotion();
  if (!motion) return;
  // The items under the header: from it to the next header or the end.
  motion->firstRow = -1;
  motion->lastRow = -2;
  const int header = items_->rowOf(PlanItem::Kind::header, motion->key);
  if (header >= 0) {
    int last = header;
    while (last + 1 < items_->rowCount() && (items_->item(last + 1).kind == PlanItem::Kind::row ||
                                             items_->item(last + 1).kind == PlanItem::Kind::folderHint)) {
      ++last;
    }
    motion->firstRow = header + 1;
    motion->lastRow = last;
  }
  delegate_->setSectionMotion(std::move(motion));
}

void RoomListView::refresh() {
  const ShellScreenModel& model = setup_.model;
  const model::RoomListState state = model.roomListState();
  // A list told without saying which rooms changed (rooms reordered) is gathered again.
  if (!index_.describes(state)) index_.rebuild(state);
  const model::RoomSections grouping = model::filterRooms(state, index_, filter_);
  const bool paused = setup_.now && model.prefs().isPaused(setup_.now());
  // A section closing on its spring keeps its items until the motion ends; its header says closed.
  std::set<std::string, std::less<>> stillOpen;
  if (closing_) {
    stillOpen = collapsed_;
    stillOpen.erase(*closing_);
  }
  const SectionPlanInputs inputs{state.rooms,
                                 grouping,
                                 filter_ == model::RoomFilter::all,
                                 model::emptyText(filter_),
                                 !model.rooms().empty(),
                                 ListReading{model.roomsUnread(), model.roomListFailure()},
                                 model.keys(),
                                 paused,
                                 query_,
                                 closing_ ? stillOpen : collapsed_};
  std::vector<PlanItem> plan = sectionPlan(inputs);
  if (closing_) {
    for (PlanItem& item : plan) {
      if (item.kind == PlanItem::Kind::header && item.key == *closing_) item.collapsed = true;
    }
  }
  if (plan == items_->plan()) {
    items_->displaysChanged();
  } else {
    items_->setPlan(std::move(plan));
  }
  // A section's items under way move where the plan put them.
  placeSectionMotion();
  placeItemWidgets();
  showSelection();
}

void RoomListView::placeItemWidgets() {
  // The view deletes an item's widget with its item; a new item gets a new widget.
  const int keysRow = items_->rowOf(PlanItem::Kind::keysBanner, {});
  if (keysRow >= 0) {
    const QModelIndex index = items_->index(keysRow);
    if (!keysCard_ || list_->indexWidget(index) != keysCard_) {
      keysBanner_ = new KeysBanner(appearance_, setup_.keysSheets);
      keysCard_ = new KeysBannerCard(keysBanner_, appearance_);
      keysCard_->installEventFilter(this);
      list_->setIndexWidget(index, keysCard_);
    }
    keysBanner_->setKeys(setup_.model.keys());
  }
  const int searchRow = items_->rowOf(PlanItem::Kind::searchResults, {});
  if (searchRow >= 0) {
    const QModelIndex index = items_->index(searchRow);
    if (!searchCard_ || list_->indexWidget(index) != searchCard_) {
      searchResults_ = new SearchResults(setup_.model, ComponentContext{setup_.components, &setup_.main, &appearance_});
      connect(searchResults_, &SearchResults::open, this, &HomeRoomList::openRequested);
      searchCard_ = searchResultsCard(searchResults_);
      searchCard_->installEventFilter(this);
      list_->setIndexWidget(index, searchCard_);
    }
    searchResults_->setQuery(look::utf8Text(query_));
    emit delegate_->sizeHintChanged(index);
  }
}

int RoomListView::itemWidgetHeight(const QModelIndex& index, int width) const {
  const QWidget* widget = list_->indexWidget(index);
  if (!widget) return 0;
  return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

bool RoomListView::eventFilter(QObject* watched, QEvent* event) {
  // A card's content changed its size (new search results, the banner's other text): its item
  // takes the new height.
  if (event->type() == QEvent::LayoutRequest && (watched == keysCard_ || watched == searchCard_)) {
    const PlanItem::Kind kind = watched == keysCard_ ? PlanItem::Kind::keysBanner : PlanItem::Kind::searchResults;
    for (int row = 0; row < items_->rowCount(); ++row) {
      if (items_->item(row).kind == kind) emit delegate_->sizeHintChanged(items_->index(row));
    }
  }
  return HomeRoomList::eventFilter(watched, event);
}

void RoomListView::showSelection() {
  const int row = selection_ ? items_->rowOf(PlanItem::Kind::row, *selection_) : -1;
  if (row >= 0) {
    list_->selectionModel()->select(items_->index(row), QItemSelectionModel::ClearAndSelect);
  } else {
    list_->selectionModel()->clearSelection();
  }
}

void RoomListView::activate(const QModelIndex& index) {
  if (!index.isValid()) return;
  const PlanItem& item = items_->item(index.row());
  if (item.kind == PlanItem::Kind::row) {
    emit openRequested(look::utf8Text(item.key));
  } else if (item.kind == PlanItem::Kind::header) {
    toggleSection(std::string(item.key));
  }
}

RoomMenu* RoomListView::openRoomMenu(const std::string& room, const QPoint& globalPos) {
  const int row = items_->rowOf(PlanItem::Kind::row, room);
  if (row < 0) return nullptr;
  const model::RoomSummary summary = *items_->item(row).room;
  const QString roomId = look::utf8Text(summary.roomId);
  auto* menu = new RoomMenu(
      appearance_, summary, setup_.model.prefs(), setup_.model.flags(), *menuTarget_,
      [this, roomId] { emit customizeRequested(roomId); }, [this, roomId] { emit newFolderRequested(roomId); }, this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(globalPos);
  return menu;
}

HomeRoomListFactory roomListFactory(RoomListSetup setup, const look::CurrentAppearance& appearance) {
  return [setup, &appearance](QWidget* parent) -> HomeRoomList* { return new RoomListView(setup, appearance, parent); };
}

}  // namespace corvane::app::desktop
