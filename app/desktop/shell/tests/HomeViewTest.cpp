// The home window over the model with a stand-in room list: its columns, the open room, the sheets,
// the new-folder question, open-room requests, the settings command and the assistant.
#include <gtest/gtest.h>

#include <stdexcept>

#include <QDialog>
#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/desktop/components/AppModelComponents.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/components/Avatars.h"
#include "app/desktop/components/FilterChips.h"
#include "app/desktop/components/ListPersonAvatars.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/conversation/AppModelConversation.h"
#include "app/desktop/conversation/RoomHead.h"
#include "app/desktop/conversation/RoomView.h"
#include "app/desktop/conversation/ThreadView.h"
#include "app/desktop/settings/FolderSettingsRules.h"
#include "app/desktop/shell/AppDelegate.h"
#include "app/desktop/shell/EmptyDetail.h"
#include "app/desktop/shell/ErrorToast.h"
#include "app/desktop/shell/HomeCommands.h"
#include "app/desktop/shell/HomeListColumn.h"
#include "app/desktop/shell/HomeRail.h"
#include "app/desktop/shell/HomeView.h"
#include "app/desktop/shell/SearchField.h"
#include "app/desktop/shell/SearchResultItems.h"
#include "app/desktop/shell/SearchResults.h"
#include "app/desktop/shell/tests/ShellModelOf.h"
#include "app/desktop/shell/tests/ShellWidgetFixture.h"
#include "app/look/CurrentAppearance.h"
#include "app/look/Palette.h"
#include "app/look/Presence.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/RoomWorkFixture.h"
#include "app/model/values/TextLimits.h"

namespace corvane::app::desktop {
namespace {

// The room list as the window drives it: what it was handed, and, for pictures, the rooms' ids.
class FakeHomeRoomList final : public HomeRoomList {
 public:
  // Strong focus lets the window hand the keyboard to this list, which a test reads back through
  // focusWidget(). The rows are plain labels and send no signals.
  FakeHomeRoomList(const std::vector<std::string>& shown, const look::CurrentAppearance& appearance, QWidget* parent)
      : HomeRoomList(parent) {
    setFocusPolicy(Qt::StrongFocus);
    auto* rows = new QVBoxLayout(this);
    for (const std::string& row : shown) {
      rows->addWidget(textLabel(appearance, QString::fromStdString(row), pixelFont(14, QFont::DemiBold),
                                look::Palette::text, this));
    }
    // The stretch takes the spare height, so the rows stay together at the top.
    rows->addStretch(1);
  }
  // The setters only record. A test plays the user's part by emitting the base class's signals,
  // such as openRequested, itself.
  void setSelection(const std::optional<std::string>& roomId) override { selection = roomId; }
  void setQuery(const QString& text) override { query = text; }
  void setFilter(model::RoomFilter chosen) override { filter = chosen; }

  // Empty at the start and again once the window clears the selection, so a test of clearing has
  // to put a room here first.
  std::optional<std::string> selection;
  QString query;
  model::RoomFilter filter = model::RoomFilter::all;
};

class HomeViewTest : public model::testing::RoomWorkFixture {
 protected:
  void SetUp() override {
    openWorkReady();
    // Saves of the preferences succeed unless a test puts another answer under the same key, as
    // the refusal test does with a 500.
    service->answers["PUT /me/prefs"] = {200, "{}"};
    // The rooms these tests seed stand for a list that was read.
    model::testing::seed(*model).notices().roomListFailure.set(std::nullopt);
    model::testing::seed(*model).notices().roomsUnread.set(false);
  }

  look::CurrentAppearance currentAppearance;
  desktop::testing::ShellModelOf shell{model};

  // A plain sheet named after its kind.
  static QDialog* titledSheet(const HomeSheetRequest& request, QWidget* parent) {
    // The window is the parent, so an open sheet is among its QDialog children; tests count those
    // to see that no second sheet came.
    auto* sheet = new QDialog(parent);
    const QString title = request.kind == HomeSheetKind::newConversation ? QStringLiteral("New conversation")
                          : request.kind == HomeSheetKind::customize     ? QStringLiteral("Customize")
                                                                         : QStringLiteral("Settings");
    sheet->setWindowTitle(title);
    sheet->setAccessibleName(title);
    return sheet;
  }

  // The conversations are stand-ins named "Conversation <room>" unless `detail` makes them; the
  // sheets plain ones unless `sheets` makes them.
  std::unique_ptr<HomeView> makeHome(HomeSheetFactory sheets = titledSheet, HomeDetailFactory detail = {}) {
    auto components = std::make_shared<AppModelComponents>(*model, std::make_shared<AppModelFacts>(*model));
    HomeSetup setup{shell(),
                    *timers,
                    main,
                    ComponentContext{components, &main, &currentAppearance},
                    &commands,
                    [this](QWidget* parent) {
                      // The parent owns the list and this pointer only borrows it: it holds the
                      // latest window's list and must not be used once that window is reset.
                      list = new FakeHomeRoomList(listRows, currentAppearance, parent);
                      return list;
                    },
                    [this, detail](const std::string& room, QWidget* parent) {
                      // Noted before the choice below, so conversations made by a test's own
                      // factory count too. A room standing here twice would mean its view was
                      // built twice.
                      detailsMade.push_back(room);
                      if (detail) return detail(room, parent);
                      auto* conversation = new QWidget(parent);
                      conversation->setAccessibleName(QString::fromStdString("Conversation " + room));
                      return conversation;
                    },
                    std::move(sheets)};
    // The window's constructor checks the setup, so an empty sheet factory throws out of this
    // call.
    return std::make_unique<HomeView>(std::move(setup));
  }

  // The sequence numbers keep their defaults, which count as nothing unread; a test raises lastSeq
  // to make a room unread.
  static model::RoomSummary homeRoom(const std::string& id, const std::string& type = "group") {
    model::RoomSummary room;
    room.roomId = id;
    room.type = model::RoomType::fromText(type);
    room.state = "active";
    return room;
  }
  // Replaces the whole list, so a room left out is a room deleted. An open window swaps its
  // conversation for this only once the main queue is drained.
  void setRooms(const std::vector<std::string>& ids) {
    std::vector<model::RoomSummary> rooms;
    for (const std::string& id : ids) rooms.push_back(homeRoom(id));
    model::testing::seed(*model).directory().rooms.set(rooms);
  }
  // Runs what the window left for the event loop: views and toasts that went are deleted.
  static void settleWidgets() {
    // processEvents() does not carry out deleteLater(), so the deletions are sent first; without
    // this line the QPointer checks would still find the old widgets.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  // Counts attempts, not successes: a refused save is in the list as well. The prefix is enough
  // because only the start of the recorded text matters.
  std::size_t prefsSaves() const {
    return static_cast<std::size_t>(
        std::count_if(service->requests.begin(), service->requests.end(),
                      [](const std::string& sent) { return sent.starts_with("PUT /me/prefs"); }));
  }
  // Types `name` into the open folder question and presses `button`.
  static void answerFolderDialog(QInputDialog& dialog, const QString& name, const QString& button) {
    // A failed ASSERT leaves this helper only, and the calling test runs on.
    auto* field = testing::namedWidget<QLineEdit>(dialog, "Name");
    ASSERT_NE(field, nullptr);
    field->setText(name);
    auto* press = testing::namedWidget<QPushButton>(dialog, button);
    ASSERT_NE(press, nullptr);
    // click() acts at once, without the event loop, but the save it starts needs the main queue
    // drained by the caller.
    press->click();
  }
  // Gives nullopt both for a room without preferences and for one whose preferences name no
  // folder; the tests treat the two alike as not filed.
  std::optional<std::string> folderOf(const std::string& room) const {
    const auto found = model->prefs().rooms.find(room);
    return found == model->prefs().rooms.end() ? std::nullopt : found->second.folder;
  }
  // Tests know a folder by the name they typed, while rooms refer to it by id. This turns one into
  // the other; of two folders with one name the first is found.
  std::optional<std::string> folderNamed(const std::string& name) const {
    for (const model::UserPrefs::Folder& folder : model->prefs().folders) {
      if (folder.name == name) return folder.id;
    }
    return std::nullopt;
  }

  HomeCommands commands;
  FakeHomeRoomList* list = nullptr;
  std::vector<std::string> listRows;
  // The rooms in the order their views were made, which shows rebuilding as well as opening.
  std::vector<std::string> detailsMade;
};

TEST_F(HomeViewTest, TheRailAndTheListKeepTheirWidthsAndTheDetailTakesTheRest) {
  auto home = makeHome();
  // The narrow and the wide window expect the same rail and list, so the 780 extra points must all
  // land in the detail.
  for (const int width : {820, 1600}) {
    SCOPED_TRACE(width);
    home->resize(width, 700);
    home->show();
    QApplication::processEvents();
    EXPECT_EQ(home->rail()->width(), HomeView::kRailWidth);
    const int listWidth = home->listColumn()->width();
    EXPECT_GE(listWidth, HomeListColumn::kMinimumWidth);
    EXPECT_LE(listWidth, HomeListColumn::kMaximumWidth);
    EXPECT_EQ(listWidth, HomeListColumn::kPreferredWidth);
    EXPECT_EQ(home->rail()->x(), 12);
    // Margin, rail and gap: 12 + 88 + 12 puts the list column at 112.
    EXPECT_EQ(home->listColumn()->x(), 12 + 88 + 12);
    // QRect::right() is the last column inside the rectangle, one less than x plus width, hence
    // the added 1 before the gap of 12.
    EXPECT_EQ(home->detailColumn()->x(), home->listColumn()->geometry().right() + 1 + 12);
    // The detail ends 12 short of the window's edge, at 808 for a width of 820 and at 1588 for
    // 1600.
    EXPECT_EQ(home->detailColumn()->geometry().right() + 1, width - 12);
  }
}

TEST_F(HomeViewTest, AConversationDrawnToTheEdgesKeepsTheColumnsRoundedCorners) {
  setRooms({"r1"});
  auto home = makeHome();
  home->resize(1000, 640);
  home->show();
  home->setSelection("r1");
  QApplication::processEvents();
  // The conversation fills its whole rectangle with one opaque colour, as its panes do.
  QWidget* conversation = home->detail();
  ASSERT_NE(conversation, nullptr);
  QPalette opaque = conversation->palette();
  opaque.setColor(QPalette::Window, QColor(Qt::red));
  conversation->setPalette(opaque);
  // A plain QWidget paints no background of its own; with this it fills its rectangle with the
  // palette's window colour, right into the corners.
  conversation->setAutoFillBackground(true);
  QApplication::processEvents();

  const QImage image = home->grab().toImage();
  const QRect column = home->detailColumn()->geometry();
  const QColor canvas = currentAppearance.resolve(look::Palette::canvas);
  // QRect's corner points lie inside the rectangle, so each is a pixel of the column itself and
  // not of the gap beside it.
  for (const QPoint corner : {column.topLeft(), column.topRight(), column.bottomLeft(), column.bottomRight()}) {
    SCOPED_TRACE(std::to_string(corner.x()) + "," + std::to_string(corner.y()));
    const QColor seen = image.pixelColor(corner);
    EXPECT_NE(seen, QColor(Qt::red));
    // The backdrop shows there: the canvas, darkened a little at most by the column's shadow.
    EXPECT_LE(std::abs(seen.hue() - canvas.hue()) % 360, 20);
    // The range of lightness is 0 to 255, so 40 leaves room for a soft shadow but not for a quite
    // different colour.
    EXPECT_LE(std::abs(seen.lightness() - canvas.lightness()), 40);
  }
  // Inside the rounding and along the edges between the corners the conversation shows.
  EXPECT_EQ(image.pixelColor(column.topLeft() + QPoint(24, 24)), QColor(Qt::red));
  // The middle of an edge is far from any rounding, so red here shows that only the corners are
  // covered and not a whole border.
  EXPECT_EQ(image.pixelColor(QPoint(column.center().x(), column.top())), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(QPoint(column.left(), column.center().y())), QColor(Qt::red));
  // Clicks at a corner still reach the conversation under the cover.
  EXPECT_EQ(home->childAt(column.topLeft() + QPoint(2, 2)), conversation);
}

TEST_F(HomeViewTest, ARoomAskedForFromOutsideIsShownAtFirstShowAndWhileShown) {
  setRooms({"r1", "r2"});
  // No window exists yet, so the commands hold the room. Making the window is not enough to take
  // it; the first show attaches the window and hands the room over.
  commands.showRoom("r1");
  auto home = makeHome();
  EXPECT_EQ(home->selection(), std::nullopt) << "the room waits for the window to show";
  home->show();
  EXPECT_EQ(home->selection(), "r1");
  EXPECT_EQ(commands.waitingRoom(), std::nullopt);
  EXPECT_EQ(list->selection, "r1");
  EXPECT_EQ(detailsMade, std::vector<std::string>{"r1"});
  // Chats is lit only while no room is selected.
  EXPECT_FALSE(home->rail()->item(RailAction::chats)->display().on);

  // The window is attached now, so the request reaches it within the call and nothing has to be
  // drained.
  commands.showRoom("r2");
  EXPECT_EQ(home->selection(), "r2");
  EXPECT_EQ(commands.waitingRoom(), std::nullopt);
  EXPECT_EQ(detailsMade, (std::vector<std::string>{"r1", "r2"})) << "a new conversation view per room";
  ASSERT_NE(home->detail(), nullptr);
  EXPECT_EQ(home->detail()->accessibleName(), "Conversation r2");

  // A request for a room the list does not hold yet: selected, and shown once the room comes.
  commands.showRoom("r3");
  EXPECT_EQ(home->selection(), "r3");
  EXPECT_NE(home->emptyDetail(), nullptr);
  setRooms({"r1", "r2", "r3"});
  // The selection was already r3; draining lets the window see the new room list and put the
  // conversation in the placeholder's place.
  main.drain();
  ASSERT_NE(home->detail(), nullptr);
  EXPECT_EQ(home->detail()->accessibleName(), "Conversation r3");

  // The window gone, a room asked for waits for the next one.
  home.reset();
  EXPECT_FALSE(commands.attached());
  commands.showRoom("r1");
  EXPECT_EQ(commands.waitingRoom(), "r1");
}

// The ways a room opens from elsewhere, each through the window's navigator: a clicked
// notification (through the program's commands), a search hit (the room list's open request,
// where the list passes its search results' hits on) and a conversation created in the sheet.
TEST_F(HomeViewTest, ANotificationASearchHitAndACreatedConversationEachShowTheirRoom) {
  setRooms({"r1", "r2", "r3"});
  // Declared before the window because the sheet factory writes to it by reference.
  std::vector<HomeSheetRequest> requests;
  auto home = makeHome([&requests](const HomeSheetRequest& request, QWidget* parent) {
    requests.push_back(request);
    return titledSheet(request, parent);
  });
  home->show();
  AppDelegate::Setup setup;
  // The delegate knows the commands alone, so a clicked notification gets to the window only
  // through their relay.
  setup.navigator = &commands;
  AppDelegate delegate(std::move(setup));

  struct Way {
    const char* name;
    std::function<void(const std::string& room)> open;
  };
  const std::vector<Way> ways{
      {"notification",
       [&](const std::string& room) {
         delegate.notificationClicked({{"chat", QVariantMap{{"room", QString::fromStdString(room)}}}});
       }},
      {"search hit", [&](const std::string& room) { emit list->openRequested(QString::fromStdString(room)); }},
      {"created conversation",
       [&](const std::string& room) {
         // The sheet's factory runs inside this call and adds the request, whose callback then
         // plays the sheet reporting its new room.
         home->newConversation();
         ASSERT_FALSE(requests.empty());
         requests.back().created(room);
       }},
  };
  // No room follows itself, so a way that did nothing would leave the room of the step before
  // selected and fail. The order also makes the list of views below tell the steps apart.
  const std::vector<std::string> rooms{"r2", "r3", "r1"};
  for (std::size_t index = 0; index < ways.size(); ++index) {
    SCOPED_TRACE(ways[index].name);
    ways[index].open(rooms[index]);
    EXPECT_EQ(home->selection(), rooms[index]);
    EXPECT_EQ(list->selection, rooms[index]);
    ASSERT_NE(home->detail(), nullptr);
    EXPECT_EQ(home->detail()->accessibleName(), QString::fromStdString("Conversation " + rooms[index]));
  }
  // Three ways made three views: none of them built its conversation twice.
  EXPECT_EQ(detailsMade, rooms);
  EXPECT_EQ(home->sheet(HomeSheetKind::newConversation), nullptr) << "the sheet closed on its conversation";
}

// The navigator over real conversations: a thread or the details open over the room's conversation,
// showing the room first; the conversation's own details button reaches it through the program's
// commands; a customisation and each settings page are the window's sheets; a sheet with no screen
// yet opens nothing.
TEST_F(HomeViewTest, TheNavigatorOpensThreadsAndSheetsOverTheRoomsConversation) {
  setRooms({"r1", "r2"});
  auto facts = std::make_shared<AppModelFacts>(*model);
  ConversationContext context{
      .model = std::make_shared<AppModelConversation>(*model, facts),
      .components = ComponentContext{std::make_shared<AppModelComponents>(*model, facts), main, currentAppearance}};
  // The head's button takes the long way round: from the conversation to the commands, to the
  // attached window's navigator and back to the conversation on show.
  context.navigator = &commands;
  // A plain sheet stands in for the details.
  context.roomInfo = [](const std::string&, QWidget* parent) -> QDialog* { return new QDialog(parent); };
  std::vector<HomeSheetRequest> requests;
  auto home = makeHome(
      [&requests](const HomeSheetRequest& request, QWidget* parent) {
        requests.push_back(request);
        return titledSheet(request, parent);
      },
      [context](const std::string& room, QWidget* parent) -> QWidget* { return new RoomView(context, room, parent); });
  home->show();
  // A reference into the window, good only until the reset at the end.
  WindowNavigator& navigator = home->navigator();
  const auto shownRoom = [&home]() { return qobject_cast<RoomView*>(home->detail()); };

  navigator.showRoomSheet(RoomSheetKind::details, "r1");
  main.drain();  // the conversation's start (members, read mark) ends while the model is there
  EXPECT_EQ(home->selection(), "r1");
  ASSERT_NE(shownRoom(), nullptr);
  // The conversation lets go of its sheet and the sheet is deleted later, so a QPointer is needed
  // to see it vanish after settleWidgets().
  QPointer<QDialog> info = shownRoom()->infoSheet();
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->isVisible());
  info->reject();
  settleWidgets();
  ASSERT_TRUE(info.isNull());
  shownRoom()->head()->detailsButton()->click();
  EXPECT_NE(shownRoom()->infoSheet(), nullptr) << "the head's button, through the commands";
  shownRoom()->infoSheet()->reject();

  // Another room than the open one: the window has to change conversations first, and the thread
  // then opens over the new view.
  navigator.showThread("r2", "m5");
  main.drain();
  EXPECT_EQ(home->selection(), "r2");
  ASSERT_NE(shownRoom(), nullptr);
  EXPECT_EQ(shownRoom()->roomId(), "r2");
  ASSERT_NE(shownRoom()->threadSheet(), nullptr);
  EXPECT_EQ(shownRoom()->threadSheet()->root(), "m5");
  shownRoom()->threadSheet()->reject();
  settleWidgets();

  navigator.showRoomSheet(RoomSheetKind::customize, "r1");
  EXPECT_NE(home->sheet(HomeSheetKind::customize), nullptr);
  // The customisation is a sheet of the window, not of a conversation, so it needs no change of
  // room. Details and threads do, because the room's own view shows them.
  EXPECT_EQ(home->selection(), "r2") << "customising a room leaves the open one";
  // The second round asks for another page while the sheet of the first is still open, so it makes
  // no new request.
  for (const SettingsPage page : {SettingsPage::home, SettingsPage::devices}) {
    navigator.showSettings(page);
    EXPECT_NE(home->sheet(HomeSheetKind::settings), nullptr);
  }
  // The sheet is made for the page asked first; while open it stays the one sheet.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().kind, HomeSheetKind::settings);
  EXPECT_EQ(requests.back().settingsPage, SettingsPage::home);
  home->sheet(HomeSheetKind::settings)->reject();
  settleWidgets();
  // With the old sheet closed, the next question makes a new one, and this time the asked page is
  // the one in the request.
  navigator.showSettings(SettingsPage::securityActivity);
  EXPECT_EQ(requests.back().settingsPage, SettingsPage::securityActivity);
  // Counted with the settings sheet still open, so the number is compared with itself and not with
  // zero.
  const auto dialogs = home->findChildren<QDialog*>().size();
  navigator.showRoomSheet(RoomSheetKind::addPeople, "r2");
  EXPECT_EQ(home->findChildren<QDialog*>().size(), dialogs);
  // The window goes first and the queue is drained after it, so what the conversations left there
  // ends while the model still exists.
  home.reset();
  main.drain();
}

TEST_F(HomeViewTest, NewConversationIsInertWhileTheDeviceIsNotLinked) {
  // Seeded before the window is made, so the button has to start disabled; the later change to
  // ready tests the update of a living window.
  model::testing::seed(*model).account().keys.set(bridge::KeysNeed::link);
  auto home = makeHome();
  home->show();
  home->activateWindow();
  // Qt gives shortcuts to the active window only. Without this wait Ctrl+N could do nothing for
  // the wrong reason, and the check for no sheet would pass regardless.
  ASSERT_TRUE(QTest::qWaitForWindowActive(home.get()));
  auto* button = testing::namedWidget<NewConversationButton>(*home->listColumn(), "New conversation");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->toolTip(), "New conversation (Ctrl+N)");
  EXPECT_FALSE(button->isEnabled());
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::keyClick(home.get(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(home->sheet(HomeSheetKind::newConversation), nullptr);
  // The rail has its own way to a new conversation, which has to follow the same state as the
  // button.
  EXPECT_FALSE(home->rail()->item(RailAction::newConversation)->isEnabled());

  model::testing::seed(*model).account().keys.set(bridge::KeysNeed::ready);
  // The button follows the keys within the seeding call, with no drain between.
  EXPECT_TRUE(button->isEnabled());
  QTest::keyClick(home.get(), Qt::Key_N, Qt::ControlModifier);
  QDialog* sheet = home->sheet(HomeSheetKind::newConversation);
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_GE(sheet->minimumWidth(), 460);
  EXPECT_GE(sheet->minimumHeight(), 520);
  sheet->reject();
  // A rejected sheet stops counting as open at once, even before it is deleted, so the button can
  // make the next one straight away.
  EXPECT_EQ(home->sheet(HomeSheetKind::newConversation), nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_NE(home->sheet(HomeSheetKind::newConversation), nullptr);
}

TEST_F(HomeViewTest, AWindowWithoutItsSheetFactoryIsRefused) {
  EXPECT_THROW(makeHome(HomeSheetFactory{}), std::invalid_argument);
}

TEST_F(HomeViewTest, AConversationCreatedInTheSheetClosesItAndOpens) {
  setRooms({"r1"});
  std::vector<HomeSheetRequest> requests;
  auto home = makeHome([&requests](const HomeSheetRequest& request, QWidget* parent) {
    requests.push_back(request);
    return titledSheet(request, parent);
  });
  home->show();
  home->newConversation();
  // The second call finds the sheet open and keeps it, so the factory is not asked again.
  home->newConversation();
  ASSERT_EQ(requests.size(), 1u) << "one sheet while it shows";
  ASSERT_TRUE(requests[0].created);
  // Taken before the callback, since the window forgets the sheet as soon as the room is created;
  // the pointer then shows that it is deleted too.
  QPointer<QDialog> sheet = home->sheet(HomeSheetKind::newConversation);
  requests[0].created("r1");
  EXPECT_EQ(home->sheet(HomeSheetKind::newConversation), nullptr);
  settleWidgets();
  EXPECT_TRUE(sheet.isNull());
  EXPECT_EQ(home->selection(), "r1");
  // Closing the sheet and selecting the room builds the conversation once.
  EXPECT_EQ(detailsMade, std::vector<std::string>{"r1"});

  list->customizeRequested("r1");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].kind, HomeSheetKind::customize);
  EXPECT_EQ(requests[1].roomId, "r1");
  QDialog* customize = home->sheet(HomeSheetKind::customize);
  EXPECT_NE(customize, nullptr);
}

// The new folder's question holds what a folder's name keeps: a paste past it keeps the start that
// fits, the question says so in place of its label until the next change, and the folder is made
// with the name as cut.
TEST_F(HomeViewTest, ANewFolderNamePastedPastTheLimitIsCutAndSaid) {
  setRooms({"r1"});
  auto home = makeHome();
  home->show();
  list->newFolderRequested("r1");
  // The question is deleted after its answer, so it is held through a QPointer.
  QPointer<QInputDialog> dialog = home->folderDialog();
  ASSERT_NE(dialog, nullptr);
  auto* field = testing::namedWidget<QLineEdit>(*dialog, "Name");
  ASSERT_NE(field, nullptr);
  field->setFocus();
  // The paste is 1000 characters too long, so what stays is decided by the limit and not by a
  // rounding at its edge.
  QApplication::clipboard()->setText(QString(model::kFolderNameLimit + 1000, u'f'));
  QTest::keySequence(field, QKeySequence::Paste);
  // The clipboard belongs to the whole application, so the long text is taken off before other
  // tests run.
  QApplication::clipboard()->clear();
  EXPECT_EQ(field->text(), QString(model::kFolderNameLimit, u'f'));
  EXPECT_EQ(dialog->labelText(), QString::fromUtf8(kFolderNameCut));
  // Any edit takes the notice away. This one also leaves the name one character under the limit,
  // which is the length looked for below.
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(dialog->labelText(), "Name");
  testing::namedWidget<QPushButton>(*dialog, "Create")->click();
  main.drain();
  // Checked on its own first: if the folder were missing, the next line would compare two empty
  // values and pass.
  EXPECT_TRUE(folderNamed(std::string(model::kFolderNameLimit - 1, 'f')).has_value());
  EXPECT_EQ(folderOf("r1"), folderNamed(std::string(model::kFolderNameLimit - 1, 'f')));
}

TEST_F(HomeViewTest, CreateWithOnlySpacesMakesNothingAndCancelEmptiesTheField) {
  setRooms({"r1"});
  auto home = makeHome();
  home->show();
  list->newFolderRequested("r1");
  QPointer<QInputDialog> first = home->folderDialog();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->windowTitle(), "New folder");
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->labelText(), "Name");
  // Spaces alone trim to an empty name. The question still closes, as the next request brings a
  // new one.
  answerFolderDialog(*first, "   ", "Create");
  main.drain();
  EXPECT_TRUE(model->prefs().folders.empty());
  EXPECT_EQ(folderOf("r1"), std::nullopt);
  // No request at all was sent, which the empty folder list alone would not show.
  EXPECT_EQ(prefsSaves(), 0u);

  list->newFolderRequested("r1");
  QPointer<QInputDialog> second = home->folderDialog();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->textValue().isEmpty()) << "a new question starts empty";
  answerFolderDialog(*second, "Work", "Cancel");
  // Cancel empties the field itself; this is read before settleWidgets(), while the dialog still
  // exists.
  EXPECT_TRUE(second->textValue().isEmpty());
  EXPECT_FALSE(second->isVisible());
  main.drain();
  EXPECT_TRUE(model->prefs().folders.empty());
  EXPECT_EQ(prefsSaves(), 0u);
  settleWidgets();
  EXPECT_TRUE(first.isNull() && second.isNull());
}

// The folder's save is refused: the banner says so in words, and the room is filed nowhere.
TEST_F(HomeViewTest, ARefusedNewFolderIsSaidAndFilesNothing) {
  setRooms({"r1"});
  auto home = makeHome();
  home->show();
  // Put in after SetUp's answer of 200 and under the same key, so it takes that answer's place.
  service->answers["PUT /me/prefs"] = {500, R"({"message":"down"})"};
  list->newFolderRequested("r1");
  answerFolderDialog(*home->folderDialog(), "Work", "Create");
  main.drain();
  // The service's word comes after the window's own sentence and starts with a capital: "down"
  // becomes "Down".
  EXPECT_EQ(model->error(), "Your settings could not be saved. Down");
  EXPECT_FALSE(folderNamed("Work").has_value());
  EXPECT_EQ(folderOf("r1"), std::nullopt);
  EXPECT_EQ(prefsSaves(), 1u) << "nothing is filed after the refusal";
}

TEST_F(HomeViewTest, TwoFolderQuestionsEachFileTheirOwnRoom) {
  setRooms({"r1", "r2"});
  auto home = makeHome();
  home->show();
  service->gate.closed = true;  // the first save is still on its way when the second folder is made
  list->newFolderRequested("r1");
  // The spaces around the name are cut, so the folder is found as "Work" below.
  answerFolderDialog(*home->folderDialog(), "  Work ", "Create");
  main.drain();
  // The first question's room must stay with its own answer: r1's folder is not saved yet when r2
  // is asked about, so one shared "room to file" would mix them up.
  list->newFolderRequested("r2");
  answerFolderDialog(*home->folderDialog(), "Home", "Create");
  main.drain();
  service->gate.closed = false;
  while (!service->gate.waiting.empty()) {
    // Taken out of the queue before it is resolved, since the drain that follows may send further
    // saves. The loop ends when no held answer is left.
    auto done = service->gate.waiting.front();
    service->gate.waiting.pop_front();
    done.resolve();
    main.drain();
  }
  const std::optional<std::string> work = folderNamed("Work");
  const std::optional<std::string> homeFolder = folderNamed("Home");
  // Both must exist, or the comparisons below could hold between empty values.
  ASSERT_TRUE(work && homeFolder);
  EXPECT_EQ(folderOf("r1"), work);
  EXPECT_EQ(folderOf("r2"), homeFolder);
  EXPECT_EQ(model->error(), std::nullopt);
}

TEST_F(HomeViewTest, ADeletedSelectedRoomShowsTheEmptyDetailWithChatsOff) {
  setRooms({"r1", "r2"});
  auto home = makeHome();
  home->show();
  ASSERT_NE(home->emptyDetail(), nullptr);
  EXPECT_TRUE(home->rail()->item(RailAction::chats)->display().on);
  list->openRequested("r1");
  EXPECT_EQ(home->emptyDetail(), nullptr);
  EXPECT_FALSE(home->rail()->item(RailAction::chats)->display().on);

  setRooms({"r2"});
  main.drain();
  EmptyDetail* empty = home->emptyDetail();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->title(), "Pick up a conversation");
  // The selection outlives its room. That is why chats stays off although the placeholder shows,
  // and why the conversation can come back further down.
  EXPECT_EQ(home->selection(), "r1");
  EXPECT_FALSE(home->rail()->item(RailAction::chats)->display().on);
  setRooms({});
  main.drain();
  // The same pointer with another title: with r2 left there was something to pick up, with no
  // rooms there is only a first chat to start.
  EXPECT_EQ(home->emptyDetail(), empty) << "the same placeholder follows the rooms";
  EXPECT_EQ(empty->title(), "Start your first chat");

  setRooms({"r1", "r2"});
  main.drain();
  ASSERT_NE(home->detail(), nullptr);
  EXPECT_EQ(home->detail()->accessibleName(), "Conversation r1") << "the conversation comes back by itself";
  // Unlike the deletion above, this clears the selection itself, in the window and in the list, so
  // chats lights up.
  home->rail()->item(RailAction::chats)->click();
  EXPECT_EQ(home->selection(), std::nullopt);
  EXPECT_NE(home->emptyDetail(), nullptr);
  EXPECT_TRUE(home->rail()->item(RailAction::chats)->display().on);
  EXPECT_EQ(list->selection, std::nullopt);
}

// Leaving a room from a sheet over its conversation takes the conversation, the sheet and the
// widget that opened it away: the keys go to the room list, not to the next widget of the chain.
TEST_F(HomeViewTest, TheKeysOfAConversationThatGoesAwayGoToTheRoomList) {
  setRooms({"r1", "r2"});
  QPointer<QPushButton> inSheet;
  auto home = makeHome(titledSheet, [&inSheet](const std::string& room, QWidget* parent) -> QWidget* {
    auto* conversation = new QWidget(parent);
    conversation->setAccessibleName(QString::fromStdString("Conversation " + room));
    // The conversation is the sheet's parent, so deleting the conversation deletes the sheet and
    // the button with it.
    auto* sheet = new QDialog(conversation);
    inSheet = new QPushButton(QStringLiteral("Leave this conversation"), sheet);
    return conversation;
  });
  home->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(home.get()));
  list->openRequested("r1");
  ASSERT_NE(inSheet, nullptr);
  inSheet->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(inSheet->window()));
  inSheet->activateWindow();
  inSheet->setFocus();
  // The keyboard has to be in the sheet before the room goes; otherwise the list might hold the
  // focus already and the test would show nothing.
  ASSERT_TRUE(QTest::qWaitForWindowActive(inSheet->window()));

  setRooms({"r2"});
  main.drain();
  // The widgets go only here, and it is their deletion that could pass the focus on along the
  // chain.
  settleWidgets();
  EXPECT_EQ(inSheet, nullptr) << "the sheet went with its conversation";
  ASSERT_NE(home->emptyDetail(), nullptr);
  // focusWidget() names the window's own focus even while another window is active, so the answer
  // does not depend on activation.
  EXPECT_EQ(home->focusWidget(), list);
}

TEST_F(HomeViewTest, ASummaryChangeRecountsTheRailAndKeepsTheConversation) {
  setRooms({"r1", "r2"});
  auto home = makeHome();
  home->show();
  list->openRequested("r1");
  QWidget* conversation = home->detail();
  ASSERT_NE(conversation, nullptr);
  // Read anew each time, as the count is worked out again after every change.
  const auto unreadRail = [&home] { return home->rail()->item(RailAction::chats)->display().count; };
  EXPECT_EQ(unreadRail(), 0);

  // A message in another room, then in the open one: counted at the end of the turn, and the
  // conversation is the same view throughout.
  for (const std::string room : {"r2", "r1"}) {
    model::testing::seed(*model).directory().editRoom(room, [](model::RoomSummary& summary) { summary.lastSeq += 1; });
    main.drain();
    EXPECT_EQ(home->detail(), conversation) << room;
  }
  // The count is of rooms with something unread: one in r2 and one in r1 make 2.
  EXPECT_EQ(unreadRail(), 2);
  EXPECT_EQ(detailsMade, std::vector<std::string>{"r1"});
}

TEST_F(HomeViewTest, TheSettingsCommandAndTheRailOpenOneSettingsSheet) {
  auto home = makeHome();
  home->show();
  EXPECT_EQ(home->sheet(HomeSheetKind::settings), nullptr);
  commands.openSettings();
  QDialog* sheet = home->sheet(HomeSheetKind::settings);
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->accessibleName(), "Settings");
  home->rail()->item(RailAction::settings)->click();
  commands.openSettings();
  EXPECT_EQ(home->sheet(HomeSheetKind::settings), sheet);
  // The pointer check shows which sheet the window names; this one shows that no second dialog was
  // left beside it.
  EXPECT_EQ(home->findChildren<QDialog*>().size(), 1);
  sheet->reject();
  EXPECT_EQ(home->sheet(HomeSheetKind::settings), nullptr);

  home.reset();
  // The window detached when it went, so the command must not reach the deleted one.
  commands.openSettings();  // nobody listens any more
}

TEST_F(HomeViewTest, AskAISelectsTheAssistantsRoomOrNothing) {
  setRooms({"r1"});
  std::vector<model::RoomSummary> rooms = model->rooms();
  // The assistant's room is a direct conversation with the member "bot:ai"; r1 stays beside it, so
  // the right one has to be found.
  rooms.push_back(homeRoom("d-ai", "dm"));
  model::testing::seed(*model).directory().rooms.set(rooms);
  setMembers("d-ai", {"alice", "bot:ai"});
  auto home = makeHome();
  home->show();
  home->rail()->item(RailAction::askAI)->click();
  main.drain();
  EXPECT_EQ(home->selection(), "d-ai");

  // Without an assistant's room one is made; when that fails, nothing changes.
  list->openRequested("r1");
  // The assistant's room is gone from the list, so asking now has to create one, and the next line
  // makes that fail.
  model::testing::seed(*model).directory().rooms.set({homeRoom("r1")});
  core->createRefusal = "not allowed";
  home->rail()->item(RailAction::askAI)->click();
  main.drain();
  // The selection is unchanged because it moves only once there is a room to show.
  EXPECT_EQ(home->selection(), "r1");
  EXPECT_EQ(model->error(), "not allowed");

  model::testing::seed(*model).account().keys.set(bridge::KeysNeed::link);
  EXPECT_FALSE(home->rail()->item(RailAction::askAI)->isEnabled());
}

TEST_F(HomeViewTest, TheToastShowsWhileThereIsAnErrorAndTheWindowLeavesItWhenItGoes) {
  auto home = makeHome();
  home->show();
  EXPECT_EQ(home->listColumn()->toast(), nullptr);
  // The toast follows the model's error within the call, so it is there without a drain.
  model->showError("Your settings could not be saved.");
  ErrorToast* toast = home->listColumn()->toast();
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(toast->text(), "Your settings could not be saved.");
  auto* dismiss = testing::namedWidget<QToolButton>(*toast, "Dismiss");
  ASSERT_NE(dismiss, nullptr);
  dismiss->click();
  // Dismissing clears the model's error, and the toast goes because the error did.
  EXPECT_EQ(model->error(), std::nullopt);
  EXPECT_EQ(home->listColumn()->toast(), nullptr);
  settleWidgets();

  model->showError("B");
  ASSERT_NE(home->listColumn()->toast(), nullptr);
  // The fixture's clock is moved by hand; six seconds are enough for the toast to end by itself
  // and clear the error.
  timers->advance(std::chrono::seconds(6));
  main.drain();
  EXPECT_EQ(model->error(), std::nullopt);
  EXPECT_EQ(home->listColumn()->toast(), nullptr);

  model->showError("Log in again.");
  // Two seconds are too few, so the window is reset while the toast's time still runs. The ten
  // that follow would be more than enough had the wait outlived the window.
  timers->advance(std::chrono::seconds(2));
  main.drain();
  home.reset();
  timers->advance(std::chrono::seconds(10));
  main.drain();
  EXPECT_EQ(model->error(), "Log in again.") << "the next screen still shows why the session ended";
}

TEST_F(HomeViewTest, SearchFilterUnreadAndTheOwnAvatarReachTheirParts) {
  std::vector<model::RoomSummary> rooms{homeRoom("r1"), homeRoom("r2"), homeRoom("gone")};
  // One room for each case: r1 has 4 messages and none read, r2 is read up to its last, and the
  // third has unread ones but is deleted. Only r1 counts, once and not four times.
  rooms[0].lastSeq = 4;
  rooms[1].lastSeq = 2;
  rooms[1].readSeq = 2;
  rooms[2].lastSeq = 9;
  rooms[2].state = "deleted";
  model::testing::seed(*model).directory().rooms.set(rooms);
  auto home = makeHome();
  home->show();
  EXPECT_EQ(home->rail()->item(RailAction::chats)->display().count, 1);

  home->listColumn()->searchField()->setText("plans");
  // The text passes from the field to the list with no delay to wait for.
  EXPECT_EQ(list->query, "plans");
  auto* unread = testing::namedWidget<QAbstractButton>(*home->listColumn()->filterChips(), "Unread");
  ASSERT_NE(unread, nullptr);
  unread->click();
  EXPECT_EQ(list->filter, model::RoomFilter::unread);

  ASSERT_NE(home->railAvatar(), nullptr);
  EXPECT_EQ(home->railAvatar()->user(), "alice");
  EXPECT_EQ(home->railAvatar()->parentWidget(), home->rail()->avatarSlot());
  model::testing::seed(*model).presenceBoard().connected.set(true);
  // Looked up again after each change of presence, since the window may have put a new avatar in
  // the slot.
  ASSERT_NE(home->railAvatar(), nullptr);
  EXPECT_EQ(home->railAvatar()->user(), "alice");

  // The dot shows the status the user chose, though the service lists no presence for the user.
  const auto dotColour = [&home] {
    // The dot sits at the lower right, so the colour is read at 85 percent of both sides; an image
    // 40 pixels wide is read at 34. Shares of the size hold at any pixel ratio.
    const QImage drawn = home->railAvatar()->grab().toImage();
    return drawn.pixelColor(qRound(drawn.width() * 0.85), qRound(drawn.height() * 0.85));
  };
  const look::Appearance appearance = currentAppearance.appearance();
  // Connected and with no status chosen, the user shows as present.
  EXPECT_EQ(dotColour(), look::kPresenceGreen.resolve(appearance));
  // Two statuses share red, and "auto" comes after orange, so its green has to be drawn anew and
  // cannot be left from the start.
  for (const auto& [status, colour] : {std::pair{"busy", look::kPresenceRed}, std::pair{"dnd", look::kPresenceRed},
                                       std::pair{"away", look::kPresenceOrange}, std::pair{"auto", look::kPresenceGreen}}) {
    model::testing::seed(*model).presenceBoard().myStatus.set(status);
    ASSERT_NE(home->railAvatar(), nullptr);
    EXPECT_EQ(dotColour(), colour.resolve(appearance)) << status;
  }
}

TEST_F(HomeViewTest, SearchResultsShowTheSendersAvatarsWhereTheyAreGivenThem) {
  setRooms({"r1"});
  setLog("r1", {chatMessage("r1", 1, "bo", "lunch at noon"), chatMessage("r1", 2, "alice", "lunch it is")});
  // Given only an appearance, the results have nothing to make avatars from, so they show the hits
  // without them.
  SearchResults plain(shell(), currentAppearance);
  plain.setQuery("lunch");
  ASSERT_EQ(plain.rows().size(), 2u);
  EXPECT_EQ(plain.avatars(), nullptr);

  SearchResults results(
      shell(), ComponentContext{std::make_shared<AppModelComponents>(*model, std::make_shared<AppModelFacts>(*model)),
                                &main, &currentAppearance});
  results.setQuery("lunch");
  // The rows need a real size and a shown window before visualRect() and the grabbed picture mean
  // anything.
  results.resize(340, 300);
  results.show();
  QApplication::processEvents();
  ASSERT_NE(results.avatars(), nullptr);
  // The two hits have different senders, so two people are remembered.
  EXPECT_EQ(results.avatars()->rememberedPeople(), 2u);
  for (const std::string user : {"alice", "bo"}) EXPECT_TRUE(results.avatars()->face(user)) << user;
  // Each avatar is 34 points, in the top left corner of its hit inside the 10-point padding.
  const QImage painted = results.list()->grab().toImage();
  const QRect first = results.list()->visualRect(results.items().index(0));
  // Half of 34 is 17, so the avatar's middle is 27 points from the hit's left and top edges.
  const QPoint centre = first.topLeft() + QPoint(10 + 17, 10 + 17);
  // Same height but 5 points in, halfway through the padding. An avatar makes the two colours
  // differ, while a bare row would give the same one twice.
  const QPoint padding = first.topLeft() + QPoint(5, 10 + 17);
  // Positions are in points and the picture in pixels: at a ratio of 2 the point 27,27 inside a
  // hit at the origin is pixel 54,54.
  const qreal ratio = painted.devicePixelRatio();
  EXPECT_NE(painted.pixelColor((QPointF(centre) * ratio).toPoint()), painted.pixelColor((QPointF(padding) * ratio).toPoint()))
      << "no avatar at the hit's corner";
}

// The same fixture with an appearance as parameter, so each picture is taken once in light and
// once in dark.
class HomeViewScreenshots : public HomeViewTest, public ::testing::WithParamInterface<look::Appearance> {};

TEST_P(HomeViewScreenshots, HomeWithAToastAndTheEmptyDetail) {
  // In force before the window is made and until the test ends, so every part is drawn in the one
  // appearance.
  testing::AppearanceScope appearance(GetParam());
  setRooms({"r1", "r2"});
  model::testing::seed(*model).presenceBoard().connected.set(true);
  model->showError("Your settings could not be saved.");
  listRows = {"Design review", "Ann Lee", "Launch plans"};
  auto home = makeHome();
  testing::saveShellScreenshot(*home, QSize(1100, 720),
                               QStringLiteral("home-%1").arg(QString::fromUtf8(testing::appearanceLabel(GetParam()))));
  // The names are checked besides the picture, so the test can fail by itself when the toast or
  // the placeholder is missing.
  const QStringList names = testing::accessibleNames(*home);
  EXPECT_TRUE(names.contains("Chats")) << names.join(", ").toStdString();
  EXPECT_TRUE(names.contains("Pick up a conversation"));
  EXPECT_TRUE(names.contains("Your settings could not be saved."));
  EXPECT_TRUE(names.contains("New conversation"));
}

INSTANTIATE_TEST_SUITE_P(Appearances, HomeViewScreenshots,
                         ::testing::Values(look::Appearance::light, look::Appearance::dark));

TEST_F(HomeViewTest, CtrlFPutsTheKeyboardInTheSearchWithItsTextSelected) {
  model::testing::seed(*model).directory().rooms.set({homeRoom("r1")});
  auto home = makeHome();
  home->show();
  // hasFocus() is true only in the active window, so the checks on the search field depend on
  // this.
  QApplication::setActiveWindow(home.get());
  home->setSelection("r1");
  QWidget* conversation = home->detail();
  ASSERT_NE(conversation, nullptr);
  conversation->setFocusPolicy(Qt::StrongFocus);
  // The keyboard starts in the conversation, so the shortcut has to work from outside the list
  // column.
  conversation->setFocus();
  QLineEdit* search = home->listColumn()->searchField()->field();
  // Set from code, the text is not selected; the selection seen later can only come from the
  // shortcut.
  search->setText(QStringLiteral("earlier words"));
  ASSERT_FALSE(search->hasFocus());

  QTest::keySequence(conversation, QKeySequence(QKeySequence::Find));
  EXPECT_TRUE(search->hasFocus());
  EXPECT_EQ(search->selectedText(), QStringLiteral("earlier words")) << "typing replaces the earlier search";
  QTest::keyClicks(search, QStringLiteral("plans"));
  // The typed word took the selected text's place. Had the shortcut only moved the focus, the
  // query would still hold the earlier words.
  EXPECT_EQ(list->query, "plans");
}

}  // namespace
}  // namespace corvane::app::desktop
