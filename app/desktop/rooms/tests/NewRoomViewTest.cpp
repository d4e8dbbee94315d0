/*
 * Drives the new-room sheet through its real widgets against a fake model, offscreen. A test
 * presses controls and rows by name, drains the harness, and then looks at what came out: the
 * choice, the chips and labels shown, the calls the fake model recorded, and the room ids given to
 * the callback. The fixture supplies a small organisation seen by alice. The screenshot tests at
 * the end set up their own world and save pictures of the sheet for each appearance.
 */
#include "app/desktop/rooms/NewRoomView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include "app/desktop/rooms/PeopleList.h"
#include "app/desktop/rooms/PersonChip.h"
#include "app/desktop/rooms/tests/FakeRoomSheetsModel.h"
#include "app/desktop/testing/CheckedItemModel.h"
#include "app/desktop/testing/ItemRows.h"
#include "app/desktop/testing/LongWordFit.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

using testing::widgetNamed;
using Ids = std::vector<std::string>;

// alice's organisation: bob, carol, Echo (a webhook) and the assistant.
class NewRoomViewTest : public ::testing::Test {
 protected:
  // The default locale holds for the whole process, so it is set here, before a sheet exists, to
  // keep the sorting by name independent of the machine. Alice is added as a person too, which
  // lets the tests show that the user's own entry is not listed.
  NewRoomViewTest() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    world.components.facts->me = "alice";
    world.addPerson("alice", "Alice Able");
    world.addPerson("bob", "Bob Baker");
    world.addPerson("carol", "Carol Clark");
    world.addPerson("hook:echo", "Echo");
    world.addPerson("bot:ai", "Assistant");
  }

  // The callback captures the fixture and appends each room id to created, so a sheet must not
  // outlive the test that made it. The sheet is shown at once because isVisible() is false for
  // every child of a hidden window, and the visibility checks would mean nothing.
  std::unique_ptr<NewRoomView> makeSheet() {
    auto sheet = std::make_unique<NewRoomView>(world.context(), [this](const std::string& room) { created.push_back(room); });
    sheet->resize(460, 620);
    sheet->show();
    return sheet;
  }
  // A control of that name, else the person of that name in the list.
  static void press(NewRoomView& sheet, const QString& name) {
    // Buttons win over people, so a person called "Group" or "Start" could not be reached through
    // this helper.
    if (!testing::widgetsNamed<QAbstractButton>(&sheet, name).isEmpty()) {
      widgetNamed<QAbstractButton>(&sheet, name)->click();
      return;
    }
    // A failed assertion here only returns from this helper; the calling test goes on with its
    // next line.
    ASSERT_TRUE(testing::pressRow(*sheet.peopleList(), name)) << name.toStdString();
  }
  // Reads the check mark from the row itself, which is what the user sees. Tests compare it with
  // choice().picked separately, so that the two cannot drift apart unnoticed.
  static bool chosen(NewRoomView& sheet, const QString& name) {
    return testing::rowNamed(*sheet.peopleList(), name).data(Qt::CheckStateRole).toInt() == Qt::Checked;
  }
  static std::size_t chipCount(NewRoomView& sheet) { return chips(sheet).size(); }
  // Only chips with an accessible name count as shown. The order is that of findChildren, and
  // tests rely on it to match the order of picking.
  static std::vector<PersonChip*> chips(NewRoomView& sheet) {
    std::vector<PersonChip*> shown;
    for (PersonChip* chip : sheet.findChildren<PersonChip*>()) {
      if (!chip->accessibleName().isEmpty()) shown.push_back(chip);
    }
    return shown;
  }
  // Recognises the failure sentence by its traits: a visible label whose accessible name equals
  // its text and which starts with "That". A test that sets failureSentence must therefore begin
  // it with "That", or this returns null even though the sentence is on screen.
  static WrappingText* problemLabel(NewRoomView& sheet) {
    for (WrappingText* label : sheet.findChildren<WrappingText*>()) {
      if (!label->accessibleName().isEmpty() && label->accessibleName() == label->text() && label->isVisible() &&
          label->text().startsWith(QStringLiteral("That"))) {
        return label;
      }
    }
    return nullptr;
  }

  testing::RoomSheetsHarness world;
  // Room ids handed to the callback of every sheet from makeSheet(), in order. Tests that use a
  // second sheet clear it in between.
  std::vector<std::string> created;
};

TEST_F(NewRoomViewTest, ListsPeopleByKindAndSearch) {
  auto sheet = makeSheet();
  // A direct message offers neither the webhook, nor the assistant, nor alice herself.
  EXPECT_EQ(sheet->listedPeople(), (Ids{"bob", "carol"}));
  press(*sheet, "Group");
  world.drain();
  // The order follows the display names, not the ids: Assistant, Bob Baker, Carol Clark, Echo.
  EXPECT_EQ(sheet->listedPeople(), (Ids{"bot:ai", "bob", "carol", "hook:echo"}));
  auto* search = widgetNamed<QLineEdit>(sheet.get(), "Search people");
  ASSERT_NE(search, nullptr);
  // Real key events in capitals: "CA" must still find Carol Clark, and nobody else's name contains
  // it.
  QTest::keyClicks(search, "CA");
  world.drain();
  EXPECT_EQ(sheet->listedPeople(), (Ids{"carol"}));
  search->setText("nobody");
  world.drain();
  EXPECT_TRUE(sheet->listedPeople().empty());
  // The assistant is named as one.
  search->clear();
  world.drain();
  EXPECT_EQ(testing::rowNamed(*sheet->peopleList(), "Assistant").data(Qt::AccessibleDescriptionRole).toString(),
            "AI assistant");
}

// A search that matches nobody says so where the list was; the list comes back with a match.
TEST_F(NewRoomViewTest, ASearchMatchingNobodySaysSo) {
  auto sheet = makeSheet();
  sheet->show();
  auto* search = widgetNamed<QLineEdit>(sheet.get(), "Search people");
  // The label exists from the start and is only hidden, so one lookup serves for the whole test.
  auto* sentence = widgetNamed<QLabel>(sheet.get(), "No one matches your search.");
  ASSERT_NE(sentence, nullptr);
  EXPECT_FALSE(sentence->isVisible());
  EXPECT_TRUE(sheet->peopleList()->isVisible());
  for (const char* kind : {"Message", "Group"}) {
    SCOPED_TRACE(kind);
    press(*sheet, kind);
    world.drain();
    // Nothing is drained between setting the text and the checks, so the filter and the switch
    // between list and sentence have to happen within setText().
    search->setText("zzz");
    EXPECT_TRUE(sheet->listedPeople().empty());
    EXPECT_TRUE(sentence->isVisible());
    EXPECT_FALSE(sheet->peopleList()->isVisible()) << "no empty strip under the header";
    search->setText("car");
    EXPECT_FALSE(sentence->isVisible());
    EXPECT_TRUE(sheet->peopleList()->isVisible());
    // The next kind must begin with an empty search, or its first checks would run on a list that
    // is already filtered.
    search->clear();
  }
}

// Each keystroke filters the one sorted list: narrowing, widening and starting over, under the
// item model tester.
// Tab goes from the search field into the sheet's controls and on to the people list, never onto
// the scrolling form that holds them.
TEST_F(NewRoomViewTest, TabGoesFromTheSearchToTheControlsAndTheListNotToTheirScrollArea) {
  auto sheet = makeSheet();
  sheet->activateWindow();
  // Keyboard focus is only given inside an active window; without this wait focusWidget() could be
  // null and the key clicks would have no target.
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
  auto* search = widgetNamed<QLineEdit>(sheet.get(), "Search people");
  search->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), search);
  bool reachedList = false;
  // Twelve steps bound the walk, so a focus chain that circles without reaching the list ends in a
  // failure instead of an endless loop.
  for (int step = 0; step < 12 && !reachedList; ++step) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(qobject_cast<QScrollArea*>(focused), nullptr)
        << "stop " << step << " is a scroll area: " << focused->metaObject()->className();
    // Focus may land on the list or on a widget inside it; both count as having arrived.
    reachedList = sheet->peopleList()->isAncestorOf(focused) || focused == sheet->peopleList();
  }
  EXPECT_TRUE(reachedList);
}

TEST_F(NewRoomViewTest, KeystrokesFilterTheListUnderTheModelTester) {
  auto sheet = makeSheet();
  press(*sheet, "Group");
  // The checker watches the very model the list shows, and it is attached before the first search
  // so that every change of rows below passes through it. Its complaints are read once, at the
  // end.
  const testing::CheckedItemModel checked(sheet->peopleList()->model());
  auto* search = widgetNamed<QLineEdit>(sheet.get(), "Search people");
  // The steps narrow to nothing and widen again: "a" drops Echo, "ar" leaves Carol Clark, "arx"
  // nobody. Going back to "a" must bring rows back in their sorted places, and "E" finds Baker and
  // Echo whatever the case.
  const std::vector<std::pair<QString, Ids>> steps{
      {"a", {"bot:ai", "bob", "carol"}}, {"ar", {"carol"}},  {"arx", {}},
      {"a", {"bot:ai", "bob", "carol"}}, {"", {"bot:ai", "bob", "carol", "hook:echo"}}, {"E", {"bob", "hook:echo"}}};
  for (const auto& [typed, listed] : steps) {
    search->setText(typed);
    EXPECT_EQ(sheet->listedPeople(), listed) << typed.toStdString();
    // The rows on display are counted as well, since listedPeople() alone would not show a row
    // left behind in the view.
    EXPECT_EQ(testing::rowTexts(*sheet->peopleList()).size(), static_cast<qsizetype>(listed.size()));
  }
  EXPECT_TRUE(checked.complaints().empty());
}

// Choosing a person brings the chips above the list; the list stays where it is under the pointer,
// so that a second click lands on the person under it, in a long list and in a short one.
TEST_F(NewRoomViewTest, TheListStaysUnderThePointerWhileTheChipsComeAndGo) {
  for (const int people : {40, 2}) {
    SCOPED_TRACE(people);
    // Each round has its own world, because the fixture's people would change the length of the
    // list.
    testing::RoomSheetsHarness local;
    local.components.facts->me = "alice";
    for (int at = 0; at < people; ++at) {
      // Counting from 100 keeps three digits in every name, so sorting as text gives the same
      // order as sorting by number, and row 1 is Person 101.
      const std::string id = "p" + std::to_string(100 + at);
      local.addPerson(id, "Person " + std::to_string(100 + at));
    }
    NewRoomView sheet(local.context(), [](const std::string&) {});
    sheet.resize(460, 620);
    sheet.show();
    press(sheet, "Group");
    FormList* list = sheet.peopleList();
    // This index is held across both clicks, so the test also expects that choosing a person
    // leaves the rows in their order.
    const QModelIndex second = list->model()->index(1, 0);
    const QString name = testing::rowText(second);
    // Where the row is on screen (its top; its right end gives way to the form's scroll bar).
    const auto rowTop = [list, second] { return list->viewport()->mapToGlobal(list->visualRect(second).topLeft()); };
    const QPoint top = rowTop();
    // The spot is kept in screen coordinates, as a mouse at rest would be. If the list moves or
    // scrolls when the chips appear, mapping the spot back through the viewport gives a different
    // row and the check below fails.
    const QPoint pointer = list->viewport()->mapToGlobal(list->visualRect(second).center() - QPoint(40, 0));
    ASSERT_TRUE(testing::pressRow(*list, name));
    ASSERT_TRUE(chosen(sheet, name));
    ASSERT_EQ(chipCount(sheet), 1U);
    EXPECT_EQ(rowTop(), top);
    EXPECT_EQ(list->indexAt(list->viewport()->mapFromGlobal(pointer)), second);
    // A second click at the same place takes the same person out again, and the chips go.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->viewport()->mapFromGlobal(pointer));
    EXPECT_FALSE(chosen(sheet, name));
    EXPECT_EQ(chipCount(sheet), 0U);
    EXPECT_EQ(rowTop(), top);
  }
}

TEST_F(NewRoomViewTest, KindsAreExclusiveSegmentsWithTheirTexts) {
  auto sheet = makeSheet();
  auto* start = sheet->confirmButton();
  EXPECT_EQ(start->text(), "Start");
  EXPECT_TRUE(start->isDefault());
  // The name field cannot be found under this name until the channel kind is chosen.
  EXPECT_TRUE(testing::widgetsNamed<QLineEdit>(sheet.get(), "Channel name").isEmpty());
  press(*sheet, "Channel");
  EXPECT_TRUE(widgetNamed<QAbstractButton>(sheet.get(), "Channel")->isChecked());
  EXPECT_FALSE(widgetNamed<QAbstractButton>(sheet.get(), "Message")->isChecked());
  // The same button is kept across the kinds and only its text changes, so the pointer taken above
  // stays good.
  EXPECT_EQ(start->text(), "Create");
  auto* name = widgetNamed<QLineEdit>(sheet.get(), "Channel name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->placeholderText(), "engineering");
  auto* history = widgetNamed<QComboBox>(sheet.get(), "New members see");
  ASSERT_NE(history, nullptr);
  // The order of these entries carries meaning: the first is sent as "full" and the second as
  // "from-join", and another test picks the second by its index.
  EXPECT_EQ(history->itemText(0), "Everything before they joined");
  EXPECT_EQ(history->itemText(1), "Only from when they join");
}

TEST_F(NewRoomViewTest, TogglesChipsAndTheKindChange) {
  auto sheet = makeSheet();
  press(*sheet, "Group");
  world.drain();
  press(*sheet, "Bob Baker");
  press(*sheet, "Carol Clark");
  EXPECT_EQ(sheet->choice().picked, (Ids{"bob", "carol"}));
  ASSERT_EQ(chips(*sheet).size(), 2U);
  // The chip shows a shortened name: "Bob" for Bob Baker.
  EXPECT_EQ(chips(*sheet)[0]->accessibleName(), "Bob");
  EXPECT_TRUE(chosen(*sheet, "Carol Clark"));
  // A chip takes its person out.
  chips(*sheet)[1]->click();
  world.drain();
  EXPECT_EQ(sheet->choice().picked, (Ids{"bob"}));
  EXPECT_FALSE(chosen(*sheet, "Carol Clark"));
  // Carol is picked again so that two people are chosen when the kind changes. With bob alone, the
  // choice would have survived the change.
  press(*sheet, "Carol Clark");
  press(*sheet, "Message");
  world.drain();
  EXPECT_TRUE(sheet->choice().picked.empty());
  EXPECT_TRUE(chips(*sheet).empty());
  EXPECT_FALSE(sheet->confirmButton()->isEnabled());

  // A webhook chosen in a group stays chosen as the only one, though "Who" does not list it.
  press(*sheet, "Group");
  world.drain();
  press(*sheet, "Echo");
  press(*sheet, "Message");
  world.drain();
  EXPECT_EQ(sheet->choice().picked, (Ids{"hook:echo"}));
  EXPECT_TRUE(sheet->confirmButton()->isEnabled());
  // In a direct message another person moves the mark; the same one again clears it.
  press(*sheet, "Bob Baker");
  press(*sheet, "Carol Clark");
  // The picks went from Echo to Bob to Carol, each press replacing the one before. The webhook is
  // replaced like anyone else, although it has no row in this list.
  EXPECT_EQ(sheet->choice().picked, (Ids{"carol"}));
  press(*sheet, "Carol Clark");
  EXPECT_TRUE(sheet->choice().picked.empty());
  EXPECT_FALSE(sheet->confirmButton()->isEnabled());
}

TEST_F(NewRoomViewTest, AnActiveDirectMessageIsHandedOverWithoutARequest) {
  // The room that was left comes first and has the same partner, so taking the first direct
  // message with bob without looking at its state would open the wrong one.
  world.addRoom("d-left", model::RoomType::dm, "left");
  world.addRoom("d-bob", model::RoomType::dm);
  world.model->partners = {{"d-left", "bob"}, {"d-bob", "bob"}};
  auto sheet = makeSheet();
  press(*sheet, "Bob Baker");
  press(*sheet, "Start");
  world.drain();
  EXPECT_EQ(created, Ids{"d-bob"});
  // An existing room goes straight to the callback; the model is not asked to create anything.
  EXPECT_TRUE(world.model->calls.empty());

  // Only the left one: a new direct message.
  world.model->roomList.erase(world.model->roomList.begin() + 1);
  created.clear();
  auto again = makeSheet();
  press(*again, "Bob Baker");
  press(*again, "Start");
  world.drain();
  // The fake writes each request as kind, people in brackets, name and history, with a dash for a
  // value that was not given. A direct message gives neither of the last two.
  EXPECT_EQ(world.model->calls, Ids{"createRoom dm [bob] - -"});
  // The fake answers "new-room" unless a test sets another result.
  EXPECT_EQ(created, Ids{"new-room"});
}

TEST_F(NewRoomViewTest, SendsTrimmedNamesAndTheHistory) {
  auto sheet = makeSheet();
  press(*sheet, "Channel");
  auto* name = widgetNamed<QLineEdit>(sheet.get(), "Channel name");
  name->setText("  ");
  EXPECT_FALSE(sheet->confirmButton()->isEnabled());
  name->setText(QStringLiteral("\u00A0eng\t"));
  // Index 1 is "Only from when they join", which the request below carries as "from-join".
  widgetNamed<QComboBox>(sheet.get(), "New members see")->setCurrentIndex(1);
  EXPECT_TRUE(sheet->confirmButton()->isEnabled());
  // Return confirms while the button is enabled.
  QTest::keyClick(name, Qt::Key_Return);
  world.drain();
  // Both the no-break space and the tab are gone from the name. The empty brackets show that a
  // channel needs nobody picked.
  ASSERT_EQ(world.model->calls, Ids{"createRoom channel [] eng from-join"});

  auto group = makeSheet();
  press(*group, "Group");
  world.drain();
  press(*group, "Bob Baker");
  // A blank name does not hold a group back as it does a channel: the request goes out with a dash
  // in place of the name.
  widgetNamed<QLineEdit>(group.get(), "Group name")->setText("    ");
  press(*group, "Create");
  world.drain();
  EXPECT_EQ(world.model->calls.back(), "createRoom group [bob] - full");
}

// A name longer than a conversation's may be is cut in the field, whichever way it came, and the
// sheet says so; the room is asked for with the name that fits, never with one its first message
// could not carry.
TEST_F(NewRoomViewTest, ANameLongerThanAConversationsIsCutInTheFieldAndSaid) {
  // This one character takes two UTF-16 units, and QString counts units. After 99 letters the text
  // is 101 units long, so a cut at exactly 100 would keep half the character; the field has to
  // stop at 99.
  const QString rocket = QString::fromUtf8("\U0001F680");
  enum class Way { set, paste, typed };
  struct Case {
    const char* label;
    QString before;
    Way way;
    QString given;
    QString kept;
  };
  const Case cases[] = {
      {"111 letters set", {}, Way::set, QString(111, u'n'), QString(100, u'n')},
      {"a paste ending in half a character", {}, Way::paste, QString(99, u'n') + rocket, QString(99, u'n')},
      {"a letter typed at the limit", QString(100, u'n'), Way::typed, QStringLiteral("x"), QString(100, u'n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The recorded calls outlive the sheet, and each round expects exactly one.
    world.model->calls.clear();
    auto sheet = makeSheet();
    press(*sheet, "Group");
    world.drain();
    press(*sheet, "Bob Baker");
    press(*sheet, "Carol Clark");
    auto* name = widgetNamed<QLineEdit>(sheet.get(), "Group name");
    name->setText(c.before);
    // In the third case the field already holds 100 letters here. That is the limit itself, so
    // nothing has been cut yet.
    EXPECT_FALSE(sheet->nameCut());
    switch (c.way) {
      case Way::set: name->setText(c.given); break;
      case Way::paste:
        QGuiApplication::clipboard()->setText(c.given);
        name->paste();
        break;
      case Way::typed:
        name->setFocus();
        // Moves the cursor to the end without selecting. If the text were selected, the typed
        // letter would replace it and the limit would never be met.
        name->end(false);
        QTest::keyClicks(name, c.given);
        break;
    }
    EXPECT_EQ(name->text(), c.kept);
    // The choice must hold the shortened text as well, because the request is built from the
    // choice and not from the field.
    EXPECT_EQ(sheet->choice().name, c.kept);
    EXPECT_TRUE(sheet->nameCut());
    QLabel* said = widgetNamed<QLabel>(sheet.get(), QString::fromUtf8(kRoomNameCut));
    ASSERT_NE(said, nullptr);
    EXPECT_TRUE(said->isVisible());
    EXPECT_EQ(said->textFormat(), Qt::PlainText);
    press(*sheet, "Create");
    world.drain();
    ASSERT_EQ(world.model->calls.size(), 1U);
    EXPECT_EQ(world.model->calls[0], "createRoom group [bob,carol] " + c.kept.toStdString() + " full");
    // A shorter name takes the sentence away.
    name->backspace();
    // One character fewer, 99 or 98 depending on the case, is enough to withdraw the notice.
    EXPECT_FALSE(sheet->nameCut());
    EXPECT_FALSE(said->isVisible());
  }
}

TEST_F(NewRoomViewTest, BusyAndAHeldCreationKeepTheButtonDisabled) {
  world.model->holdCreate = true;
  auto sheet = makeSheet();
  press(*sheet, "Bob Baker");
  // The flag is set before the notice goes out, since the sheet learns of the new state through
  // that notice.
  world.model->busyFlag = true;
  world.model->tell(model::AppField::busy);
  EXPECT_FALSE(sheet->confirmButton()->isEnabled());
  world.model->busyFlag = false;
  world.model->tell(model::AppField::busy);
  // This has to stop the test if it fails: clicks on a disabled button do nothing, and the check
  // for a single request would no longer show what it is meant to.
  ASSERT_TRUE(sheet->confirmButton()->isEnabled());

  // Two quick presses, before the model's task has even begun: one room.
  sheet->confirmButton()->click();
  sheet->confirmButton()->click();
  QTest::keyClick(sheet.get(), Qt::Key_Return);
  world.drain();
  // Two clicks and a Return key make one request, so the sheet must block further attempts as soon
  // as the first press is handled, not when the model gets round to it.
  EXPECT_EQ(world.model->calls.size(), 1U);
  EXPECT_FALSE(sheet->confirmButton()->isEnabled());
  // A creation that is still waiting must not trap the user in the sheet.
  EXPECT_TRUE(widgetNamed<QPushButton>(sheet.get(), "Cancel")->isEnabled());
  // Releases the creation held since the first click; only now does the callback receive the room.
  world.model->creations.answer("room-9");
  world.drain();
  EXPECT_EQ(created, Ids{"room-9"});
  EXPECT_TRUE(sheet->confirmButton()->isEnabled());
}

// The service's sentence that holds one long word breaks inside it within the sheet.
TEST_F(NewRoomViewTest, AFailureSentenceWithALongWordBreaksWithinTheSheet) {
  world.model->createdRoom = std::nullopt;
  // The sentence starts with "That" because problemLabel() looks for it. The rest is a single word
  // without a break.
  world.model->failureSentence = "That " + testing::unbrokenWord().toStdString();
  auto sheet = makeSheet();
  press(*sheet, "Group");
  world.drain();
  press(*sheet, "Carol Clark");
  widgetNamed<QLineEdit>(sheet.get(), "Group name")->setText("Launch");
  press(*sheet, "Create");
  world.drain();
  ASSERT_TRUE(sheet->problem().has_value());
  // This is narrower than the 460 pixels of makeSheet(), so the sentence has to be laid out again
  // for the new width.
  testing::showAtWidth(*sheet, 420);
  EXPECT_TRUE(testing::fitsInWindow(*sheet, problemLabel(*sheet)));
}

TEST_F(NewRoomViewTest, AFailureShowsTheBannersSentenceAndKeepsEveryChoice) {
  world.model->createdRoom = std::nullopt;
  world.model->failureSentence = "That name is taken.";
  auto sheet = makeSheet();
  press(*sheet, "Group");
  world.drain();
  press(*sheet, "Carol Clark");
  widgetNamed<QLineEdit>(sheet.get(), "Group name")->setText("Launch");
  press(*sheet, "Create");
  world.drain();
  EXPECT_TRUE(created.empty());
  ASSERT_TRUE(sheet->problem().has_value());
  EXPECT_EQ(*sheet->problem(), "That name is taken.");
  // The model keeps the sentence for the banner as well; showing it in the sheet does not take it
  // away from there.
  EXPECT_EQ(world.model->errorText, "That name is taken.");
  WrappingText* problem = problemLabel(*sheet);
  ASSERT_NE(problem, nullptr);
  EXPECT_EQ(problem->plainText(), "That name is taken.");
  // Everything chosen is still there after the failure, which is what lets the second press below
  // try again without filling in the form.
  EXPECT_EQ(sheet->choice().picked, Ids{"carol"});
  EXPECT_EQ(sheet->choice().name, "Launch");
  EXPECT_TRUE(sheet->confirmButton()->isEnabled());

  // The next press clears the sentence first; a cancellation shows nothing, though the banner still
  // holds the sentence of the attempt before.
  world.model->holdCreate = true;
  press(*sheet, "Create");
  world.drain();
  EXPECT_FALSE(sheet->problem().has_value());
  EXPECT_EQ(problemLabel(*sheet), nullptr);
  // An empty answer to a held creation stands for the cancellation. The sheet must not fall back
  // on errorText, which still holds the sentence from the first attempt.
  world.model->creations.answer(std::nullopt);
  world.drain();
  EXPECT_FALSE(sheet->problem().has_value());
  EXPECT_EQ(problemLabel(*sheet), nullptr);
}

TEST_F(NewRoomViewTest, CancelAndEscapeCloseWithoutARequest) {
  for (const bool escape : {false, true}) {
    auto sheet = makeSheet();
    // The spy is connected before the sheet is closed, so that it catches the signal; exactly one
    // is expected for either way of closing.
    QSignalSpy rejected(sheet.get(), &QDialog::rejected);
    press(*sheet, "Bob Baker");
    if (escape) {
      QTest::keyClick(sheet.get(), Qt::Key_Escape);
    } else {
      press(*sheet, "Cancel");
    }
    EXPECT_EQ(rejected.size(), 1);
    EXPECT_FALSE(sheet->isVisible());
  }
  // Draining first gives a request that was wrongly queued the chance to show up in calls.
  world.drain();
  EXPECT_TRUE(world.model->calls.empty());
  EXPECT_TRUE(created.empty());
}

class NewRoomScreenshots : public ::testing::TestWithParam<look::Appearance> {};

TEST_P(NewRoomScreenshots, GroupWithTwoChips) {
  // Declared first and therefore destroyed last, so the appearance stays in force for as long as
  // both sheets exist.
  const testing::AppearanceScope scope(GetParam());
  // These tests do not use the fixture above, so its constructor has not set the locale for them.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  testing::RoomSheetsHarness world;
  world.components.facts->me = "alice";
  world.addPerson("bob", "Bob Baker");
  world.addPerson("carol", "Carol Clark");
  world.addPerson("dave", "Dave Dunn");
  world.addPerson("bot:ai", "Assistant");
  world.components.facts->presenceMap["bob"] = "auto";
  NewRoomView sheet(world.context(), [](const std::string&) {});
  widgetNamed<QAbstractButton>(&sheet, "Group")->click();
  world.drain();
  // Picks go through toggle() directly here; the pictures need the resulting state, not the
  // clicks.
  sheet.toggle("bob");
  sheet.toggle("carol");
  widgetNamed<QLineEdit>(&sheet, "Group name")->setText("Launch");
  world.drain();
  testing::saveScreenshot(sheet, QStringLiteral("rooms"), QStringLiteral("new-conversation-group"), GetParam(),
                          QSize(460, 620));
  // 111 letters are over the limit of 100, so this second picture shows the notice about the
  // shortened name.
  widgetNamed<QLineEdit>(&sheet, "Group name")->setText(QString(111, u'n'));
  testing::saveScreenshot(sheet, QStringLiteral("rooms"), QStringLiteral("new-conversation-name-cut"), GetParam(),
                          QSize(460, 620));
  NewRoomView message(world.context(), [](const std::string&) {});
  message.toggle("carol");
  testing::saveScreenshot(message, QStringLiteral("rooms"), QStringLiteral("new-conversation-message"), GetParam(),
                          QSize(460, 520));
  // Carol stays picked while the search hides every row, so this picture has a choice together
  // with an empty result.
  widgetNamed<QLineEdit>(&message, "Search people")->setText("zzz");
  testing::saveScreenshot(message, QStringLiteral("rooms"), QStringLiteral("new-conversation-no-match"), GetParam(),
                          QSize(460, 520));
}

INSTANTIATE_TEST_SUITE_P(Appearances, NewRoomScreenshots, ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
