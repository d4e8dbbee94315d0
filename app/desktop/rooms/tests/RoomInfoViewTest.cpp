#include "app/desktop/rooms/RoomInfoView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/desktop/rooms/MemberRow.h"
#include "app/desktop/rooms/RoomSheetStyle.h"
#include "app/desktop/rooms/SecurityCodeSection.h"
#include "app/desktop/rooms/tests/RoomInfoFixture.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

using Calls = std::vector<std::string>;

QStringList memberNames(const RoomInfoView& sheet) {
  QStringList names;
  for (const MemberRow* row : sheet.memberRows()) names << row->nameText();
  return names;
}

QStringList menuTexts(MemberRow& row) {
  QMenu menu;
  row.fillMenu(menu);
  QStringList texts;
  for (QAction* action : menu.actions()) texts << action->text();
  return texts;
}

MemberRow* rowOf(const RoomInfoView& sheet, const std::string& user) {
  for (MemberRow* row : sheet.memberRows()) {
    if (row->member().userId == user) return row;
  }
  return nullptr;
}

QPushButton* buttonIn(QWidget* box, const QString& text) {
  for (QPushButton* button : box->findChildren<QPushButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

class RoomInfoViewTest : public ::testing::Test {
 protected:
  testing::RoomInfoWorld world;
  testing::FakeRoomSheetsModel& model = world.model();
};

TEST_F(RoomInfoViewTest, ShowsTheSectionsTheRoomAndRoleAllow) {
  struct Case {
    const char* room;
    bool header, security, addPeople, alerts, webhooks, hide, leave, remove;
  };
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
    EXPECT_NE(sheet->notifyPicker(), nullptr);
    EXPECT_NE(sheet->membersSection(), nullptr);
  }
  // The header: title, kind line and Customize, except on a linked room.
  auto group = world.sheet("g1");
  EXPECT_EQ(group->header()->findChild<QLabel*>("title")->text(), "Launch crew");
  EXPECT_EQ(group->header()->findChild<QLabel*>("kind")->text(), "Group · end-to-end encrypted");
  EXPECT_NE(group->customizeButton(), nullptr);
  auto linked = world.sheet("l1");
  EXPECT_EQ(linked->customizeButton(), nullptr);
  EXPECT_EQ(linked->header()->findChild<QLabel*>("kind")->text(), "Group · end-to-end encrypted");
}

TEST_F(RoomInfoViewTest, LoadsMembersThenSettingsAndRedrawsAsTheyArrive) {
  model.memberLists.erase("g1");
  model.settings.erase("g1");
  auto sheet = world.sheet("g1");
  EXPECT_EQ(model.calls, (Calls{"loadMembers g1", "loadRoomSettings g1"}));
  EXPECT_EQ(sheet->membersSection()->header()->text(), "Members");
  EXPECT_NE(sheet->membersSection()->findChild<QProgressBar*>(), nullptr);
  EXPECT_EQ(sheet->deleteButton(), nullptr) << "the role is unknown before the members";
  EXPECT_EQ(sheet->addPeopleButton(), nullptr);
  EXPECT_EQ(sheet->contextPicker(), nullptr);

  model.memberLists["g1"] = {};
  model.tell(model::AppField::members);
  EXPECT_EQ(sheet->membersSection()->header()->text(), "Members · 0");
  EXPECT_TRUE(sheet->memberRows().empty());
  EXPECT_EQ(sheet->addPeopleButton(), nullptr);

  model.memberLists["g1"] = {{"bob", "member"}, {"alice", "owner"}};
  model.tell(model::AppField::members);
  EXPECT_EQ(sheet->membersSection()->header()->text(), "Members · 2");
  EXPECT_EQ(memberNames(*sheet), (QStringList{"Alice Able (you)", "Bob Baker"}));
  EXPECT_NE(sheet->deleteButton(), nullptr);

  model.settings["g1"] = model::RoomSettings{"more"};
  model.tell(model::AppField::roomSettings);
  ASSERT_NE(sheet->contextPicker(), nullptr);
  EXPECT_EQ(sheet->contextPicker()->currentText(), "More of the conversation");
}

TEST_F(RoomInfoViewTest, NotificationLevelAndPinGoThroughTheRoomPreferences) {
  model.prefsValue.notify.level = "off";
  model.prefsValue.rooms["g1"].order = 3;
  auto sheet = world.sheet("g1");
  QComboBox* notify = sheet->notifyPicker();
  EXPECT_EQ(notify->itemText(0), "Default (nothing)");
  EXPECT_EQ(notify->currentText(), "Default (nothing)");
  EXPECT_FALSE(sheet->pinnedSwitch()->isChecked());

  notify->setCurrentIndex(3);
  emit notify->activated(3);
  world.drain();
  EXPECT_EQ(model.prefsValue.rooms["g1"].notify, "off");
  EXPECT_EQ(sheet->notifyPicker()->currentText(), "Nothing");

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
  EXPECT_FALSE(sheet->pinnedSwitch()->isChecked());
  EXPECT_EQ(model.errorText, "Your settings could not be saved.");
}

// A message or someone's presence arriving while a choice is being made leaves the open list
// alone; the sheet catches up once it has closed.
TEST_F(RoomInfoViewTest, AChangeWhileAPickerIsOpenWaitsForItToClose) {
  auto sheet = world.sheet("g1");
  sheet->show();
  QComboBox* notify = sheet->notifyPicker();
  notify->showPopup();
  ASSERT_NE(QApplication::activePopupWidget(), nullptr);
  model.tell(model::AppField::logs);
  EXPECT_EQ(sheet->notifyPicker(), notify) << "rebuilt under the open list";
  EXPECT_NE(QApplication::activePopupWidget(), nullptr);
  notify->hidePopup();
  EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->notifyPicker() != notify; }, 5000));
}

TEST_F(RoomInfoViewTest, AssistantsReadSavesTheChoiceAndKeepsTheStoredOneOnFailure) {
  auto sheet = world.sheet("g1");
  QComboBox* picker = sheet->contextPicker();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->currentText(), "Recent messages");
  picker->setCurrentIndex(2);
  emit picker->activated(2);
  world.drain();
  EXPECT_EQ(model.calls.back(), R"(saveRoomSettings g1 {"aiContext":"more"})");
  EXPECT_EQ(sheet->contextPicker()->currentText(), "More of the conversation");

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

TEST_F(RoomInfoViewTest, AlertsLinkCountsTheChosenTopics) {
  model.memberLists["c1"] = {{"alice", "owner"}};
  const std::vector<std::pair<std::optional<std::vector<std::string>>, QString>> cases{
      {std::nullopt, "Off"}, {std::vector<std::string>{}, "Off"}, {std::vector<std::string>{"a", "b", "c"}, "3 on"}};
  for (const auto& [trellan, value] : cases) {
    model.settings["c1"].trellan = trellan;
    auto sheet = world.sheet("c1");
    ASSERT_NE(sheet->alertsLink(), nullptr);
    EXPECT_EQ(sheet->alertsLink()->findChild<QLabel*>("value")->text(), value);
  }
}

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
    std::erase_if(model.roomList, [](const model::RoomSummary& room) { return room.roomId == "g1"; });
    world.world.addRoom("g1", model::RoomType::group);
    model.leaveSucceeds = model.deleteSucceeds = c.succeeds;
    model.errorText.reset();
    auto sheet = world.sheet("g1");
    QSignalSpy closed(sheet.get(), &QDialog::finished);
    (c.deleting ? sheet->deleteButton() : sheet->leaveButton())->click();
    QMessageBox* box = sheet->confirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), c.deleting ? "Delete this conversation for everyone?" : "Leave this conversation?");
    if (c.deleting) {
      EXPECT_EQ(box->informativeText(), "Nobody will be able to read it again. This can't be undone.");
    }
    model.calls.clear();
    // Cancelling changes nothing.
    box->reject();
    world.drain();
    EXPECT_TRUE(model.calls.empty());
    (c.deleting ? sheet->deleteButton() : sheet->leaveButton())->click();
    buttonIn(sheet->confirmation(), c.deleting ? "Delete" : "Leave")->click();
    world.drain();
    EXPECT_EQ(model.calls, (Calls{c.call}));
    EXPECT_EQ(closed.count(), c.succeeds ? 1 : 0);
    EXPECT_EQ(sheet->isVisible(), !c.succeeds);
    EXPECT_EQ(model.errorText.has_value(), !c.succeeds);
  }
}

TEST_F(RoomInfoViewTest, OneLeaveOrDeleteAtATime) {
  model.holdLeave = model.holdDelete = true;
  auto sheet = world.sheet("g1");
  sheet->leaveButton()->click();
  buttonIn(sheet->confirmation(), "Leave")->click();
  world.drain();
  EXPECT_FALSE(sheet->leaveButton()->isEnabled());
  EXPECT_FALSE(sheet->deleteButton()->isEnabled());
  sheet->askToDelete();
  sheet->askToLeave();
  EXPECT_TRUE(sheet->confirmation() == nullptr || sheet->confirmation()->isHidden()) << "no second question";
  // A redraw meanwhile keeps them disabled.
  model.tell(model::AppField::members);
  EXPECT_FALSE(sheet->deleteButton()->isEnabled());

  model.exits.answer(false);
  world.drain();
  EXPECT_TRUE(sheet->leaveButton()->isEnabled());
  EXPECT_TRUE(sheet->deleteButton()->isEnabled());
  EXPECT_EQ(model.exits.asked, (Calls{"leaveRoom g1"}));
}

TEST_F(RoomInfoViewTest, ALeaveThatTakesTheSheetAwayTouchesNothing) {
  model.holdLeave = true;
  auto sheet = world.sheet("g1");
  sheet->leaveButton()->click();
  buttonIn(sheet->confirmation(), "Leave")->click();
  world.drain();
  sheet.reset();
  EXPECT_TRUE(model.exits.answer(true));
  world.drain();
}

TEST_F(RoomInfoViewTest, HidingClosesTheSheetEvenAfterARefusedSave) {
  for (const bool saves : {true, false}) {
    model.prefsSaveSucceeds = saves;
    model.prefsValue.rooms.erase("d1");
    auto sheet = world.sheet("d1");
    QSignalSpy closed(sheet.get(), &QDialog::finished);
    sheet->hideButton()->click();
    world.drain();
    EXPECT_EQ(closed.count(), 1) << saves;
    EXPECT_EQ(model.calls.back(), "updateRoomPrefs d1");
    EXPECT_EQ(model.prefsValue.rooms.contains("d1"), saves);
  }
}

TEST_F(RoomInfoViewTest, MembersAreListedInRoleOrderWithTheirBadgesAndSubtitles) {
  world.world.components.facts->presenceMap = {{"anna", "dnd"}, {"bob", "auto"}};
  auto sheet = world.sheet("g1");
  EXPECT_EQ(sheet->membersSection()->header()->text(), "Members · 4");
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
    MemberRow* row = rowOf(*sheet, e.user);
    ASSERT_NE(row, nullptr) << e.user;
    EXPECT_EQ(row->badgeText(), e.badge) << e.user;
    EXPECT_EQ(row->subtitleText(), e.subtitle) << e.user;
  }
}

TEST_F(RoomInfoViewTest, MemberRowsOfferWhatTheUsersRolePermits) {
  auto owner = world.sheet("g1");
  MemberRow* me = rowOf(*owner, "alice");
  EXPECT_EQ(me->moreButton(), nullptr);
  EXPECT_TRUE(menuTexts(*me).isEmpty());
  EXPECT_NE(rowOf(*owner, "anna")->moreButton(), nullptr);
  EXPECT_EQ(menuTexts(*rowOf(*owner, "anna")),
            (QStringList{"Make owner", "Make moderator", "Make member", "Remove from conversation"}));
  EXPECT_EQ(menuTexts(*rowOf(*owner, "bot:ai")), QStringList{"Remove from conversation"});

  // The current role still sends.
  rowOf(*owner, "anna")->act(MemberAction::makeModerator);
  world.drain();
  EXPECT_EQ(model.calls.back(), "setRole g1 anna moderator");

  // The moderator of the channel removes plain members only.
  auto moderator = world.sheet("c1");
  EXPECT_NE(rowOf(*moderator, "anna")->moreButton(), nullptr);
  EXPECT_EQ(menuTexts(*rowOf(*moderator, "anna")), QStringList{"Remove from conversation"});
  EXPECT_EQ(rowOf(*moderator, "bob")->moreButton(), nullptr);
  EXPECT_TRUE(menuTexts(*rowOf(*moderator, "bob")).isEmpty());

  // Nobody acts in a direct message.
  auto dm = world.sheet("d1");
  for (MemberRow* row : dm->memberRows()) {
    EXPECT_EQ(row->moreButton(), nullptr);
    EXPECT_TRUE(menuTexts(*row).isEmpty());
  }
}

TEST_F(RoomInfoViewTest, RemovingAMemberAsksFirst) {
  auto sheet = world.sheet("c1");
  MemberRow* anna = rowOf(*sheet, "anna");
  anna->askToRemove();
  QMessageBox* box = anna->confirmation();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "Remove Anna?");
  model.calls.clear();
  box->reject();
  world.drain();
  EXPECT_TRUE(model.calls.empty());
  anna->askToRemove();
  buttonIn(anna->confirmation(), "Remove")->click();
  world.drain();
  EXPECT_EQ(model.calls, (Calls{"removeMember c1 anna"}));
}

class SecurityCodeTest : public RoomInfoViewTest {
 protected:
  SecurityCodeSection* section(RoomInfoView& sheet) { return sheet.securitySection(); }
};

TEST_F(SecurityCodeTest, MarkingAndUnmarkingTheCode) {
  auto sheet = world.sheet("d1");
  SecurityCodeSection* code = sheet->securitySection();
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->foldText(), "Verify Anna");
  EXPECT_EQ(code->status(), SecurityStatus::unverified);
  EXPECT_TRUE(code->section()->footer()->isHidden());
  EXPECT_TRUE(code->codeLabel()->isHidden());

  code->foldButton()->click();
  EXPECT_FALSE(code->section()->footer()->isHidden());
  EXPECT_EQ(code->codeLabel()->text().size(), 71);
  EXPECT_TRUE(code->codeLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_EQ(code->markButton()->text(), "They match: mark as verified");
  code->markButton()->click();
  EXPECT_EQ(code->foldText(), "You verified Anna");
  EXPECT_EQ(model.marks["anna"], "pkAnnaA:skAnnaA");
  EXPECT_EQ(code->markButton()->text(), "Mark as not verified");
  // A redraw of the sheet keeps the same section, unfolded.
  model.tell(model::AppField::members);
  EXPECT_EQ(sheet->securitySection(), code);
  EXPECT_TRUE(code->showing());
  code->markButton()->click();
  EXPECT_FALSE(model.marks.contains("anna"));
  EXPECT_EQ(code->foldText(), "Verify Anna");

  code->foldButton()->click();
  EXPECT_TRUE(code->section()->footer()->isHidden());
  EXPECT_TRUE(code->markButton()->isHidden());
}

TEST_F(SecurityCodeTest, AStaleMarkShowsTheChangedKeyAndReMarkingStoresTheNewOne) {
  model.marks["anna"] = "pkOldQ:skOldQ";
  auto sheet = world.sheet("d1");
  SecurityCodeSection* code = sheet->securitySection();
  EXPECT_EQ(code->status(), SecurityStatus::changed);
  EXPECT_EQ(code->foldText(), "Anna's key changed");
  code->toggle();
  EXPECT_EQ(code->markButton()->text(), "They match: mark as verified");
  code->markButton()->click();
  EXPECT_EQ(model.marks["anna"], "pkAnnaA:skAnnaA");
  EXPECT_EQ(code->foldText(), "You verified Anna");
}

TEST_F(SecurityCodeTest, AMarkReadsVerifiedWhileTheCodeIsMissing) {
  model.marks["anna"] = "pkOldQ:skOldQ";
  model.holdCode = true;
  auto sheet = world.sheet("d1");
  SecurityCodeSection* code = sheet->securitySection();
  EXPECT_EQ(code->foldText(), "You verified Anna");
  code->toggle();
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
    model.partners["d1"] = partner;
    auto sheet = world.sheet("d1");
    EXPECT_EQ(sheet->securitySection(), nullptr) << partner;
    EXPECT_NE(sheet->hideButton(), nullptr);
  }
}

class RoomInfoScreenshots : public ::testing::TestWithParam<look::Appearance> {};

TEST_P(RoomInfoScreenshots, GroupAsOwnerAndTheCodeUnfolded) {
  const testing::AppearanceScope scope(GetParam());
  testing::RoomInfoWorld world;
  world.world.components.facts->presenceMap = {{"anna", "auto"}};
  world.model().prefsValue.rooms["g1"].pinned = true;
  RoomInfoView group(world.world.context(), "g1");
  world.drain();
  testing::saveScreenshot(group, QStringLiteral("rooms"), QStringLiteral("details-group-owner"), GetParam(),
                          QSize(520, 1100));
  RoomInfoView dm(world.world.context(), "d1");
  world.drain();
  dm.securitySection()->toggle();
  testing::saveScreenshot(dm, QStringLiteral("rooms"), QStringLiteral("details-security-code"), GetParam(),
                          QSize(520, 900));
}

INSTANTIATE_TEST_SUITE_P(Appearances, RoomInfoScreenshots, ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
