/*
 * Drives the room details sheet over a fake model whose rooms, members, settings and answers are
 * set by hand. In one direction a test changes the model's data, has the model announce it and
 * reads the sheet's widgets; in the other it clicks or chooses something and reads the calls and
 * preferences the fake recorded. Work begun by a click may still be pending when the click
 * returns, so the world is drained before the result is checked. Held answers show the states in
 * between, and the last tests save pictures in several appearances.
 */
#include "app/async/tests/TestSupport.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/rooms/RoomInfoView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "app/desktop/components/ApplicationStyle.h"
#include "app/desktop/rooms/CustomizeView.h"
#include "app/desktop/rooms/MemberList.h"
#include "app/desktop/rooms/SecurityCodeSection.h"
#include "app/desktop/rooms/tests/RoomInfoFixture.h"
#include "app/desktop/testing/CheckedItemModel.h"
#include "app/desktop/testing/ItemRows.h"
#include "app/desktop/testing/KeptSelection.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

using Calls = std::vector<std::string>;

QStringList memberNames(const RoomInfoView& sheet) { return testing::rowTexts(*sheet.memberList()); }

// The member's row; -1 when they are not listed.
int rowOf(const RoomInfoView& sheet, const std::string& user) { return sheet.memberList()->items().rowOf(user); }

// The texts of the row's context menu; the removal alone is drawn as destructive.
QStringList menuTexts(const RoomInfoView& sheet, const std::string& user) {
  // The menu is filled but not shown, so its entries can be read without opening a popup.
  QMenu menu;
  sheet.memberList()->fillMenu(rowOf(sheet, user), menu);
  QStringList texts;
  for (QAction* action : menu.actions()) {
    texts << action->text();
    const bool removal = action->text() == QStringLiteral("Remove from conversation");
    // An entry without a tint gives nullopt, so this also fails when an ordinary entry is tinted
    // by mistake.
    EXPECT_EQ(tintOf(*action), removal ? std::optional(MenuItemTint::destructive) : std::nullopt)
        << action->text().toStdString();
  }
  return texts;
}

// A row without the button gives an empty rectangle.
bool hasMoreButton(const RoomInfoView& sheet, const std::string& user) {
  return !sheet.memberList()->moreButtonRect(rowOf(sheet, user)).isEmpty();
}

// Reads through the model's data roles, as a delegate would, instead of from painted pixels.
QString roleOfRow(const RoomInfoView& sheet, const std::string& user, int role) {
  return sheet.memberList()->model()->index(rowOf(sheet, user), 0).data(role).toString();
}

// The log's topic as a room-state message at `seq` sets it.
void setTopic(model::RoomLog& log, std::string topic, std::uint64_t seq) {
  model::Payload state;
  state.kind = model::MessageKind::roomState;
  state.topic = std::move(topic);
  log.apply(state, seq);
}

// Looks through nested children too and compares the text exactly; nullptr when no button matches.
QPushButton* buttonIn(QWidget* box, const QString& text) {
  for (QPushButton* button : box->findChildren<QPushButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

// The world is declared before the reference into it, since members are initialised in that order.
class RoomInfoViewTest : public ::testing::Test {
 protected:
  testing::RoomInfoWorld world;
  testing::FakeRoomSheetsModel& model = world.model();
};

// Members joining, leaving and changing role around the keyboard's row leave it and the selection
// on their members (a role that moves a row moves it with them), under the item model tester.
TEST_F(RoomInfoViewTest, MemberChangesKeepTheKeyboardsRowOnItsMember) {
  world.world.addPerson("carol", "Carol");
  MemberItems items(model, "g1");
  // Attached before the first refresh, so the rows inserted by that refresh are checked as well.
  const testing::CheckedItemModel checked(&items);
  items.refresh();
  // Remembers people by their user id and not by row number, which is what lets the test follow
  // them as rows move.
  testing::KeptSelection selection(&items, MemberItems::UserRole);
  ASSERT_TRUE(selection.choose("bob", {"bot:ai"}));
  QSignalSpy resets(&items, &QAbstractItemModel::modelReset);
  // Counts rows and not signals: one signal covering rows 2 to 3 adds 2, so the total does not
  // depend on how changes are grouped.
  int changed = 0;
  QObject::connect(&items, &QAbstractItemModel::dataChanged, &items,
                   [&changed](const QModelIndex& first, const QModelIndex& last) { changed += last.row() - first.row() + 1; });
  // Carol joins, then anna leaves, then bob becomes an owner and carol a moderator. Bob stands
  // first in each list, yet the rows are sorted by role and then name. His row goes from 3 (alice,
  // anna, assistant, bob, carol) to 2 without anna, and then to 1, right after alice.
  const std::vector<std::vector<model::RoomMember>> changes = {
      {{"bob", "member"}, {"alice", "owner"}, {"anna", "moderator"}, {"bot:ai", "member"}, {"carol", "member"}},
      {{"bob", "member"}, {"alice", "owner"}, {"bot:ai", "member"}, {"carol", "member"}},
      {{"bob", "owner"}, {"alice", "owner"}, {"bot:ai", "member"}, {"carol", "moderator"}},
  };
  for (const std::vector<model::RoomMember>& members : changes) {
    model.memberLists["g1"] = members;
    items.refresh();
    EXPECT_EQ(selection.current(), "bob") << members.size();
    EXPECT_EQ(selection.selected(), QStringList{"bot:ai"}) << members.size();
    EXPECT_EQ(items.rowCount(), static_cast<int>(members.size()));
  }
  EXPECT_EQ(items.rowOf("bob"), 1) << "an owner now, after Alice";
  EXPECT_EQ(items.index(items.rowOf("bob")).data(MemberItems::BadgeRole).toString(), "Owner");
  EXPECT_EQ(changed, 2) << "Bob's and Carol's rows, for their new roles";
  // The same members again tell nothing.
  items.refresh();
  EXPECT_EQ(changed, 2);
  // A reset would make views drop their current row and selection, so the changes must arrive as
  // inserts, removals, moves and data changes.
  EXPECT_EQ(resets.size(), 0);
  EXPECT_TRUE(checked.complaints().empty());
}

// A section the room or role does not allow is not made at all: its accessor gives nullptr,
// instead of a hidden widget.
TEST_F(RoomInfoViewTest, ShowsTheSectionsTheRoomAndRoleAllow) {
  struct Case {
    const char* room;
    bool header, security, addPeople, alerts, webhooks, hide, leave, remove;
  };
  // The moderator of c1 may add people and manage webhooks but not delete. Only the direct message
  // has the security code and Hide, and it offers no leaving. The linked room l1 keeps its header
  // but none of the optional actions, and "gone" has not even a header.
  const std::vector<Case> cases{
      {"g1", true, false, true, false, true, false, true, true},   // owner of a group
      {"c1", true, false, true, true, true, false, true, false},   // moderator of a channel with alerts
      {"d1", true, true, false, false, false, true, false, false},  // direct message with a person
      {"l1", true, false, false, false, false, false, false, false},
      {"gone", false, false, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    auto sheet = world.sheet(c.room);
    SCOPED_TRACE(c.room);
    EXPECT_EQ(sheet->header() != nullptr, c.header);
    EXPECT_EQ(sheet->securitySection() != nullptr, c.security);
    EXPECT_EQ(sheet->addPeopleButton() != nullptr, c.addPeople);
    EXPECT_EQ(sheet->alertsLink() != nullptr, c.alerts);
    EXPECT_EQ(sheet->webhooksLink() != nullptr, c.webhooks);
    EXPECT_EQ(sheet->hideButton() != nullptr, c.hide);
    EXPECT_EQ(sheet->leaveButton() != nullptr, c.leave);
    EXPECT_EQ(sheet->deleteButton() != nullptr, c.remove);
    // These two are expected in each case, "gone" included, so the table has no column for them.
    EXPECT_NE(sheet->notifyPicker(), nullptr);
    EXPECT_NE(sheet->membersSection(), nullptr);
  }
  // The header: title, kind line and Customize, except on a linked room.
  auto group = world.sheet("g1");
  EXPECT_EQ(group->header()->findChild<WrappingText*>("title")->text(), "Launch crew");
  EXPECT_EQ(group->header()->findChild<QLabel*>("kind")->text(), "Group · end-to-end encrypted");
  EXPECT_NE(group->customizeButton(), nullptr);
  auto linked = world.sheet("l1");
  EXPECT_EQ(linked->customizeButton(), nullptr);
  EXPECT_EQ(linked->header()->findChild<QLabel*>("kind")->text(), "Group · end-to-end encrypted");
}

// Customize opened from the details is the sheet the home window opens: at least 460 × 620, not
// the size its contents happen to ask for.
TEST_F(RoomInfoViewTest, CustomizeOpensAtTheSheetsOwnSize) {
  auto sheet = world.sheet("g1");
  sheet->show();
  world.drain();
  ASSERT_NE(sheet->customizeButton(), nullptr);
  sheet->customizeButton()->click();
  world.drain();
  // Customize opens as a child of the details sheet, so it is found from there by its type.
  auto* customize = sheet->findChild<CustomizeView*>();
  ASSERT_NE(customize, nullptr);
  EXPECT_TRUE(customize->isVisible());
  EXPECT_GE(customize->width(), 460);
  EXPECT_GE(customize->height(), 620);
  // Closed by hand before the details sheet, its parent, is destroyed at the end of the test.
  customize->reject();
}

// Walks through the stages of opening: nothing known, an empty member list, the real members, then
// the settings. What depends on the role waits for the members, and the picker waits for the
// settings.
TEST_F(RoomInfoViewTest, LoadsMembersThenSettingsAndRedrawsAsTheyArrive) {
  // Removing the entry means the members are not known yet. That differs from the empty list
  // stored further down, which is an answer.
  model.memberLists.erase("g1");
  model.settings.erase("g1");
  auto sheet = world.sheet("g1");
  // Compared as a whole list, so the order counts and a further call would fail.
  EXPECT_EQ(model.calls, (Calls{"loadMembers g1", "loadRoomSettings g1"}));
  EXPECT_EQ(sheet->membersSection()->header()->text(), "Members");
  ASSERT_NE(sheet->membersSection()->findChild<QProgressBar*>(), nullptr);
  EXPECT_FALSE(sheet->membersSection()->findChild<QProgressBar*>()->isHidden());
  EXPECT_TRUE(sheet->memberList()->isHidden());
  EXPECT_EQ(sheet->deleteButton(), nullptr) << "the role is unknown before the members";
  EXPECT_EQ(sheet->addPeopleButton(), nullptr);
  EXPECT_EQ(sheet->contextPicker(), nullptr);

  // An empty list is a loaded one: the count reads 0 and the progress goes. Add people is still
  // missing, since the user has no role in a list without them.
  model.memberLists["g1"] = {};
  model.tell(model::AppField::members);
  EXPECT_EQ(sheet->membersSection()->header()->text(), "Members · 0");
  EXPECT_EQ(sheet->memberList()->model()->rowCount(), 0);
  EXPECT_TRUE(sheet->membersSection()->findChild<QProgressBar*>()->isHidden());
  EXPECT_EQ(sheet->addPeopleButton(), nullptr);

  // Bob is stored first and shown second, because the owner sorts above plain members.
  model.memberLists["g1"] = {{"bob", "member"}, {"alice", "owner"}};
  model.tell(model::AppField::members);
  EXPECT_EQ(sheet->membersSection()->header()->text(), "Members · 2");
  EXPECT_EQ(memberNames(*sheet), (QStringList{"Alice Able (you)", "Bob Baker"}));
  EXPECT_NE(sheet->deleteButton(), nullptr);

  // The picker is made only now, with the stored value already chosen in it.
  model.settings["g1"] = model::RoomSettings{"more"};
  model.tell(model::AppField::roomSettings);
  ASSERT_NE(sheet->contextPicker(), nullptr);
  EXPECT_EQ(sheet->contextPicker()->currentText(), "More of the conversation");
}

TEST_F(RoomInfoViewTest, NotificationLevelAndPinGoThroughTheRoomPreferences) {
  // The first entry names what the general level means at present, so "off" makes it read "Default
  // (nothing)".
  model.prefsValue.notify.level = "off";
  // A manual order is put in place beforehand, so that pinning has something to clear.
  model.prefsValue.rooms["g1"].order = 3;
  auto sheet = world.sheet("g1");
  QComboBox* notify = sheet->notifyPicker();
  EXPECT_EQ(notify->itemText(0), "Default (nothing)");
  EXPECT_EQ(notify->currentText(), "Default (nothing)");
  EXPECT_FALSE(sheet->pinnedSwitch()->isChecked());

  // Index 3 is "Nothing". It stores "off" for this room even though the default already comes to
  // the same, because a choice of its own must hold when the default changes. The activated signal
  // is emitted by hand, as setCurrentIndex does not send it.
  notify->setCurrentIndex(3);
  emit notify->activated(3);
  world.drain();
  EXPECT_EQ(model.prefsValue.rooms["g1"].notify, "off");
  EXPECT_EQ(sheet->notifyPicker()->currentText(), "Nothing");

  // Unlike the picker, a check box reports a change made from code through its toggled signal, so
  // nothing needs to be emitted here.
  sheet->pinnedSwitch()->setChecked(true);
  world.drain();
  EXPECT_EQ(model.prefsValue.rooms["g1"].pinned, true);
  EXPECT_EQ(model.prefsValue.rooms["g1"].order, std::nullopt) << "pinning leaves the manual order";
  EXPECT_TRUE(sheet->pinnedSwitch()->isChecked());
  sheet->pinnedSwitch()->setChecked(false);
  world.drain();
  EXPECT_EQ(model.prefsValue.rooms["g1"].pinned, std::nullopt) << "unpinned is absent, never false";

  // A refused save is undone by the model, and the sheet shows the stored state again.
  model.prefsSaveSucceeds = false;
  sheet->pinnedSwitch()->setChecked(true);
  world.drain();
  // The picked state did not stick: the switch is back to what the preferences hold, without a
  // further click.
  EXPECT_FALSE(sheet->pinnedSwitch()->isChecked());
  EXPECT_EQ(model.errorText, "Your settings could not be saved.");
}

// A change of the room arriving while a choice is being made leaves the open list alone; the
// sheet catches up once it has closed.
// The header's title reads in the title-2 style (17 logical pixels, semibold) and the topic in the
// subheadline style (11), as a header, above the sections' body text.
TEST_F(RoomInfoViewTest, TheHeadersTitleAndTopicUseTheirTextStyles) {
  // The topic is set before the sheet is made, so the header has its topic text from the start.
  setTopic(model.logs["g1"], "Plans for the launch", 1);
  auto sheet = world.sheet("g1");
  const QFont title = sheet->header()->findChild<WrappingText*>("title")->font();
  const QFont topic = sheet->header()->findChild<WrappingText*>("topic")->font();
  // QFontInfo tells the pixel size in effect even for a font set in points, where QFont::pixelSize
  // would give -1.
  EXPECT_EQ(QFontInfo(title).pixelSize(), 17);
  EXPECT_GE(title.weight(), QFont::DemiBold);
  EXPECT_EQ(QFontInfo(topic).pixelSize(), 11);
  EXPECT_EQ(topic.weight(), QFont::Normal);
}

// A topic that is one long word wraps inside the header: all of it laid out within the sheet's width.
TEST_F(RoomInfoViewTest, ATopicOfOneLongWordWrapsInsideTheSheet) {
  std::string word;
  // 3000 letters without a space leave no word boundary to break at, so wrapping has to happen
  // inside the word.
  for (int index = 0; index < 3000; ++index) word += static_cast<char>('a' + index % 26);
  setTopic(model.logs["g1"], word, 1);
  auto sheet = world.sheet("g1");
  sheet->resize(520, 600);
  sheet->show();
  world.drain();
  auto* topic = sheet->header()->findChild<WrappingText*>("topic");
  ASSERT_NE(topic, nullptr);
  // Wrapping must not alter the text itself, for example by putting break characters into it.
  EXPECT_EQ(topic->plainText(), QString::fromStdString(word));
  // The right edge of the topic is translated into the sheet's own coordinates, because the topic
  // is nested in the header.
  EXPECT_LE(topic->mapTo(sheet.get(), QPoint(topic->width(), 0)).x(), sheet->width());
  // Layout widths are fractional, while the widget's width is a whole number; half a pixel allows
  // for the rounding.
  EXPECT_LE(topic->document().idealWidth(), topic->width() + 0.5) << "no line runs past the text's edge";
  EXPECT_GE(topic->height(), topic->heightForWidth(topic->width())) << "every line has its height";
  // A low bar that still rules out a cut-off text: at 5 pixels a letter, 3000 letters need 15000
  // pixels, which is about 29 lines at a width of 520.
  EXPECT_GT(topic->height(), 10 * QFontMetrics(topic->font()).lineSpacing());
}

// A form row's label and the drop-down beside it read at one size, the body style's, as the same row
// of the settings page does.
TEST_F(RoomInfoViewTest, TheNotifyRowsLabelAndItsMenuReadAtTheBodySize) {
  auto sheet = world.sheet("g1");
  sheet->show();
  QLabel* label = nullptr;
  // The label is found by its text among the sheet's labels.
  for (QLabel* candidate : sheet->findChildren<QLabel*>()) {
    if (candidate->text() == QStringLiteral("Notify me about")) label = candidate;
  }
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(QFontInfo(label->font()).pixelSize(), 13);
  EXPECT_EQ(QFontInfo(sheet->notifyPicker()->font()).pixelSize(), 13);
}

TEST_F(RoomInfoViewTest, AChangeWhileAPickerIsOpenWaitsForItToClose) {
  setTopic(model.logs["g1"], "Before", 1);
  auto sheet = world.sheet("g1");
  sheet->show();
  QComboBox* notify = sheet->notifyPicker();
  notify->showPopup();
  // Without a list that is really open, the checks below would pass without proving anything.
  ASSERT_NE(QApplication::activePopupWidget(), nullptr);
  setTopic(model.logs["g1"], "After", 2);
  // Announced while the list is open. A rebuild at this point would take the picker away together
  // with its list.
  model.tell(model::AppField::logs);
  EXPECT_NE(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(sheet->header()->findChild<WrappingText*>("topic")->text(), "Before") << "updated under the open list";
  notify->hidePopup();
  // The update that was put off runs from the event loop some time after the list closes, so it is
  // awaited and not read at once.
  EXPECT_TRUE(async::testing::pumpUntil([&] { return sheet->header()->findChild<WrappingText*>("topic")->text() == "After"; }));
  // Still the same picker: catching up updates the sheet in place and does not make the section
  // anew.
  EXPECT_EQ(sheet->notifyPicker(), notify);
}

// The sheet follows its own room only, and of its changes updates the sections that show them in
// place: the scroll position and the focus stay where the person left them.
TEST_F(RoomInfoViewTest, AChangeUpdatesItsSectionInPlaceKeepingScrollAndFocus) {
  auto sheet = world.sheet("g1");
  // Low enough that the contents do not fit, since a sheet that does not scroll could not lose its
  // position.
  sheet->resize(520, 380);
  world.drain();
  auto* form = sheet->findChild<QScrollArea*>();
  ASSERT_NE(form, nullptr);
  ASSERT_GT(form->verticalScrollBar()->maximum(), 0) << "the sheet scrolls";
  QComboBox* notify = sheet->notifyPicker();
  form->ensureWidgetVisible(notify);
  // The value is kept within the bar's range, and the assertion below makes sure it is not 0,
  // where a jump to the top would go unnoticed.
  form->verticalScrollBar()->setValue(std::min(form->verticalScrollBar()->maximum(), 120));
  const int scrolled = form->verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0);
  // Qt reports a focus widget only within the active window, so the sheet has to be activated
  // before the picker takes the focus.
  QApplication::setActiveWindow(sheet.get());
  notify->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), notify);
  // Starting values for the counts. An unchanged sectionsMade together with a risen
  // sectionsUpdated means a section was updated and not replaced.
  const std::uint64_t made = sheet->sectionsMade();
  const std::uint64_t updated = sheet->sectionsUpdated();

  // "Notify me about" → "Mentions only": the notifications section alone, in place.
  notify->setCurrentIndex(notify->findText("Mentions only"));
  emit notify->activated(notify->currentIndex());
  world.drain();
  EXPECT_EQ(model.prefsValue.rooms["g1"].notify, "mentions");
  EXPECT_EQ(sheet->notifyPicker(), notify);
  EXPECT_EQ(notify->currentText(), "Mentions only");
  EXPECT_EQ(QApplication::focusWidget(), notify);
  EXPECT_EQ(form->verticalScrollBar()->value(), scrolled);
  EXPECT_EQ(sheet->sectionsMade(), made);
  // Exactly one more: the preference touched the notifications section, and no other section was
  // updated along with it.
  EXPECT_EQ(sheet->sectionsUpdated(), updated + 1);

  // Another room's message, members, settings and people: nothing at all.
  world.world.components.facts->names["zed"] = "Zed";
  // The sheet shows g1, so these signals about c1 have to be passed over by their room id.
  emit model.roomChanged("c1");
  emit model.membersChanged("c1");
  emit model.roomSettingsChanged("c1");
  emit world.world.components.facts->peopleChanged({"zed"});
  emit world.world.components.facts->presenceChanged({"zed"});
  world.drain();
  EXPECT_EQ(sheet->sectionsMade(), made) << "a message in another room rebuilds nothing";
  EXPECT_EQ(sheet->sectionsUpdated(), updated + 1);
  EXPECT_EQ(form->verticalScrollBar()->value(), scrolled);

  // Its own members: the members (and the header, which may name the other party), in place.
  const testing::CheckedItemModel checked(sheet->memberList()->model());
  // Zed joins the four members already there, which gives the five names below.
  model.memberLists["g1"].push_back({"zed", "member"});
  emit model.membersChanged("g1");
  EXPECT_EQ(sheet->sectionsMade(), made);
  EXPECT_EQ(memberNames(*sheet).size(), 5);
  // The member list grew, yet the focus and the scroll position have survived this change too.
  EXPECT_EQ(QApplication::focusWidget(), notify);
  EXPECT_EQ(form->verticalScrollBar()->value(), scrolled);
  EXPECT_TRUE(checked.complaints().empty());
}

TEST_F(RoomInfoViewTest, AssistantsReadSavesTheChoiceAndKeepsTheStoredOneOnFailure) {
  auto sheet = world.sheet("g1");
  QComboBox* picker = sheet->contextPicker();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->currentText(), "Recent messages");
  // Index 2 is "More of the conversation", stored as "more". The save below carries that one key
  // and nothing else.
  picker->setCurrentIndex(2);
  emit picker->activated(2);
  world.drain();
  EXPECT_EQ(model.calls.back(), R"(saveRoomSettings g1 {"aiContext":"more"})");
  EXPECT_EQ(sheet->contextPicker()->currentText(), "More of the conversation");

  // From here saves are refused. The picker is moved to index 0, and after the drain it has to
  // show the stored "more" again, with the error told through the model.
  model.saveSettingsSucceeds = false;
  sheet->contextPicker()->setCurrentIndex(0);
  emit sheet->contextPicker()->activated(0);
  world.drain();
  EXPECT_EQ(model.errorText, "That didn't work.");
  EXPECT_EQ(sheet->contextPicker()->currentText(), "More of the conversation");

  // A value the picker does not list shows no choice.
  model.settings["g1"].aiContext = "everything";
  model.tell(model::AppField::roomSettings);
  EXPECT_EQ(sheet->contextPicker()->currentIndex(), -1);
}

TEST_F(RoomInfoViewTest, AssistantsReadShowsOnlyTheQuestionForARoomWithNoneStored) {
  // The service answers an empty "aiContext" for a room nobody has set: the picker shows a choice.
  for (const char* room : {"g1", "c1"}) {
    model.settings[room].aiContext.clear();
    auto sheet = world.sheet(room);
    ASSERT_NE(sheet->contextPicker(), nullptr) << room;
    EXPECT_EQ(sheet->contextPicker()->currentText(), "Only the question") << room;
  }
}

TEST_F(RoomInfoViewTest, AlertsLinkCountsTheChosenTopics) {
  model.memberLists["c1"] = {{"alice", "owner"}};
  // Not set and set to an empty list read the same, "Off"; a list of three topics reads "3 on".
  const std::vector<std::pair<std::optional<std::vector<std::string>>, QString>> cases{
      {std::nullopt, "Off"}, {std::vector<std::string>{}, "Off"}, {std::vector<std::string>{"a", "b", "c"}, "3 on"}};
  for (const auto& [trellan, value] : cases) {
    model.settings["c1"].trellan = trellan;
    // A new sheet is made for each value, so the link is read as it is first built and not after
    // an update.
    auto sheet = world.sheet("c1");
    ASSERT_NE(sheet->alertsLink(), nullptr);
    EXPECT_EQ(sheet->alertsLink()->findChild<QLabel*>("value")->text(), value);
  }
}

// Runs leaving and deleting through success and refusal. A refused call is still made once, but
// the sheet stays open and the error is set.
TEST_F(RoomInfoViewTest, LeavingAndDeletingAskFirstAndCloseOnSuccess) {
  struct Case {
    const char* label;
    bool deleting;
    bool succeeds;
    const char* call;
  };
  const std::vector<Case> cases{{"leave", false, true, "leaveRoom g1"},
                                {"refused leave", false, false, "leaveRoom g1"},
                                {"delete", true, true, "deleteRoom g1"},
                                {"refused delete", true, false, "deleteRoom g1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A round that succeeded may have taken the room away, and a refused one leaves it. Removing
    // it first and adding it again gives each round exactly one g1.
    std::erase_if(model.roomList, [](const model::RoomSummary& room) { return room.roomId == "g1"; });
    world.world.addRoom("g1", model::RoomType::group);
    model.leaveSucceeds = model.deleteSucceeds = c.succeeds;
    model.errorText.reset();
    auto sheet = world.sheet("g1");
    // Counts how often the dialog finishes, which tells a real close from a sheet that is merely
    // not visible.
    QSignalSpy closed(sheet.get(), &QDialog::finished);
    (c.deleting ? sheet->deleteButton() : sheet->leaveButton())->click();
    QMessageBox* box = sheet->confirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), c.deleting ? "Delete this conversation for everyone?" : "Leave this conversation?");
    if (c.deleting) {
      EXPECT_EQ(box->informativeText(), "Nobody will be able to read it again. This can't be undone.");
    }
    // Opening the sheet has already recorded its loads; clearing them leaves just what the
    // question leads to.
    model.calls.clear();
    // Cancelling changes nothing.
    box->reject();
    world.drain();
    EXPECT_TRUE(model.calls.empty());
    (c.deleting ? sheet->deleteButton() : sheet->leaveButton())->click();
    // The first question was dismissed, so the box is fetched again after the second click and the
    // old pointer is not reused.
    buttonIn(sheet->confirmation(), c.deleting ? "Delete" : "Leave")->click();
    world.drain();
    EXPECT_EQ(model.calls, (Calls{c.call}));
    EXPECT_EQ(closed.count(), c.succeeds ? 1 : 0);
    EXPECT_EQ(sheet->isVisible(), !c.succeeds);
    EXPECT_EQ(model.errorText.has_value(), !c.succeeds);
  }
}

TEST_F(RoomInfoViewTest, OneLeaveOrDeleteAtATime) {
  // Held calls stay unanswered until exits.answer, which keeps the sheet in the state where a
  // leave is under way.
  model.holdLeave = model.holdDelete = true;
  auto sheet = world.sheet("g1");
  sheet->leaveButton()->click();
  buttonIn(sheet->confirmation(), "Leave")->click();
  world.drain();
  // A pending leave disables Delete as well, because the two exclude each other.
  EXPECT_FALSE(sheet->leaveButton()->isEnabled());
  EXPECT_FALSE(sheet->deleteButton()->isEnabled());
  // Called directly, since a disabled button would swallow a click. The guard must therefore lie
  // in the methods too and not just in the buttons.
  sheet->askToDelete();
  sheet->askToLeave();
  // The box of the first question may still exist after it was answered, so a hidden one counts as
  // none.
  EXPECT_TRUE(sheet->confirmation() == nullptr || sheet->confirmation()->isHidden()) << "no second question";
  // A redraw meanwhile keeps them disabled.
  model.tell(model::AppField::members);
  EXPECT_FALSE(sheet->deleteButton()->isEnabled());

  // The held leave is refused. The sheet stays, and both buttons work again for another try.
  model.exits.answer(false);
  world.drain();
  EXPECT_TRUE(sheet->leaveButton()->isEnabled());
  EXPECT_TRUE(sheet->deleteButton()->isEnabled());
  // One request in total: neither the direct calls nor the redraw added a second.
  EXPECT_EQ(model.exits.asked, (Calls{"leaveRoom g1"}));
}

TEST_F(RoomInfoViewTest, ALeaveThatTakesTheSheetAwayTouchesNothing) {
  model.holdLeave = true;
  auto sheet = world.sheet("g1");
  sheet->leaveButton()->click();
  buttonIn(sheet->confirmation(), "Leave")->click();
  world.drain();
  // The sheet is destroyed while its leave is still waiting for an answer.
  sheet.reset();
  // The answer arrives after the sheet has gone, so whatever resumes must not reach for its
  // widgets. The drain lets it run to its end.
  EXPECT_TRUE(model.exits.answer(true));
  world.drain();
}

// Hiding closes the sheet in both outcomes, unlike leaving and deleting, which keep it open when
// refused. The refusal is told through the model's error instead.
TEST_F(RoomInfoViewTest, HidingClosesTheSheetEvenAfterARefusedSave) {
  for (const bool saves : {true, false}) {
    model.prefsSaveSucceeds = saves;
    // Drops what the earlier round stored, so that finding d1 afterwards is due to this round's
    // save.
    model.prefsValue.rooms.erase("d1");
    model.errorText.reset();
    auto sheet = world.sheet("d1");
    QSignalSpy closed(sheet.get(), &QDialog::finished);
    sheet->hideButton()->click();
    world.drain();
    EXPECT_EQ(closed.count(), 1) << saves;
    EXPECT_EQ(model.calls.back(), "updateRoomPrefs d1");
    EXPECT_EQ(model.prefsValue.rooms.contains("d1"), saves);
    EXPECT_EQ(model.errorText, saves ? std::nullopt : std::optional<std::string>("Your settings could not be saved."))
        << "a refused hide is said";
  }
}

// The members and the shared settings are loaded as the sheet opens: each that cannot be read is
// said, and the other still loads.
TEST_F(RoomInfoViewTest, DetailsThatCouldNotBeLoadedAreSaid) {
  struct Case {
    bool members, settings;
  };
  // One load fails in each round: first the members, then the settings.
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    model.membersLoadSucceeds = c.members;
    model.settingsLoadSucceeds = c.settings;
    // The sentence names the load that fails, so the comparison below also shows that the error
    // came from this round.
    model.failureSentence = c.members ? "Settings unavailable." : "Members unavailable.";
    model.errorText.reset();
    model.calls.clear();
    auto sheet = world.sheet("g1");
    world.drain();
    EXPECT_EQ(model.errorText, model.failureSentence);
    // In the first round this proves that failed members do not stop the settings from being asked
    // for.
    EXPECT_NE(std::ranges::find(model.calls, "loadRoomSettings g1"), model.calls.end()) << "the other still loads";
  }
}

TEST_F(RoomInfoViewTest, MembersAreListedInRoleOrderWithTheirBadgesAndSubtitles) {
  // Alice and the assistant have no presence here: her subtitle stays empty, and the assistant's
  // says what it is.
  world.world.components.facts->presenceMap = {{"anna", "dnd"}, {"bob", "auto"}};
  auto sheet = world.sheet("g1");
  EXPECT_EQ(sheet->membersSection()->header()->text(), "Members · 4");
  // Owner first, then the moderator, then plain members by name, which puts Assistant ahead of Bob
  // Baker.
  EXPECT_EQ(memberNames(*sheet), (QStringList{"Alice Able (you)", "Anna", "Assistant", "Bob Baker"}));
  struct Expect {
    std::string user;
    QString badge;
    QString subtitle;
  };
  for (const Expect& e : std::vector<Expect>{{"alice", "Owner", ""},
                                             {"anna", "Moderator", "Do not disturb"},
                                             {"bot:ai", "", "AI assistant"},
                                             {"bob", "", "Online"}}) {
    ASSERT_GE(rowOf(*sheet, e.user), 0) << e.user;
    EXPECT_EQ(roleOfRow(*sheet, e.user, MemberItems::BadgeRole), e.badge) << e.user;
    EXPECT_EQ(roleOfRow(*sheet, e.user, MemberItems::SubtitleRole), e.subtitle) << e.user;
  }
  // A presence that changes repaints that row and reads anew.
  QSignalSpy repainted(sheet->memberList()->model(), &QAbstractItemModel::dataChanged);
  // Without an entry bob has no presence to show, so his subtitle goes from "Online" to empty.
  world.world.components.facts->presenceMap.erase("bob");
  emit world.world.components.facts->presenceChanged({"bob"});
  // Exactly one signal, for bob's row. This has to be an assertion because front() needs an entry
  // to read.
  ASSERT_EQ(repainted.size(), 1);
  EXPECT_EQ(repainted.front().at(0).value<QModelIndex>().row(), rowOf(*sheet, "bob"));
  EXPECT_EQ(roleOfRow(*sheet, "bob", MemberItems::SubtitleRole), "");
}

TEST_F(RoomInfoViewTest, MemberRowsOfferWhatTheUsersRolePermits) {
  auto owner = world.sheet("g1");
  // The user's own row offers nothing, even to an owner.
  EXPECT_FALSE(hasMoreButton(*owner, "alice"));
  EXPECT_TRUE(menuTexts(*owner, "alice").isEmpty());
  EXPECT_TRUE(hasMoreButton(*owner, "anna"));
  // All three roles are listed, including the moderator role anna already has.
  EXPECT_EQ(menuTexts(*owner, "anna"),
            (QStringList{"Make owner", "Make moderator", "Make member", "Remove from conversation"}));
  // An assistant can be removed but not given another role.
  EXPECT_EQ(menuTexts(*owner, "bot:ai"), QStringList{"Remove from conversation"});

  // The current role still sends.
  owner->memberList()->act("anna", MemberAction::makeModerator);
  world.drain();
  EXPECT_EQ(model.calls.back(), "setRole g1 anna moderator");

  // The moderator of the channel removes plain members only.
  auto moderator = world.sheet("c1");
  EXPECT_TRUE(hasMoreButton(*moderator, "anna"));
  EXPECT_EQ(menuTexts(*moderator, "anna"), QStringList{"Remove from conversation"});
  EXPECT_FALSE(hasMoreButton(*moderator, "bob"));
  EXPECT_TRUE(menuTexts(*moderator, "bob").isEmpty());

  // Nobody acts in a direct message.
  auto dm = world.sheet("d1");
  for (const std::string user : {"alice", "anna"}) {
    EXPECT_FALSE(hasMoreButton(*dm, user)) << user;
    EXPECT_TRUE(menuTexts(*dm, user).isEmpty()) << user;
  }
}

// The More button of a row, clicked or pressed with Space, opens its menu; a click elsewhere in the
// row opens nothing; the menu key opens the row's context menu.
TEST_F(RoomInfoViewTest, TheMoreButtonAndTheContextMenuOpenFromPointerAndKeyboard) {
  auto sheet = world.sheet("g1");
  MemberList& list = *sheet->memberList();
  const int anna = rowOf(*sheet, "anna");
  // visualRect is in the viewport's coordinates, so the clicks below are sent to the viewport and
  // not to the list.
  const QRect row = list.visualRect(list.model()->index(anna, 0));
  // 60 pixels from the left edge at mid height is inside the row but away from its More button.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row.topLeft() + QPoint(60, row.height() / 2));
  EXPECT_EQ(list.openMenu(), nullptr);
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.moreButtonRect(anna).center());
  ASSERT_NE(list.openMenu(), nullptr);
  QStringList more;
  for (QAction* action : list.openMenu()->actions()) {
    more << action->text();
    // The More menu has the removal alone, under a shorter text than in the context menu, and its
    // tint is checked here as well.
    EXPECT_EQ(tintOf(*action), MenuItemTint::destructive) << action->text().toStdString();
  }
  EXPECT_EQ(more, QStringList{"Remove"});
  // Closed before the next step, so that the menu found there is not this one.
  list.openMenu()->close();

  list.setFocus();
  // Space acts on the current row, so anna's is made current after the list has taken the focus.
  list.setCurrentIndex(list.model()->index(anna, 0));
  QTest::keyClick(&list, Qt::Key_Space);
  ASSERT_NE(list.openMenu(), nullptr);
  list.openMenu()->close();
  const QPoint centre = list.visualRect(list.currentIndex()).center();
  // The event carries the keyboard as its reason and the centre of the current row as its place,
  // and it is sent to the list itself as a key press would be.
  QContextMenuEvent fromKeyboard(QContextMenuEvent::Keyboard, centre, list.viewport()->mapToGlobal(centre));
  QApplication::sendEvent(&list, &fromKeyboard);
  ASSERT_NE(list.openMenu(), nullptr);
  // Three role changes and the removal, where the More menu had one entry.
  EXPECT_EQ(list.openMenu()->actions().size(), 4);
  list.openMenu()->close();
}

TEST_F(RoomInfoViewTest, RemovingAMemberAsksFirst) {
  auto sheet = world.sheet("c1");
  MemberList& list = *sheet->memberList();
  list.askToRemove("anna");
  QMessageBox* box = list.confirmation();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "Remove Anna?");
  // Opening the sheet recorded its loads; without clearing them the emptiness check below would
  // fail.
  model.calls.clear();
  box->reject();
  world.drain();
  EXPECT_TRUE(model.calls.empty());
  // The rejected question does not stand in the way of asking about the same member again.
  list.askToRemove("anna");
  buttonIn(list.confirmation(), "Remove")->click();
  world.drain();
  EXPECT_EQ(model.calls, (Calls{"removeMember c1 anna"}));
}

TEST_F(RoomInfoViewTest, TheRemoveQuestionGoesWithTheListThatAskedIt) {
  auto sheet = world.sheet("c1");
  sheet->memberList()->askToRemove("anna");
  // A guarded pointer, so the test can see that the box was destroyed and not just hidden.
  const QPointer<QMessageBox> box = sheet->memberList()->confirmation();
  ASSERT_NE(box, nullptr);
  {
    // The sheet makes its sections anew in the new appearance.
    const testing::AppearanceScope dark(look::Appearance::dark);
    world.drain();
    // Objects given to deleteLater go only when their deferred delete event is handled. Sending
    // those events here makes that happen now, so the check on the box does not depend on timing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  world.drain();
  EXPECT_TRUE(box.isNull()) << "no Remove left that nothing would follow";
  // The list is fetched from the sheet again, since the one that asked the question went with its
  // section.
  ASSERT_NE(sheet->memberList(), nullptr);
  sheet->memberList()->askToRemove("anna");
  buttonIn(sheet->memberList()->confirmation(), "Remove")->click();
  world.drain();
  EXPECT_EQ(model.calls.back(), "removeMember c1 anna");
}

class SecurityCodeTest : public RoomInfoViewTest {
 protected:
  SecurityCodeSection* section(RoomInfoView& sheet) { return sheet.securitySection(); }
};

TEST_F(SecurityCodeTest, MarkingAndUnmarkingTheCode) {
  auto sheet = world.sheet("d1");
  // In d1 the other person is anna, so the fold's text names her.
  SecurityCodeSection* code = sheet->securitySection();
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->foldText(), "Verify Anna");
  EXPECT_EQ(code->status(), SecurityStatus::unverified);
  // The footer holds what unfolding shows, so while the section is folded it is hidden along with
  // the code.
  EXPECT_TRUE(code->section()->footer()->isHidden());
  EXPECT_TRUE(code->codeLabel()->isHidden());

  code->foldButton()->click();
  EXPECT_FALSE(code->section()->footer()->isHidden());
  EXPECT_EQ(code->codeLabel()->text().size(), 71);
  // The code can be selected with the mouse, so a person can copy it out to compare it.
  EXPECT_TRUE(code->codeLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_EQ(code->markButton()->text(), "They match: mark as verified");
  code->markButton()->click();
  EXPECT_EQ(code->foldText(), "You verified Anna");
  // The mark stores anna's keys themselves and not a plain yes, which is what lets a later key
  // change be noticed.
  EXPECT_EQ(model.marks["anna"], "pkAnnaA:skAnnaA");
  EXPECT_EQ(code->markButton()->text(), "Mark as not verified");
  // A redraw of the sheet keeps the same section, unfolded.
  model.tell(model::AppField::members);
  EXPECT_EQ(sheet->securitySection(), code);
  EXPECT_TRUE(code->showing());
  code->markButton()->click();
  // Unmarking removes the entry, so the section reads as it did before any mark.
  EXPECT_FALSE(model.marks.contains("anna"));
  EXPECT_EQ(code->foldText(), "Verify Anna");

  code->foldButton()->click();
  EXPECT_TRUE(code->section()->footer()->isHidden());
  EXPECT_TRUE(code->markButton()->isHidden());
}

TEST_F(SecurityCodeTest, AStaleMarkShowsTheChangedKeyAndReMarkingStoresTheNewOne) {
  // A mark made for keys other than anna's present ones. It differs from having no mark: the
  // status is changed and not unverified.
  model.marks["anna"] = "pkOldQ:skOldQ";
  auto sheet = world.sheet("d1");
  SecurityCodeSection* code = sheet->securitySection();
  EXPECT_EQ(code->status(), SecurityStatus::changed);
  EXPECT_EQ(code->foldText(), "Anna's key changed");
  code->toggle();
  EXPECT_EQ(code->markButton()->text(), "They match: mark as verified");
  code->markButton()->click();
  // Marking again replaces the old keys, after which the stored mark and the present keys agree.
  EXPECT_EQ(model.marks["anna"], "pkAnnaA:skAnnaA");
  EXPECT_EQ(code->foldText(), "You verified Anna");
}

TEST_F(SecurityCodeTest, AMarkReadsVerifiedWhileTheCodeIsMissing) {
  // The same outdated mark as in the test above. There is no code to compare it with here, so it
  // is not reported as changed.
  model.marks["anna"] = "pkOldQ:skOldQ";
  model.holdCode = true;
  auto sheet = world.sheet("d1");
  SecurityCodeSection* code = sheet->securitySection();
  EXPECT_EQ(code->foldText(), "You verified Anna");
  code->toggle();
  // With the code still awaited, unfolding shows the progress alone; there is nothing yet to read
  // or to confirm.
  EXPECT_FALSE(code->progress()->isHidden());
  EXPECT_TRUE(code->codeLabel()->isHidden());
  EXPECT_TRUE(code->markButton()->isHidden());
  // No code at all: still the progress, still the mark.
  model.codeLoads.answer(std::nullopt);
  world.drain();
  EXPECT_FALSE(code->progress()->isHidden());
  EXPECT_EQ(code->foldText(), "You verified Anna");
}

TEST_F(SecurityCodeTest, NoSectionWithAnAssistantOrWebhook) {
  for (const char* partner : {"bot:ai", "hook:1"}) {
    // Changes who is on the other side of d1 and leaves the room a direct message, which is why
    // Hide is still there.
    model.partners["d1"] = partner;
    auto sheet = world.sheet("d1");
    EXPECT_EQ(sheet->securitySection(), nullptr) << partner;
    EXPECT_NE(sheet->hideButton(), nullptr);
  }
}

// Takes the appearance as its parameter, so one test body yields a set of pictures for each.
class RoomInfoScreenshots : public ::testing::TestWithParam<look::Appearance> {};

TEST_P(RoomInfoScreenshots, GroupAsOwnerAndTheCodeUnfolded) {
  // Comes before the world and the sheets, so that the widgets are built under the chosen
  // appearance and need no change afterwards.
  const testing::AppearanceScope scope(GetParam());
  testing::RoomInfoWorld world;
  world.world.components.facts->presenceMap = {{"anna", "auto"}};
  // A pinned room and a present member give the picture more states to show than the bare
  // defaults.
  world.model().prefsValue.rooms["g1"].pinned = true;
  RoomInfoView group(world.world.context(), "g1");
  world.drain();
  testing::saveScreenshot(group, QStringLiteral("rooms"), QStringLiteral("details-group-owner"), GetParam(),
                          QSize(520, 1100));
  RoomInfoView dm(world.world.context(), "d1");
  world.drain();
  // Unfolded after the drain, so pending work such as loading the code can finish before the
  // picture is taken.
  dm.securitySection()->toggle();
  testing::saveScreenshot(dm, QStringLiteral("rooms"), QStringLiteral("details-security-code"), GetParam(),
                          QSize(520, 900));
}

// The list of appearances is shared through kScreenshotAppearances, so one added there gets its
// pictures without a change here.
INSTANTIATE_TEST_SUITE_P(Appearances, RoomInfoScreenshots, ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
