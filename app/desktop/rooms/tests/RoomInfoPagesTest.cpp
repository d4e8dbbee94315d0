/*
 * Drives the alerts page and the webhooks page of the details sheet against the fake model, with
 * real widgets that are clicked and typed into. A test seeds the model, opens a page, acts on it
 * and calls drain() so that pending work finishes, then checks both what the widgets show and the
 * texts the model logged in calls. Where an answer has to come late, a hold flag parks the request
 * and answer() releases it. The last suite saves pictures of the sheet for each appearance and
 * measures the row of an overlong name.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/desktop/components/ApplicationStyle.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/LineLabel.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/rooms/IntegrationsView.h"
#include "app/desktop/rooms/TrellanAlertsView.h"
#include "app/desktop/rooms/tests/RoomInfoFixture.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/MoreMenuRow.h"

namespace corvane::app::desktop {
namespace {

using Calls = std::vector<std::string>;
using List = std::vector<std::string>;

// Opens the alerts page by itself, without the sheet around it. The default room c1 starts with
// one stored topic, pelmark.p1.
class TrellanAlertsViewTest : public ::testing::Test {
 protected:
  // Nothing is drained here, and tests read the switches straight after the call, so the page has
  // to fill them from settings the model already holds.
  std::unique_ptr<TrellanAlertsView> page(const std::string& roomId = "c1") {
    auto view = std::make_unique<TrellanAlertsView>(world.world.context(), roomId);
    view->show();
    return view;
  }
  // Picks the saves out of the model's call log in their order. Comparing the whole result with a
  // list therefore also fails on a save too many, not just on a wrong one.
  std::vector<std::string> saves() const {
    std::vector<std::string> out;
    for (const std::string& call : world.world.model->calls) {
      if (call.starts_with("saveRoomSettings")) out.push_back(call);
    }
    return out;
  }
  // The world must be declared before the reference below, which is bound to the model inside it;
  // members are initialised in the order of declaration.
  testing::RoomInfoWorld world;
  testing::FakeRoomSheetsModel& model = world.model();
};

TEST_F(TrellanAlertsViewTest, ShowsSixGroupsOfTwentySwitchesFromTheStoredChoices) {
  auto view = page();
  EXPECT_EQ(view->findChildren<FormSection*>().size(), 6);
  EXPECT_EQ(view->topicSwitches().size(), 20u);
  // The single stored topic lets one room show both states: its own switch is on and another one
  // is off.
  EXPECT_TRUE(view->topicSwitch("pelmark.p1")->isChecked());
  EXPECT_FALSE(view->topicSwitch("incident.opened")->isChecked());
  EXPECT_EQ(view->projectsSection(), nullptr);

  // No settings: all off, no projects; a switch saves a list of one.
  auto none = page("g2");
  // The fixture adds no room g2 and gives it no settings, so this page starts from nothing at all.
  for (const auto& [id, box] : none->topicSwitches()) EXPECT_FALSE(box->isChecked()) << id;
  EXPECT_EQ(none->projectsSection(), nullptr);
  none->topicSwitch("ops.overdue")->click();
  world.drain();
  EXPECT_EQ(saves(), (Calls{R"(saveRoomSettings g2 {"trellan":["ops.overdue"]})"}));
}

TEST_F(TrellanAlertsViewTest, EachSwitchSavesTheWholeSortedListKeepingUnknownCodes) {
  // No switch stands for zz.custom, and the two codes are stored out of order. The first save must
  // therefore both carry a code the page cannot show and put the list in order.
  model.settings["c1"].trellan = List{"zz.custom", "pelmark.p1"};
  auto view = page();
  view->topicSwitch("incident.opened")->click();
  // Each click is answered before the next one, so each list builds on the one just stored: three
  // codes, then two without pelmark.p1, then zz.custom alone.
  world.drain();
  EXPECT_TRUE(view->topicSwitch("incident.opened")->isChecked());
  view->topicSwitch("pelmark.p1")->click();
  world.drain();
  view->topicSwitch("incident.opened")->click();
  world.drain();
  EXPECT_EQ(saves(), (Calls{R"(saveRoomSettings c1 {"trellan":["incident.opened","pelmark.p1","zz.custom"]})",
                            R"(saveRoomSettings c1 {"trellan":["incident.opened","zz.custom"]})",
                            R"(saveRoomSettings c1 {"trellan":["zz.custom"]})"}));

  // The last one off saves an empty list.
  model.settings["c1"].trellan = List{"pelmark.p1"};
  // Writing into the fake's settings does not reach the open page. Without tell() the switch would
  // still be off from the steps above, and the click would turn it on instead of off.
  model.tell(model::AppField::roomSettings);
  view->topicSwitch("pelmark.p1")->click();
  world.drain();
  EXPECT_EQ(saves().back(), R"(saveRoomSettings c1 {"trellan":[]})");

  // A refused save shows the stored state again.
  model.saveSettingsSucceeds = false;
  // The click itself ticks the box before any answer is there. Once the save is refused the box
  // must go back to the stored list, which is empty by now.
  view->topicSwitch("sprint.blocked")->click();
  world.drain();
  EXPECT_FALSE(view->topicSwitch("sprint.blocked")->isChecked());
  EXPECT_EQ(model.errorText, "That didn't work.");
}

TEST_F(TrellanAlertsViewTest, TwoSwitchesDuringAHeldAnswerSaveOneAfterTheOther) {
  // With this flag the save requests pile up in settingsSaves unanswered, which keeps the first
  // save open while the second switch is clicked.
  model.holdSettings = true;
  auto view = page();
  view->topicSwitch("incident.opened")->click();
  view->topicSwitch("security.alert")->click();
  world.drain();
  EXPECT_EQ(model.settingsSaves.asked.size(), 1u) << "the second waits for the first";
  model.settingsSaves.answer(true);
  world.drain();
  ASSERT_EQ(model.settingsSaves.asked.size(), 2u);
  // The second list is built from the outcome of the first save, not from what was stored at the
  // time of the click. Built from the old list it would lack incident.opened and so undo the first
  // choice.
  EXPECT_EQ(model.settingsSaves.asked[1],
            R"(saveRoomSettings c1 {"trellan":["incident.opened","pelmark.p1","security.alert"]})");
  model.settingsSaves.answer(true);
  world.drain();
  EXPECT_EQ(model.settings["c1"].trellan, (List{"incident.opened", "pelmark.p1", "security.alert"}));
}

TEST_F(TrellanAlertsViewTest, ProjectsShowOnlyWhenThePlatformListsThem) {
  // A list that is present but empty counts like an absent one: a section without switches is not
  // shown.
  model.settings["c1"].projects = std::vector<model::RoomSettings::Project>{};
  auto empty = page();
  EXPECT_EQ(empty->projectsSection(), nullptr);

  model.settings["c1"].projects =
      std::vector<model::RoomSettings::Project>{{"web", "Web & API"}, {"app", "Phone app"}};
  // The project is chosen before the page is opened, so this page needs no tell() to see it.
  model.settings["c1"].trellanProjects = List{"app"};
  auto view = page();
  ASSERT_NE(view->projectsSection(), nullptr);
  EXPECT_EQ(view->projectsSection()->footer()->text(), "None chosen means every project.");
  EXPECT_EQ(view->projectSwitch("web")->accessibleName(), "Web & API");
  EXPECT_TRUE(view->projectSwitch("app")->isChecked());
  view->projectSwitch("web")->click();
  world.drain();
  // Project choices are saved in their own field and the topics stay out of the message. The ids
  // are sorted, app before web, although the platform lists web first.
  EXPECT_EQ(saves().back(), R"(saveRoomSettings c1 {"trellanProjects":["app","web"]})");
}

// Opens the webhooks page for g1, which alice owns, either alone through page() or inside the
// details sheet through webhooksIn().
class IntegrationsViewTest : public ::testing::Test {
 protected:
  // Opening the page asks for the list, and the drain lets that answer in. The log therefore
  // starts with "loadHooks g1", and the first call a test causes itself stands at index 1.
  std::unique_ptr<IntegrationsView> page() {
    auto view = std::make_unique<IntegrationsView>(world.world.context(), "g1");
    view->show();
    world.drain();
    return view;
  }
  // The page over "GitHub" (h7) once it created "CI" and shows its address.
  std::unique_ptr<IntegrationsView> pageAfterCreatingCI() {
    // The webhook has to be in the model before the page opens, because the page reads the list on
    // opening.
    model.hooks["g1"] = {model::Hook{"h7", "GitHub", "hook:h7"}};
    auto view = page();
    view->nameField()->setText("CI");
    view->addButton()->click();
    world.drain();
    EXPECT_TRUE(view->created().has_value());
    return view;
  }
  // The webhooks page pushed in the details sheet of g1, shown.
  IntegrationsView* webhooksIn(RoomInfoView& sheet) {
    sheet.show();
    world.drain();
    sheet.showWebhooks();
    world.drain();
    // The cast gives null when the sheet shows some other page, so callers assert on the result
    // before they use it.
    return qobject_cast<IntegrationsView*>(sheet.page());
  }
  // Rows are counted among the webhooks shown at that moment, so the same index can mean another
  // webhook after a removal. The menu's first action is "Remove", which RemoveActsAtOnce checks by
  // its text.
  void removeRow(IntegrationsView& view, std::size_t row) {
    auto* more = static_cast<look::MoreMenuButton*>(view.moreButtons().at(row));
    more->menu()->actions().value(0)->trigger();
    world.drain();
  }
  testing::RoomInfoWorld world;
  testing::FakeRoomSheetsModel& model = world.model();
};

TEST_F(IntegrationsViewTest, AddIsEnabledOnlyForANameOfMoreThanBlanks) {
  auto view = page();
  EXPECT_FALSE(view->newHookSection()->isVisible());
  EXPECT_FALSE(view->addButton()->isEnabled());
  view->nameField()->setText(" \t");
  EXPECT_FALSE(view->addButton()->isEnabled());
  view->nameField()->setText(" GitHub ");
  EXPECT_TRUE(view->addButton()->isEnabled());
  view->addButton()->click();
  world.drain();
  // The blanks around the name are gone from the request, and a successful creation is followed by
  // a second load, which is how the new webhook gets into the list.
  EXPECT_EQ(model.calls, (Calls{"loadHooks g1", "createHook g1 GitHub", "loadHooks g1"}));
}

// A list that could not be read is said, and the webhooks shown before stay.
TEST_F(IntegrationsViewTest, AFailedLoadIsSaidAndKeepsTheWebhooksShown) {
  model.hooks["g1"] = {model::Hook{"h7", "GitHub", "hook:h7"}};
  auto view = page();
  ASSERT_EQ(view->hooks().size(), 1u);
  // Set only after the page has opened, so the first load succeeds and the one after the creation
  // fails. Set earlier, there would be no shown webhook left to keep.
  model.hooksLoadSucceeds = false;
  model.failureSentence = "Webhooks unavailable.";
  view->nameField()->setText("CI");
  view->addButton()->click();
  world.drain();
  EXPECT_EQ(model.calls.back(), "loadHooks g1");
  EXPECT_EQ(model.errorText, "Webhooks unavailable.");
  ASSERT_EQ(view->hooks().size(), 1u) << "the failure wipes nothing shown";
  EXPECT_EQ(view->hooks().front().id, "h7");
}

TEST_F(IntegrationsViewTest, ACreationShowsItsAddressOnceAndAFailureShowsNone) {
  auto view = page();
  view->nameField()->setText("CI");
  view->addButton()->click();
  world.drain();
  EXPECT_EQ(view->created(), "https://api.example.test/hooks/h1");
  EXPECT_TRUE(view->newHookSection()->isVisible());
  // The address comes from the answer to the creation; a listed webhook carries just an id, a name
  // and a user, so the page has no second source for it.
  EXPECT_EQ(view->addressLabel()->text(), "https://api.example.test/hooks/h1");
  EXPECT_TRUE(view->nameField()->text().isEmpty());
  ASSERT_EQ(view->hooks().size(), 1u);
  EXPECT_EQ(view->hooks()[0].name, "CI");
  EXPECT_EQ(view->moreButtons().size(), 1u);

  view->copyButton()->click();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text(), "https://api.example.test/hooks/h1");
  // Klipper and other clipboard managers that know this hint keep the text out of their history.
  // The address travels with it because whoever has the address can post to the room.
  EXPECT_EQ(data->data("x-kde-passwordManagerHint"), QByteArray("secret"));

  model.hookSucceeds = false;
  view->nameField()->setText("Deploys");
  view->addButton()->click();
  world.drain();
  // The failed creation also takes away the address of the earlier one, so no address on screen
  // can be mistaken for that of "Deploys". The typed name is cleared in this case too.
  EXPECT_EQ(view->created(), std::nullopt);
  EXPECT_FALSE(view->newHookSection()->isVisible());
  EXPECT_TRUE(view->nameField()->text().isEmpty());
  EXPECT_EQ(model.errorText, "That didn't work.");
}

TEST_F(IntegrationsViewTest, AddStaysDisabledWhileACreationRuns) {
  model.holdHook = true;
  auto view = page();
  view->nameField()->setText("CI");
  view->addButton()->click();
  world.drain();
  EXPECT_FALSE(view->addButton()->isEnabled());
  // Calling create() directly goes past the disabled button, so the method has to refuse by itself
  // while a creation is running. The click below tries the other way in, and one request in total
  // shows that both were stopped.
  view->create();
  view->addButton()->click();
  world.drain();
  EXPECT_EQ(model.hookCreations.asked.size(), 1u);
  model.hookCreations.answer(std::string("https://api.example.test/hooks/h9"));
  world.drain();
  EXPECT_EQ(view->created(), "https://api.example.test/hooks/h9");
  // The field needs a fresh name first, as Add depends on the text as well as on the running
  // creation. Enabled now means that the answer has ended the wait.
  view->nameField()->setText("More");
  EXPECT_TRUE(view->addButton()->isEnabled());
}

TEST_F(IntegrationsViewTest, RemoveActsAtOnce) {
  model.hooks["g1"] = {model::Hook{"h7", "GitHub", "hook:h7"}, model::Hook{"h8", "CI", "hook:h8"}};
  auto view = page();
  ASSERT_EQ(view->moreButtons().size(), 2u);
  auto* more = static_cast<look::MoreMenuButton*>(view->moreButtons()[0]);
  QAction* remove = more->menu()->actions().value(0);
  ASSERT_NE(remove, nullptr);
  EXPECT_EQ(remove->text(), "Remove");
  // The tint marks the action as one that destroys something. It is the only warning, since the
  // deletion is sent by the trigger itself with no question in between.
  EXPECT_EQ(tintOf(*remove), MenuItemTint::destructive);
  remove->trigger();
  world.drain();
  // Index 0 is the load made when the page opened, so the deletion is the first call after it.
  EXPECT_EQ(model.calls[1], "deleteHook g1 h7");
  ASSERT_EQ(view->hooks().size(), 1u);
  EXPECT_EQ(view->hooks()[0].id, "h8");
}

TEST_F(IntegrationsViewTest, ReturnInTheNameFieldNeitherClosesTheSheetNorCreates) {
  RoomInfoView sheet(world.world.context(), "g1");
  IntegrationsView* hooks = webhooksIn(sheet);
  ASSERT_NE(hooks, nullptr);
  // A QDialog passes Return in a line edit on to its default button, and push buttons inside a
  // dialog are auto-default unless told otherwise. Without care on the page's side the key would
  // press one of the sheet's buttons.
  QSignalSpy finished(&sheet, &QDialog::finished);
  hooks->nameField()->setFocus();
  hooks->nameField()->setText("GitHub");
  // Qt reports the main key as Key_Return and the one on the keypad as Key_Enter, so a page that
  // handles just one of them would still fail here.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    QTest::keyClick(hooks->nameField(), key);
    world.drain();
    EXPECT_EQ(finished.count(), 0) << key;
    EXPECT_TRUE(sheet.isVisible()) << key;
    EXPECT_EQ(hooks->nameField()->text(), "GitHub") << key;
  }
  for (const std::string& call : model.calls) EXPECT_FALSE(call.starts_with("createHook")) << call;
}

// Opened from its row, by the pointer or the keys, the page waits in the name field: what a person
// types next names a webhook instead of going nowhere.
TEST_F(IntegrationsViewTest, OpenedFromItsRowTheKeysWaitInTheNameField) {
  for (const bool byKeys : {false, true}) {
    RoomInfoView sheet(world.world.context(), "g1");
    sheet.show();
    world.drain();
    // Qt gives keyboard focus only within the active window; without this call focusWidget() would
    // not report the field.
    QApplication::setActiveWindow(&sheet);
    auto* row = desktop::testing::widgetNamed<QPushButton>(&sheet, "Webhooks");
    ASSERT_NE(row, nullptr);
    if (byKeys) {
      row->setFocus();
      QTest::keyClick(row, Qt::Key_Space);
    } else {
      QTest::mouseClick(row, Qt::LeftButton);
    }
    world.drain();
    auto* hooks = qobject_cast<IntegrationsView*>(sheet.page());
    ASSERT_NE(hooks, nullptr) << byKeys;
    ASSERT_EQ(QApplication::focusWidget(), hooks->nameField()) << byKeys;
    // The keys are sent to whatever has the focus instead of to the field by name, so the text
    // arrives there only if opening the page moved the focus.
    QTest::keyClicks(QApplication::focusWidget(), "CI");
    EXPECT_EQ(hooks->nameField()->text(), "CI") << byKeys;
  }
}

// "Add" pressed from the keyboard: the new address's "Copy URL" takes the keys, or after a failed
// creation the name field does; never the sheet's Back, which the disabled Add would pass them to.
TEST_F(IntegrationsViewTest, AfterAddTheKeysGoToTheNewAddressOrBackToTheField) {
  RoomInfoView sheet(world.world.context(), "g1");
  IntegrationsView* hooks = webhooksIn(sheet);
  ASSERT_NE(hooks, nullptr);
  QApplication::setActiveWindow(&sheet);
  // An ASSERT inside a lambda leaves the lambda alone, not the test, so after a failed one the
  // checks below still run and may fail as well.
  const auto addFromTheKeyboard = [&](const QString& name) {
    hooks->nameField()->setFocus();
    QTest::keyClicks(hooks->nameField(), name);
    // Add can take the focus because the typed name has enabled it. It is disabled again while the
    // creation runs, and a widget that gets disabled loses its focus, which is why the page must
    // place it anew.
    hooks->addButton()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), hooks->addButton());
    QTest::keyClick(hooks->addButton(), Qt::Key_Space);
    world.drain();
  };
  addFromTheKeyboard(QStringLiteral("CI"));
  ASSERT_TRUE(hooks->created().has_value());
  EXPECT_EQ(QApplication::focusWidget(), hooks->copyButton());

  model.hookSucceeds = false;
  addFromTheKeyboard(QStringLiteral("Deploys"));
  EXPECT_FALSE(hooks->created().has_value());
  EXPECT_EQ(QApplication::focusWidget(), hooks->nameField());
}

TEST_F(IntegrationsViewTest, TheNewAddressGoesWithItsWebhook) {
  auto view = pageAfterCreatingCI();
  ASSERT_EQ(view->moreButtons().size(), 2u);

  // Removing another webhook keeps the address; removing its own takes the card away.
  removeRow(*view, 0);
  EXPECT_TRUE(view->newHookSection()->isVisible());
  ASSERT_EQ(view->hooks().size(), 1u);
  // With GitHub gone CI has moved up from row 1 to row 0, so the same index now removes the
  // webhook the address belongs to.
  removeRow(*view, 0);
  EXPECT_TRUE(view->hooks().empty());
  EXPECT_EQ(view->created(), std::nullopt);
  EXPECT_FALSE(view->newHookSection()->isVisible());
  // The label is emptied as well as hidden, so the old address does not linger in a widget nobody
  // sees.
  EXPECT_TRUE(view->addressLabel()->text().isEmpty());
}

TEST_F(IntegrationsViewTest, AnAddressWhoseWebhookLeftTheListGoesAtTheNextLoad) {
  auto view = pageAfterCreatingCI();
  // Another manager removes the new one; the list loaded after this page's next removal lacks it.
  std::erase_if(model.hooks["g1"], [](const model::Hook& hook) { return hook.name == "CI"; });
  // Row 0 is GitHub, so the page does not remove the created webhook itself. The address goes
  // because the list loaded afterwards no longer has CI in it.
  removeRow(*view, 0);
  EXPECT_EQ(model.calls.back(), "loadHooks g1");
  EXPECT_EQ(view->created(), std::nullopt);
  EXPECT_FALSE(view->newHookSection()->isVisible());
}

// The hook list as the model reads it from the service, one hook named `name`.
std::vector<model::Hook> listedWithName(const std::string& name) {
  // The text goes through the real decoder, so whatever decoding does to a name happens here as
  // well. The name is put in without escaping and must hold no quotes or backslashes; value()
  // throws if the text cannot be decoded.
  const std::string listed = R"({"hooks":[{"id":"h1","botUser":"hook:h1","name":")" + name + "\"}]}";
  return model::decodeHookList(listed).value();
}

TEST_F(IntegrationsViewTest, TheNameFieldTakesNoMoreCharactersThanTheService) {
  // The bound counts characters, while a QString counts UTF-16 units, of which an emoji takes two.
  // A full field of emoji is thus twice the bound in length, and a plain limit on units would cut
  // it at half.
  const auto bound = static_cast<qsizetype>(model::kMaxHookNameCharacters);
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // a surrogate pair
  struct Case {
    const char* what;
    QString given;
    QString kept;
  };
  // The third case holds the bound in characters but one unit more, and must stay whole. In the
  // fourth the letters alone fill the field, so the emoji has to go entirely; half of a surrogate
  // pair would be broken text.
  const Case cases[] = {
      {"letters past the bound", QString(bound + 50, u'a'), QString(bound, u'a')},
      {"emoji past the bound", emoji.repeated(bound + 1), emoji.repeated(bound)},
      {"an emoji as the last character", QString(bound - 1, u'a') + emoji, QString(bound - 1, u'a') + emoji},
      {"an emoji one past the bound", QString(bound, u'a') + emoji, QString(bound, u'a')},
      {"a name within it", QStringLiteral("GitHub"), QStringLiteral("GitHub")},
  };
  auto view = page();
  for (const Case& c : cases) {
    view->nameField()->setText(c.given);
    EXPECT_EQ(view->nameField()->text(), c.kept) << c.what;
  }
  // Typed and pasted text stops at the bound too, and that is the name sent.
  view->nameField()->setText(QString(bound - 2, u'b'));
  view->nameField()->end(false);
  // Two places are left, so x and y go in and z is dropped.
  QTest::keyClicks(view->nameField(), QStringLiteral("xyz"));
  EXPECT_EQ(view->nameField()->text(), QString(bound - 2, u'b') + QStringLiteral("xy"));
  view->nameField()->setText(QString(bound - 1, u'c'));
  view->nameField()->end(false);
  // One place is left for two emoji: the first goes in with both its units and the second is
  // dropped.
  view->nameField()->insert(emoji + emoji);
  EXPECT_EQ(view->nameField()->text(), QString(bound - 1, u'c') + emoji);
  view->addButton()->click();
  world.drain();
  EXPECT_EQ(model.calls.at(1), "createHook g1 " + (QString(bound - 1, u'c') + emoji).toStdString());
}

TEST_F(IntegrationsViewTest, AListedNameOfAMebibyteShowsCutToTheBound) {
  // 1 << 20 is 1,048,576 letters, far past the bound. The field's own limit does not help here, as
  // this name comes from the list and was never typed.
  model.hooks["g1"] = listedWithName(std::string(std::size_t{1} << 20, 'n'));
  auto view = page();
  ASSERT_EQ(view->hooks().size(), 1u);
  EXPECT_EQ(view->hooks().front().name, std::string(model::kMaxHookNameCharacters, 'n'));
  const auto labels = view->findChildren<LineLabel*>();
  ASSERT_EQ(labels.size(), 1);
  // fullText() is the text before it is shortened to fit the row, so the label was handed the cut
  // name and not the whole mebibyte.
  EXPECT_EQ(labels.front()->fullText(), QString(static_cast<qsizetype>(model::kMaxHookNameCharacters), u'n'));
}

class RoomInfoPageScreenshots : public ::testing::TestWithParam<look::Appearance> {};

TEST_P(RoomInfoPageScreenshots, WebhooksWithANewAddressAndAlerts) {
  // Declared before the world and the sheet, so it is in place before a widget is built and is
  // destroyed after them.
  const testing::AppearanceScope scope(GetParam());
  testing::RoomInfoWorld world;
  world.model().hooks["g1"] = {model::Hook{"h1", "GitHub", "hook:h1"}};
  RoomInfoView sheet(world.world.context(), "g1");
  world.drain();
  sheet.showWebhooks();
  world.drain();
  auto* hooks = qobject_cast<IntegrationsView*>(sheet.page());
  ASSERT_NE(hooks, nullptr);
  hooks->nameField()->setText("CI");
  hooks->create();
  world.drain();
  testing::saveScreenshot(sheet, QStringLiteral("rooms"), QStringLiteral("details-webhooks"), GetParam(),
                          QSize(520, 620));
  // The fixture makes alice a moderator of c1. Here she owns it, which matches the case in which
  // roomInfoPlan offers the alerts.
  world.model().memberLists["c1"] = {{"alice", "owner"}};
  world.model().settings["c1"].projects = std::vector<model::RoomSettings::Project>{{"web", "Web"}};
  RoomInfoView channel(world.world.context(), "c1");
  world.drain();
  channel.showAlerts();
  testing::saveScreenshot(channel, QStringLiteral("rooms"), QStringLiteral("details-alerts"), GetParam(),
                          QSize(520, 1500));
}

TEST_P(RoomInfoPageScreenshots, WebhooksWithALongName) {
  const testing::AppearanceScope scope(GetParam());
  testing::RoomInfoWorld world;
  // The long name is put first, so the first label and the first "More" button checked below
  // belong to its row. The second webhook shows a row of usual length beside it.
  world.model().hooks["g1"] = listedWithName(std::string(std::size_t{1} << 20, 'W'));
  world.model().hooks["g1"].push_back(model::Hook{"h2", "GitHub", "hook:h2"});
  RoomInfoView sheet(world.world.context(), "g1");
  world.drain();
  sheet.showWebhooks();
  world.drain();
  auto* hooks = qobject_cast<IntegrationsView*>(sheet.page());
  ASSERT_NE(hooks, nullptr);
  const QSize size(520, 620);
  testing::saveScreenshot(sheet, QStringLiteral("rooms"), QStringLiteral("details-webhooks-long-name"), GetParam(),
                          size);
  // The long name ends elided within the sheet; the row's "More" button stays in sight.
  const auto labels = hooks->findChildren<LineLabel*>();
  ASSERT_EQ(labels.size(), 2);
  // The test itself never shows or sizes the sheet, so the check stands after the screenshot: how
  // much of the name fits depends on the width the label was given. U+2026 is the ellipsis.
  EXPECT_TRUE(labels.front()->text().endsWith(QChar(0x2026))) << labels.front()->text().toStdString();
  const QWidget* more = hooks->moreButtons().at(0);
  // The point is the button's right edge, turned into the sheet's coordinates. A name that pushed
  // the button outwards would give an x beyond the sheet's width.
  EXPECT_LE(more->mapTo(&sheet, QPoint(more->width(), 0)).x(), sheet.width());
}

// Parameterised tests run only when they are instantiated; this line makes each of the two run
// once per appearance.
INSTANTIATE_TEST_SUITE_P(Appearances, RoomInfoPageScreenshots, ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
