// The room list over the model: rows found through the accessibility tree, the selection mark,
// clicks, collapsed sections across searches, the rows' menu, the paused banner on the model's
// clock, and a long list that makes no widget per row. Which sections show is the plan's table.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QContextMenuEvent>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <functional>
#include <set>

#include <memory>

#include "app/async/tests/TestSupport.h"
#include "app/desktop/components/AppModelComponents.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/components/Avatars.h"
#include "app/desktop/components/ListPersonAvatars.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/shell/AppModelShell.h"
#include "app/desktop/shell/RoomListAvatars.h"
#include "app/desktop/shell/RoomListDelegate.h"
#include "app/desktop/shell/RoomListView.h"
#include "app/desktop/shell/SearchResultItems.h"
#include "app/desktop/shell/SearchResults.h"
#include "app/desktop/shell/tests/RoomListFixture.h"
#include "app/desktop/testing/CheckedItemModel.h"
#include "app/model/testing/ModelSeed.h"

namespace corvane::app::desktop {
namespace {

using Kind = PlanItem::Kind;

class RoomListViewTest : public testing::RoomListFixture {};

// The accessible item of the list named `name`; null when none.
QAccessibleInterface* accessibleItem(QListView& list, const QString& name) {
  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&list);
  for (int index = 0; root && index < root->childCount(); ++index) {
    QAccessibleInterface* child = root->child(index);
    if (child && child->text(QAccessible::Name) == name) return child;
  }
  return nullptr;
}

std::vector<Kind> planKinds(const RoomListView& view) {
  std::vector<Kind> kinds;
  for (const PlanItem& item : view.items().plan()) kinds.push_back(item.kind);
  return kinds;
}

QPoint itemCentre(const RoomListView& view, Kind kind, std::string_view key) {
  const int row = view.items().rowOf(kind, key);
  EXPECT_GE(row, 0) << key;
  return view.list()->visualRect(view.items().index(row)).center();
}

TEST_F(RoomListViewTest, RowsAreFoundByTheirTitlesAndFollowTheModel) {
  openReady();
  seedSections();
  auto view = makeList();
  for (const char* title : {"Design", "Launch", "Ops", "Lunch"}) {
    EXPECT_NE(accessibleItem(*view->list(), QString::fromUtf8(title)), nullptr) << title;
  }
  const QStringList names = testing::accessibleNames(*view);
  EXPECT_TRUE(names.contains("Pinned") && names.contains("Work") && names.contains("Chats"))
      << names.join(", ").toStdString();

  // A new message in "Ops" makes it unread: its description says so, and a new room gets a row.
  model::testing::seed(*model).directory().rooms.edit([](auto& rooms) {
    rooms[2].lastSeq = 9;
    model::RoomSummary added;
    added.roomId = "added";
    added.type = model::RoomType::group;
    added.state = "active";
    rooms.push_back(added);
  });
  main.drain();  // the list follows the model's changes of the turn
  const int ops = view->items().rowOf(Kind::row, "ops");
  EXPECT_TRUE(view->items().index(ops).data(Qt::AccessibleDescriptionRole).toString().contains("Unread"));
  EXPECT_GE(view->items().rowOf(Kind::row, "added"), 0);
  EXPECT_NE(accessibleItem(*view->list(), "Group"), nullptr);
}

TEST_F(RoomListViewTest, TheSelectedRoomIsMarkedAndAClickAsksToOpen) {
  openReady();
  seedSections();
  auto view = makeList();
  QSignalSpy open(view.get(), &HomeRoomList::openRequested);
  QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, itemCentre(*view, Kind::row, "lunch"));
  ASSERT_EQ(open.size(), 1);
  EXPECT_EQ(open.at(0).at(0).toString(), "lunch");
  // The click alone marks nothing: the window decides.
  EXPECT_FALSE(view->list()->selectionModel()->hasSelection());

  view->setSelection(std::string("lunch"));
  const int lunch = view->items().rowOf(Kind::row, "lunch");
  EXPECT_TRUE(view->items().index(lunch).data(RoomListItems::SelectedRole).toBool());
  EXPECT_TRUE(view->list()->selectionModel()->isSelected(view->items().index(lunch)));
  QAccessibleInterface* item = accessibleItem(*view->list(), "Lunch");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->state().selected);
  ASSERT_NE(accessibleItem(*view->list(), "Ops"), nullptr);
  EXPECT_FALSE(accessibleItem(*view->list(), "Ops")->state().selected);

  // The mark stays through a rebuild and goes with the room.
  model::testing::seed(*model).directory().rooms.edit([](auto& rooms) { rooms[0].lastSeq = 12; });
  main.drain();
  EXPECT_TRUE(view->list()->selectionModel()->isSelected(view->items().index(view->items().rowOf(Kind::row, "lunch"))));
  model::testing::seed(*model).directory().rooms.edit(
      [](auto& rooms) { std::erase_if(rooms, [](const auto& room) { return room.roomId == "lunch"; }); });
  main.drain();
  EXPECT_FALSE(view->list()->selectionModel()->hasSelection());
}

TEST_F(RoomListViewTest, CollapsedSectionsStayCollapsedAcrossSearches) {
  openReady();
  seedSections();
  auto view = makeList();
  view->setAnimated(false);  // the rows go within the click
  QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, itemCentre(*view, Kind::header, "pinned"));
  EXPECT_EQ(view->collapsed(), (std::set<std::string, std::less<>>{"pinned"}));
  EXPECT_LT(view->items().rowOf(Kind::row, "design"), 0);
  EXPECT_GE(view->items().rowOf(Kind::header, "pinned"), 0);

  view->setQuery("a ");
  EXPECT_GE(view->items().rowOf(Kind::searchResults, {}), 0);
  EXPECT_LT(view->items().rowOf(Kind::header, "pinned"), 0);
  ASSERT_NE(view->searchResults(), nullptr);
  view->setFilter(model::RoomFilter::unread);
  view->setFilter(model::RoomFilter::all);
  view->setQuery("a");
  EXPECT_EQ(view->collapsed(), (std::set<std::string, std::less<>>{"pinned"}));
  EXPECT_LT(view->items().rowOf(Kind::row, "design"), 0);
  EXPECT_GE(view->items().rowOf(Kind::row, "lunch"), 0);

  // Open again by a second click.
  QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, itemCentre(*view, Kind::header, "pinned"));
  EXPECT_TRUE(view->collapsed().empty());
  EXPECT_GE(view->items().rowOf(Kind::row, "design"), 0);
}

// The section motion, stepped by hand to `fraction` of its duration.
void stepSection(RoomListView& view, double fraction) {
  QVariantAnimation* motion = view.sectionAnimation();
  motion->setCurrentTime(static_cast<int>(motion->duration() * fraction));
}

int itemHeight(const RoomListView& view, Kind kind, std::string_view key) {
  const int row = view.items().rowOf(kind, key);
  return row < 0 ? -1 : view.list()->visualRect(view.items().index(row)).height();
}

int itemTop(const RoomListView& view, Kind kind, std::string_view key) {
  const int row = view.items().rowOf(kind, key);
  return row < 0 ? -1 : view.list()->visualRect(view.items().index(row)).top();
}

TEST_F(RoomListViewTest, ASectionFoldsAwayAndOpensOnASpringWithItsChevron) {
  openReady();
  seedSections();
  auto view = makeList();
  const auto* delegate = dynamic_cast<const RoomListDelegate*>(view->list()->itemDelegate());
  ASSERT_NE(delegate, nullptr);
  const auto header = [&] { return view->items().item(view->items().rowOf(Kind::header, "pinned")); };
  const int full = itemHeight(*view, Kind::row, "design");
  ASSERT_GT(full, 0);
  const int workTop = itemTop(*view, Kind::header, "f1");

  // Closing: the rows stay and shrink while the chevron turns and the next section moves up.
  view->toggleSection("pinned");
  EXPECT_EQ(view->collapsed(), (std::set<std::string, std::less<>>{"pinned"}));
  ASSERT_EQ(view->sectionAnimation()->state(), QAbstractAnimation::Running);
  ASSERT_TRUE(delegate->sectionMotion());
  EXPECT_TRUE(header().collapsed);
  stepSection(*view, 0);
  EXPECT_EQ(itemHeight(*view, Kind::row, "design"), full);
  EXPECT_EQ(delegate->chevronAngle(header()), 0);
  stepSection(*view, 0.15);
  const int closingHeight = itemHeight(*view, Kind::row, "design");
  EXPECT_GT(closingHeight, 0);
  EXPECT_LT(closingHeight, full);
  EXPECT_LT(delegate->chevronAngle(header()), 0);
  EXPECT_GT(delegate->chevronAngle(header()), -90);
  EXPECT_LT(itemTop(*view, Kind::header, "f1"), workTop);
  stepSection(*view, 1);
  EXPECT_EQ(view->sectionAnimation()->state(), QAbstractAnimation::Stopped);
  EXPECT_FALSE(delegate->sectionMotion());
  EXPECT_LT(view->items().rowOf(Kind::row, "design"), 0) << "the rows leave at the end";
  EXPECT_EQ(delegate->chevronAngle(header()), -90);
  const int closedWorkTop = itemTop(*view, Kind::header, "f1");
  EXPECT_EQ(closedWorkTop, view->list()->visualRect(view->items().index(view->items().rowOf(Kind::header, "pinned")))
                               .bottom() + 1);

  // Opening: the rows come in at no height and grow to their own.
  view->toggleSection("pinned");
  ASSERT_TRUE(delegate->sectionMotion());
  const int headerRow = view->items().rowOf(Kind::header, "pinned");
  EXPECT_EQ(delegate->sectionMotion()->firstRow, headerRow + 1);
  EXPECT_EQ(view->items().item(delegate->sectionMotion()->lastRow + 1).kind, Kind::header);
  stepSection(*view, 0);
  EXPECT_EQ(itemHeight(*view, Kind::row, "design"), 0);
  EXPECT_EQ(itemTop(*view, Kind::header, "f1"), closedWorkTop);
  EXPECT_EQ(delegate->chevronAngle(header()), -90);
  stepSection(*view, 0.15);
  const int openingHeight = itemHeight(*view, Kind::row, "design");
  EXPECT_GT(openingHeight, 0);
  EXPECT_LT(openingHeight, full);

  // Turned back half-way: it closes again from the height it had, not from full.
  view->toggleSection("pinned");
  stepSection(*view, 0);
  EXPECT_NEAR(itemHeight(*view, Kind::row, "design"), openingHeight, 1);
  stepSection(*view, 1);
  EXPECT_LT(view->items().rowOf(Kind::row, "design"), 0);

  // Another section's toggle ends a motion under way at once.
  view->toggleSection("pinned");
  stepSection(*view, 0.15);
  view->toggleSection("f1");
  EXPECT_EQ(itemHeight(*view, Kind::row, "design"), full);
  EXPECT_EQ(delegate->sectionMotion()->key, "f1");
  stepSection(*view, 1);
  EXPECT_LT(view->items().rowOf(Kind::row, "launch"), 0);
  EXPECT_EQ(itemTop(*view, Kind::header, "f2"),
            view->list()->visualRect(view->items().index(view->items().rowOf(Kind::header, "f1"))).bottom() + 1);

  // Without animation the turn is over within the click.
  view->setAnimated(false);
  view->toggleSection("pinned");
  EXPECT_FALSE(delegate->sectionMotion());
  EXPECT_LT(view->items().rowOf(Kind::row, "design"), 0);
  EXPECT_EQ(delegate->chevronAngle(header()), -90);
}

TEST_F(RoomListViewTest, SearchResultsShowInTheListAndOpenTheirRoom) {
  openReady();
  seedSections();
  auto view = makeList();
  QSignalSpy open(view.get(), &HomeRoomList::openRequested);
  view->setQuery("hello");
  ASSERT_NE(view->searchResults(), nullptr);
  SearchResults* results = view->searchResults();
  EXPECT_TRUE(results->isVisibleTo(view.get()));
  EXPECT_EQ(results->rows().size(), 1U);
  const QRect item = view->list()->visualRect(view->items().index(view->items().rowOf(Kind::searchResults, {})));
  EXPECT_GT(item.height(), 0);
  // Typing on keeps the same results widget.
  view->setQuery("hell");
  EXPECT_EQ(view->searchResults(), results);
  // Each hit shows its sender's avatar (the hits of the earlier query are gone).
  QApplication::processEvents();
  ASSERT_NE(results->avatars(), nullptr);
  EXPECT_EQ(results->items().rowCount(), static_cast<int>(results->rows().size()));
  EXPECT_FALSE(results->list()->grab().isNull());
  std::set<std::string> senders;
  for (const SearchRow& row : results->rows()) {
    EXPECT_TRUE(results->avatars()->face(row.user)) << row.user;
    senders.insert(row.user);
  }
  EXPECT_EQ(results->avatars()->rememberedPeople(), senders.size());
  emit results->open("ops");
  ASSERT_EQ(open.size(), 1);
  EXPECT_EQ(open.at(0).at(0).toString(), "ops");
}

TEST_F(RoomListViewTest, TheKeysBannerLeadsWhileKeysAreMissing) {
  openReady();
  seedSections();
  model::testing::seed(*model).account().keys.set(bridge::KeysNeed::link);
  auto view = makeList();
  ASSERT_FALSE(view->items().plan().empty());
  EXPECT_EQ(view->items().plan().front().kind, Kind::keysBanner);
  ASSERT_NE(view->keysBanner(), nullptr);
  EXPECT_EQ(view->keysBanner()->keys(), bridge::KeysNeed::link);
  EXPECT_TRUE(view->keysBanner()->isVisibleTo(view.get()));
  model::testing::seed(*model).account().keys.set(bridge::KeysNeed::ready);
  EXPECT_NE(planKinds(*view).front(), Kind::keysBanner);
}

// The column narrows (a long connection line that widened it got shorter): the keys banner's card,
// chevron and all, narrows with the list rather than running past its edge.
TEST_F(RoomListViewTest, TheKeysBannerNarrowsWithTheList) {
  openReady();
  seedSections();
  model::testing::seed(*model).account().keys.set(bridge::KeysNeed::recoveryKey);
  auto view = makeList(QSize(460, 640));
  ASSERT_NE(view->keysBanner(), nullptr);
  QWidget* viewport = view->list()->viewport();
  const auto bannerRight = [&] {
    KeysBanner* banner = view->keysBanner();
    return banner->mapTo(viewport, QPoint(banner->width(), 0)).x();
  };
  EXPECT_LE(bannerRight(), viewport->width());
  for (const int width : {340, 300, 420}) {
    SCOPED_TRACE(width);
    view->resize(width, 640);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bannerRight() <= viewport->width(); }, 5000))
        << "the banner ends at " << bannerRight() << " in a list " << viewport->width() << " wide";
    EXPECT_GE(bannerRight(), viewport->width() - 2 * (kRoomListSidePadding + 24)) << "the banner did not widen again";
  }
}

// A filter's empty sentence longer than the column wraps inside it: its item is tall enough for
// every line, so neither end is cut off.
TEST_F(RoomListViewTest, AFiltersEmptySentenceWrapsInsideANarrowColumn) {
  openReady();
  seedSections();
  model::testing::seed(*model).account().flags.set({});  // nothing flagged: the filter shows its sentence
  auto view = makeList(QSize(260, 640));
  view->setFilter(model::RoomFilter::flagged);
  QApplication::processEvents();
  const int row = view->items().rowOf(Kind::emptyText, {});
  ASSERT_GE(row, 0);
  const QString sentence = QString::fromStdString(model::emptyText(model::RoomFilter::flagged));
  const QFontMetrics metrics(pixelFont(13));
  const int column = view->list()->viewport()->width();
  ASSERT_GT(metrics.horizontalAdvance(sentence), column) << "the sentence must be longer than the column";
  const QRect item = view->list()->visualRect(view->items().index(row));
  const QRect needed = metrics.boundingRect(QRect(0, 0, column - 2 * (kRoomListSidePadding + 10), 0),
                                            Qt::AlignHCenter | Qt::TextWordWrap, sentence);
  EXPECT_GE(needed.height(), 2 * metrics.lineSpacing());
  EXPECT_GE(item.height(), 30 + needed.height());
}

TEST_F(RoomListViewTest, ThePausedBannerReadsTheModelsClock) {
  openReady();
  seedSections();
  auto view = makeList();
  EXPECT_LT(view->items().rowOf(Kind::pausedBanner, {}), 0);
  const model::Instant now = modelNow();
  model::testing::seed(*model).account().prefs.edit(
      [now](auto& prefs) { prefs.setPausedUntil(now + std::chrono::hours(1)); });
  EXPECT_EQ(view->items().plan().front().kind, Kind::pausedBanner);
  EXPECT_NE(accessibleItem(*view->list(), "Notifications are paused"), nullptr);
  model::testing::seed(*model).account().prefs.edit(
      [now](auto& prefs) { prefs.setPausedUntil(now - std::chrono::minutes(1)); });
  EXPECT_LT(view->items().rowOf(Kind::pausedBanner, {}), 0);
}

TEST_F(RoomListViewTest, TheFailureMarkerCarriesItsTooltip) {
  openReady();
  seedSections();
  auto view = makeList();
  const auto tipOf = [&view](std::string_view room) {
    return view->items().index(view->items().rowOf(Kind::row, room)).data(Qt::ToolTipRole).toString();
  };
  EXPECT_EQ(tipOf("launch"), "This chat couldn't be loaded. It tries again when the connection comes back.");
  EXPECT_TRUE(tipOf("ops").isEmpty());
}

TEST_F(RoomListViewTest, TheRowMenuAsksTheWindowAndChangesTheModel) {
  openReady();
  seedSections();
  auto view = makeList();
  QSignalSpy customize(view.get(), &HomeRoomList::customizeRequested);
  QSignalSpy newFolder(view.get(), &HomeRoomList::newFolderRequested);
  EXPECT_EQ(view->openRoomMenu("missing", {}), nullptr);

  const auto choose = [&view](const QString& text) {
    RoomMenu* menu = view->openRoomMenu("ops", QPoint(10, 10));
    EXPECT_NE(menu, nullptr);
    if (!menu) return;
    for (QAction* action : menu->findChildren<QAction*>()) {
      if (action->text() == text) {
        action->trigger();
        menu->close();
        return;
      }
    }
    ADD_FAILURE() << "no item " << text.toStdString();
  };
  choose("Customize");
  ASSERT_EQ(customize.size(), 1);
  EXPECT_EQ(customize.at(0).at(0).toString(), "ops");
  choose("New folder\u2026");
  ASSERT_EQ(newFolder.size(), 1);
  EXPECT_EQ(newFolder.at(0).at(0).toString(), "ops");

  // From the keyboard the menu is the current row's; a pointer's is the row under it.
  const auto menuFromEvent = [&view](QContextMenuEvent::Reason reason, QPoint position) {
    QContextMenuEvent event(reason, position, view->list()->viewport()->mapToGlobal(position));
    QApplication::sendEvent(
        reason == QContextMenuEvent::Keyboard ? static_cast<QWidget*>(view->list()) : view->list()->viewport(), &event);
    const auto menus = view->findChildren<RoomMenu*>();
    const bool opened = !menus.isEmpty() && menus.back()->isVisible();
    for (RoomMenu* menu : menus) menu->close();
    QApplication::processEvents();
    return opened;
  };
  view->list()->setCurrentIndex(view->items().index(view->items().rowOf(Kind::row, "ops")));
  EXPECT_TRUE(menuFromEvent(QContextMenuEvent::Keyboard, {}));
  EXPECT_TRUE(menuFromEvent(QContextMenuEvent::Mouse, itemCentre(*view, Kind::row, "lunch")));
  EXPECT_FALSE(menuFromEvent(QContextMenuEvent::Mouse, itemCentre(*view, Kind::header, "pinned")));

  // An operation goes to the model: pinning moves the room to the pinned section.
  choose("Pin");
  main.drain();
  ASSERT_TRUE(model->prefs().rooms.contains("ops"));
  EXPECT_EQ(model->prefs().rooms.at("ops").pinned, true);
  const int header = view->items().rowOf(Kind::header, "pinned");
  EXPECT_EQ(view->items().item(header).count, 2U);

  // A refused save is undone, and the banner says so in words.
  EXPECT_EQ(model->error(), std::nullopt);
  http->respond = [](const kit::HTTPRequest&) { return model::testing::GatedHttp::answer(500, R"({"message":"down"})"); };
  choose("Unpin");
  main.drain();
  EXPECT_EQ(model->prefs().rooms.at("ops").pinned, true);
  EXPECT_EQ(model->error(), "Your settings could not be saved. Down");
}

TEST_F(RoomListViewTest, APreviewChangeRepaintsOneRowAndANewRoomOrAPinnedMovePlansAgain) {
  openReady();
  seedSections();
  auto view = makeList();
  main.drain();
  const RoomListItems& items = view->items();
  std::vector<std::pair<int, int>> repainted;
  QObject::connect(&items, &QAbstractItemModel::dataChanged,
                   [&repainted](const QModelIndex& top, const QModelIndex& bottom) {
                     repainted.emplace_back(top.row(), bottom.row());
                   });
  // A message from `user` in `room`, `ago` before now, as the model merges one that arrives.
  const auto arrive = [this](const std::string& room, std::uint64_t seq, std::chrono::minutes ago,
                             const std::string& text) {
    model::Payload payload;
    payload.kind = model::MessageKind::message;
    payload.text = text;
    const bridge::ChatMessage message{room,        seq, 1, "dev-bo", "bo", room + "-" + std::to_string(seq),
                                      model::formatWholeSecondsISO(modelNow() - ago), payload.json()};
    model::testing::seed(*model).histories().merge(room, std::span<const bridge::ChatMessage>(&message, 1), modelNow());
    model::testing::seed(*model).directory().editRoom(room,
                                                      [seq](model::RoomSummary& summary) { summary.lastSeq = seq; });
    main.drain();
  };
  const auto rowTexts = [&items] {
    std::vector<std::string> rooms;
    for (const PlanItem& item : items.plan()) {
      if (item.kind == Kind::row) rooms.push_back(item.key);
    }
    return rooms;
  };

  // "lunch" leads the rest already: its new preview repaints its row and nothing else.
  const std::size_t plans = items.plansTaken();
  arrive("lunch", 9, std::chrono::minutes(1), "see you at noon");
  EXPECT_EQ(items.plansTaken(), plans);
  const int lunch = items.rowOf(Kind::row, "lunch");
  EXPECT_EQ(repainted, (std::vector<std::pair<int, int>>{{lunch, lunch}}));
  EXPECT_TRUE(items.index(lunch).data(Qt::AccessibleDescriptionRole).toString().contains("see you at noon"));
  EXPECT_EQ(items.item(lunch).room->lastSeq, 9u);

  // A newer message in "ops" moves it above "lunch": the list plans again.
  arrive("ops", 6, std::chrono::minutes(0), "all done");
  EXPECT_EQ(items.plansTaken(), plans + 1);
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"design", "launch", "ops", "lunch"}));

  // A room that arrives, and a room pinned from its folder, plan again too.
  model::testing::seed(*model).directory().rooms.edit([](auto& rooms) {
    model::RoomSummary added;
    added.roomId = "added";
    added.type = model::RoomType::group;
    added.state = "active";
    rooms.push_back(added);
  });
  main.drain();
  EXPECT_EQ(items.plansTaken(), plans + 2);
  EXPECT_GE(items.rowOf(Kind::row, "added"), 0);
  model::testing::seed(*model).account().prefs.edit([](auto& prefs) { prefs.rooms["launch"].pinned = true; });
  EXPECT_EQ(items.plansTaken(), plans + 3);
  EXPECT_EQ(items.item(items.rowOf(Kind::header, "pinned")).count, 2u);
}

// Rooms of equal order (no messages yet) keep the model's order: a change to one of them (its load
// over, at start) repaints its row without a new plan, wherever it stands among them.
TEST_F(RoomListViewTest, AChangeToOneOfTiedRoomsRepaintsItsRowWithoutANewPlan) {
  openReady();
  model::testing::seed(*model).directory().rooms.set({});
  std::vector<model::RoomSummary> tied;
  for (const char* id : {"t1", "t2", "t3"}) {
    model::RoomSummary room;
    room.roomId = id;
    room.type = model::RoomType::group;
    room.state = "active";
    tied.push_back(room);
  }
  model::testing::seed(*model).directory().rooms.set(tied);
  auto view = makeList();
  main.drain();
  const RoomListItems& items = view->items();
  ASSERT_LT(items.rowOf(Kind::row, "t1"), items.rowOf(Kind::row, "t2"));
  ASSERT_LT(items.rowOf(Kind::row, "t2"), items.rowOf(Kind::row, "t3"));
  for (const char* id : {"t1", "t2", "t3"}) {
    const std::size_t plans = items.plansTaken();
    model::testing::seed(*model).directory().editRoom(id, [](model::RoomSummary& room) { room.epoch += 1; });
    main.drain();
    EXPECT_EQ(items.plansTaken(), plans) << id;
  }
}

// The room list's model over each kind of change, under QAbstractItemModelTester: every insert,
// removal, data change and reset it signals agrees with what it answers before and after.
TEST_F(RoomListViewTest, TheListModelStaysConsistentThroughEveryKindOfChange) {
  openReady();
  seedSections();
  auto view = makeList();
  main.drain();
  testing::CheckedItemModel checked(view->list()->model());
  const RoomListItems& items = view->items();
  const auto rooms = [&items] {
    std::vector<std::string> shown;
    for (const PlanItem& item : items.plan()) {
      if (item.kind == Kind::row) shown.push_back(item.key);
    }
    return shown;
  };
  struct Step {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> rooms;  // the rows' rooms afterwards, in order
  };
  const std::vector<Step> steps{
      {"a room added",
       [this] {
         model::testing::seed(*model).directory().rooms.edit([](auto& listed) {
           model::RoomSummary added;
           added.roomId = "added";
           added.type = model::RoomType::group;
           added.state = "active";
           listed.push_back(added);
         });
       },
       {"design", "launch", "lunch", "ops", "added"}},
      {"a new message moves its room up",
       [this] {
         model::Payload payload;
         payload.kind = model::MessageKind::message;
         payload.text = "all done";
         const bridge::ChatMessage message{"ops", 6, 1, "dev-bo", "bo", "ops-6", model::formatWholeSecondsISO(modelNow()),
                                           payload.json()};
         model::testing::seed(*model).histories().merge("ops", std::span<const bridge::ChatMessage>(&message, 1),
                                                        modelNow());
         model::testing::seed(*model).directory().editRoom("ops", [](model::RoomSummary& room) { room.lastSeq = 6; });
       },
       {"design", "launch", "ops", "lunch", "added"}},
      {"a summary changed",
       [this] { model::testing::seed(*model).directory().editRoom("lunch", [](model::RoomSummary& room) { room.readSeq = 8; }); },
       {"design", "launch", "ops", "lunch", "added"}},
      {"a room removed",
       [this] {
         model::testing::seed(*model).directory().rooms.edit(
             [](auto& listed) { std::erase_if(listed, [](const auto& room) { return room.roomId == "launch"; }); });
       },
       {"design", "ops", "lunch", "added"}},
      {"the filter changed", [&view] { view->setFilter(model::RoomFilter::unread); }, {"design", "ops"}},
      {"the filter back", [&view] { view->setFilter(model::RoomFilter::all); }, {"design", "ops", "lunch", "added"}},
      {"another owner's session clears the list",
       [this] {
         signIn().who = kit::Principal{"u2", "o1"};
         ASSERT_TRUE(run(model->openSession("customer:o1:u2")));
       },
       {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    main.drain();
    EXPECT_EQ(rooms(), step.rooms);
    EXPECT_EQ(checked.complaints(), std::vector<std::string>{});
  }
}

// Each step changes a person, a presence or members in one turn; only the rows painted with that
// person repaint: a direct message's partner (title, photo, presence dot) or assistant, a group's
// preview sender. The user's own lines read "You".
TEST_F(RoomListViewTest, APersonsChangeRepaintsOnlyTheRowsThatShowThem) {
  openReady();
  // "g-bo" previews Bo's line, "g-me" the user's own; Ann's direct message and the assistant's.
  seedFromScenario("direct-rooms");
  auto view = makeList();
  main.drain();
  view->grab();  // every row painted: each has its display and knows whom it shows
  const RoomListItems& items = view->items();
  std::set<std::string> repainted;
  QObject::connect(&items, &QAbstractItemModel::dataChanged, [&](const QModelIndex& top, const QModelIndex& bottom) {
    for (int row = top.row(); row <= bottom.row(); ++row) repainted.insert(items.item(row).key);
  });
  const auto rename = [this](const std::string& user, const std::string& name) {
    model::testing::seed(*model).directory().people.edit([&](auto& people) { people[user] = model::Person{user, name}; });
  };
  const auto online = [this](const std::string& user) {
    model->handleFrame(R"({"type":"presence","user":")" + user + R"(","online":true,"status":"busy"})");
  };
  const auto members = [this](const std::string& room, std::vector<model::RoomMember> list) {
    model::testing::seed(*model).directory().members.edit([&](auto& all) { all[room] = std::move(list); });
  };
  struct Step {
    const char* name;
    std::function<void()> change;
    std::set<std::string> repainted;
  };
  const std::vector<Step> steps{
      {"a direct message's partner", [&] { rename("ann", "Ann Arbor"); }, {"d-ann"}},
      {"the partner's presence", [&] { online("ann"); }, {"d-ann"}},
      {"a group preview's sender", [&] { rename("bo", "Bodil"); }, {"g-bo"}},
      {"an assistant", [&] { rename("bot:ai", "Helpful"); }, {"d-ai"}},
      {"the user, whose lines read You", [&] { rename("alice", "Alice"); }, {}},
      {"someone no row shows", [&] { rename("zed", "Zed"); }, {}},
      {"a sender's presence: groups show none", [&] { online("bo"); }, {}},
      {"a group's members",
       [&] {
         members("g-bo", {{"alice", "member"}, {"bo", "member"}, {"cy", "member"}});
       },
       {}},
      {"a direct message's partner now another",
       [&] {
         members("d-ann", {{"alice", "member"}, {"cy", "member"}});
       },
       {"d-ann"}},
      {"two people in one turn",
       [&] {
         rename("cy", "Cy");
         rename("bo", "Bo");
       },
       {"d-ann", "g-bo"}},
  };
  const std::size_t plans = items.plansTaken();
  for (const Step& step : steps) {
    repainted.clear();
    step.change();
    main.drain();
    EXPECT_EQ(repainted, step.repainted) << step.name;
    view->grab();
  }
  EXPECT_EQ(items.plansTaken(), plans) << "no change of a person plans the list again";
  const auto title = [&items](const std::string& room) {
    return items.index(items.rowOf(Kind::row, room)).data(Qt::AccessibleTextRole).toString();
  };
  EXPECT_EQ(title("d-ann"), "Cy");
  EXPECT_EQ(title("d-ai"), "Helpful");
  EXPECT_TRUE(items.index(items.rowOf(Kind::row, "g-bo"))
                  .data(Qt::AccessibleDescriptionRole)
                  .toString()
                  .contains("Bo: from bo"));
}

// Signed-in facts read from the model whose people and presence are said only when the test says
// so, to show what the list hears them from.
class ScriptedFacts final : public SignedInFacts {
 public:
  explicit ScriptedFacts(model::AppModel& model) : read_(model) {}
  std::string myUserId() const override { return read_.myUserId(); }
  std::string personName(const std::string& user) const override { return read_.personName(user); }
  std::string roomTitle(const model::RoomSummary& room) const override { return read_.roomTitle(room); }
  std::optional<std::string> presence(const std::string& user) const override { return read_.presence(user); }

 private:
  AppModelFacts read_;
};

// The list takes a turn's people and presence from the signed-in facts: a change the facts have
// not said repaints nothing, and once they say it at the turn's end, the row that shows the person
// does.
TEST_F(RoomListViewTest, TheRowsFollowPeopleAndPresenceAsTheSignedInFactsSayThem) {
  openReady();
  seedFromScenario("direct-rooms");
  auto facts = std::make_shared<ScriptedFacts>(*model);
  AppModelShell scripted(*model, facts);
  auto view = makeList(QSize(340, 640), &scripted);
  main.drain();
  view->grab();
  const RoomListItems& items = view->items();
  std::set<std::string> repainted;
  QObject::connect(&items, &QAbstractItemModel::dataChanged, [&](const QModelIndex& top, const QModelIndex& bottom) {
    for (int row = top.row(); row <= bottom.row(); ++row) repainted.insert(items.item(row).key);
  });
  const auto title = [&items](const std::string& room) {
    return items.index(items.rowOf(Kind::row, room)).data(Qt::AccessibleTextRole).toString();
  };

  model::testing::seed(*model).directory().people.edit([](auto& people) {
    people["ann"] = model::Person{"ann", "Ann Arbor"};
  });
  model->handleFrame(R"({"type":"presence","user":"bo","online":true,"status":"busy"})");
  main.drain();
  EXPECT_EQ(repainted, std::set<std::string>{}) << "the model's own changes of people are not the list's to hear";

  emit facts->peopleChanged({"ann"});
  emit scripted.turnEnded();
  EXPECT_EQ(repainted, std::set<std::string>{"d-ann"});
  EXPECT_EQ(title("d-ann"), "Ann Arbor");

  repainted.clear();
  model->handleFrame(R"({"type":"presence","user":"ann","online":true,"status":"busy"})");
  main.drain();
  EXPECT_EQ(repainted, std::set<std::string>{});
  emit facts->presenceChanged({"ann", "bo"});
  emit scripted.turnEnded();
  EXPECT_EQ(repainted, std::set<std::string>{"d-ann"}) << "groups show no one's presence";
}

TEST_F(RoomListViewTest, AfterASwitchOfAppearanceTheListPaintsAsANewListWould) {
  openReady();
  seedSections();
  const auto painted = [](RoomListView& view) { return view.list()->viewport()->grab().toImage(); };
  std::unique_ptr<RoomListView> view;
  QImage light;
  {
    const testing::AppearanceScope appearance(look::Appearance::light);
    view = makeList();
    view->setSelection(std::string("ops"));
    light = painted(*view);
    EXPECT_EQ(painted(*view), light) << "a repaint from what the list keeps";
  }
  const testing::AppearanceScope appearance(look::Appearance::dark);
  QApplication::processEvents();
  auto fresh = makeList();
  fresh->setSelection(std::string("ops"));
  const QImage dark = painted(*view);
  EXPECT_NE(dark, light);
  EXPECT_EQ(dark, painted(*fresh)) << "no symbol, face or text kept in the light colours";
}

// The list's first arrival at start: a thousand rooms, each with its seed lines and load record,
// come in one turn and plan the list once, with no row worked out on its own; a change of one room
// in the next turn still repaints that row alone.
TEST_F(RoomListViewTest, AThousandArrivingRoomsPlanTheListOnceAndTheNextChangeRepaintsOneRow) {
  openReady();
  model::testing::seed(*model).directory().rooms.set({});
  auto view = makeList();
  main.drain();
  const RoomListItems& items = view->items();
  const std::size_t plans = items.plansTaken();
  const std::size_t rowsWorkedOut = items.rowsChanged();

  constexpr std::size_t kRooms = 1000;
  model::Payload hello;
  hello.kind = model::MessageKind::message;
  hello.text = "hello";
  const std::string at = model::formatWholeSecondsISO(modelNow() - std::chrono::minutes(1));
  const std::vector<model::RoomSummary> rooms = groupRooms(kRooms, 1, [](std::size_t) { return 1U; });
  for (const model::RoomSummary& room : rooms) {
    const bridge::ChatMessage line{room.roomId, 1, 1, "dev-bo", "bo", room.roomId + "-1", at, hello.json()};
    model::testing::seed(*model).histories().merge(room.roomId, std::span<const bridge::ChatMessage>(&line, 1),
                                                   modelNow());
  }
  model::testing::seed(*model).histories().loads.edit([&rooms](auto& loads) {
    for (const model::RoomSummary& room : rooms) loads[room.roomId].status = model::RoomLoad::Status::cached;
  });
  model::testing::seed(*model).directory().rooms.set(rooms);
  main.drain();
  EXPECT_EQ(items.plansTaken(), plans + 1);
  EXPECT_EQ(items.rowsChanged(), rowsWorkedOut);
  ASSERT_GE(items.rowOf(Kind::row, "room-999"), 0);

  std::vector<std::pair<int, int>> repainted;
  QObject::connect(&items, &QAbstractItemModel::dataChanged,
                   [&repainted](const QModelIndex& top, const QModelIndex& bottom) {
                     repainted.emplace_back(top.row(), bottom.row());
                   });
  model::testing::seed(*model).directory().editRoom("room-500", [](model::RoomSummary& room) { room.epoch += 1; });
  main.drain();
  const int row = items.rowOf(Kind::row, "room-500");
  EXPECT_EQ(items.plansTaken(), plans + 1);
  EXPECT_EQ(items.rowsChanged(), rowsWorkedOut + 1);
  EXPECT_EQ(repainted, (std::vector<std::pair<int, int>>{{row, row}}));
}

TEST_F(RoomListViewTest, AThousandRoomsMakeNoWidgetPerRow) {
  openReady();
  const auto widgetsFor = [this](std::size_t rooms) {
    seedRooms(rooms);
    auto view = makeList();
    const int rows = static_cast<int>(std::count_if(view->items().plan().begin(), view->items().plan().end(),
                                                    [](const PlanItem& item) { return item.kind == Kind::row; }));
    EXPECT_EQ(rows, static_cast<int>(rooms));
    // Scrolled to the end and painted: the avatars remember only a bounded number of rooms.
    view->list()->scrollToBottom();
    QApplication::processEvents();
    view->grab();
    EXPECT_LE(view->avatars().rememberedRooms(), kRoomListAvatarMemory);
    return view->findChildren<QWidget*>().size();
  };
  const auto few = widgetsFor(10);
  const auto many = widgetsFor(1000);
  EXPECT_EQ(many, few);
  EXPECT_LT(many, 30);
}

}  // namespace
}  // namespace corvane::app::desktop
