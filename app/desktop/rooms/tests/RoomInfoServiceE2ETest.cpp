// The details sheet and its pages over the real models of alice, bob and carol against
// corvane-devservice: roles shown and changed on both sides, a moderator's removal and a refused
// one, a webhook made, listed and removed, what assistants read saved, alert choices that survive a
// restart, leaving and deleting, and the security code both people of a direct message see.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "app/desktop/components/AppModelComponents.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/rooms/AppModelRoomSheets.h"
#include "app/desktop/rooms/IntegrationsView.h"
#include "app/desktop/rooms/MemberList.h"
#include "app/desktop/rooms/RoomInfoView.h"
#include "app/desktop/rooms/SecurityCodeSection.h"
#include "app/desktop/rooms/TrellanAlertsView.h"
#include "app/desktop/rooms/tests/RoomSheetsServiceFixture.h"
#include "app/look/CurrentAppearance.h"
#include "app/model/IgnoringAnswer.h"
#include "app/model/tests/ModelServiceFixture.h"
#include "app/model/tests/BannerReports.h"

namespace corvane::app::desktop {
namespace {

using model::testing::kHangGuard;
using model::testing::pumpUntil;
using namespace std::chrono_literals;

// Three people, each with their own model over their own installation: model is alice on first,
// other is carol on second and bob is on third. The tests change something through one person's
// model and then look for it through another's, so a passing check means the change has travelled
// through the service and not just through shared memory.
class RoomInfoServiceE2E : public RoomSheetsServiceFixture {
 protected:
  // Has to run before anything else in a test, because the models and the ids used there are
  // filled here. It returns void since a fatal gtest assertion can be used only in such a
  // function.
  void signInAll() {
    bob = signedIn(third, "bob@example.com");
    other = signedIn(second, "carol@example.com");
    model = signedIn(first, "alice@example.com");
    ASSERT_TRUE(model->session() && bob->session() && other->session());
    aliceId = model->session()->userId();
    bobId = bob->session()->userId();
    carolId = other->session()->userId();
    // Just alice's model is refreshed here; a test that needs bob to know a new room refreshes his
    // model after the room is made.
    run(model::ignoringAnswer(model->refresher().run()));
  }
  // Answers from this model's own room list, so it tells what this person's app knows and not what
  // the service holds.
  static bool hasRoom(const model::AppModel& which, const std::string& room) {
    return std::ranges::any_of(which.rooms(), [&](const model::RoomSummary& summary) { return summary.roomId == room; });
  }
  // The member's badge; none while they are not listed.
  static std::optional<QString> badgeOf(const RoomInfoView& sheet, const std::string& user) {
    const MemberItems& items = sheet.memberList()->items();
    const int row = items.rowOf(user);
    // A negative row means not listed. Returning nullopt keeps that apart from a plain member, who
    // is listed with an empty badge.
    if (row < 0) return std::nullopt;
    return items.index(row).data(MemberItems::BadgeRole).toString();
  }
  // Gives nullopt in two cases: the room's members are not in the model, or they are and this user
  // is not among them.
  static std::optional<std::string> roleIn(const model::AppModel& which, const std::string& room, const std::string& user) {
    const auto found = which.members().find(room);
    if (found == which.members().end()) return std::nullopt;
    for (const model::RoomMember& member : found->second) {
      if (member.userId == user) return member.role;
    }
    return std::nullopt;
  }
  // Finds the button by its exact text, clicks the first match and returns, so FAIL is reached
  // only when no button carries that text.
  static void confirm(QMessageBox* box, const QString& action) {
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == action) {
        button->click();
        return;
      }
    }
    FAIL() << action.toStdString();
  }
  // The loop does not stop at the first match, so the latest answer for the address wins: 200
  // followed by 403 gives 403. An address that was not asked for gives 0.
  int lastStatus(const model::testing::ModelInstallation& installation, const std::string& url) {
    int status = 0;
    for (const auto& [logged, answer] : installation.http->log()) {
      if (logged == url) status = answer;
    }
    return status;
  }

  // The task's answer, once it ended.
  template <class T>
  T value(async::Task<T> task) {
    // The slot is owned by this function and by the coroutine together, so it stays valid for as
    // long as the coroutine could still write into it.
    auto out = std::make_shared<std::optional<T>>();
    // The lambda captures nothing and takes the task and the slot as parameters. Parameters are
    // moved into the coroutine's frame, while captures would live in the temporary lambda object
    // and dangle once it was gone.
    run([](async::Task<T> inner, std::shared_ptr<std::optional<T>> into) -> async::Task<void> {
      into->emplace(co_await std::move(inner));
    }(std::move(task), out));
    // T must be default constructible, because a default T stands in when no answer was stored.
    return out->value_or(T{});
  }

  // Empty until signInAll has run.
  std::string aliceId, bobId, carolId;
};

// One room goes through the whole test, so the order of the steps matters: bob has to be a
// moderator before he can remove carol, and he leaves before alice deletes, so that his losing the
// room comes from leaving and not from the deletion.
TEST_F(RoomInfoServiceE2E, RolesRemovalsWebhooksAssistantsLeavingAndDeleting) {
  signInAll();
  const model::Outcome<std::string> made =
      value(model->sending().createRoom(model::RoomType::fromText("group"), {bobId}, "Launch", "full"));
  ASSERT_TRUE(made) << made.error().message;
  const std::string room = *made;
  const RoomSheetsContext alices = sheetsOf(*model);

  auto sheet = std::make_unique<RoomInfoView>(alices, room);
  sheet->show();
  // The header carries a count only once the members are known, so waiting for it makes the badge
  // and the delete button below meaningful to check.
  ASSERT_TRUE(pumpUntil([&] { return sheet->membersSection()->header()->text() == "Members · 2"; }, kHangGuard));
  EXPECT_EQ(badgeOf(*sheet, aliceId), "Owner");
  EXPECT_NE(sheet->deleteButton(), nullptr);

  // "Make moderator" shows on both sides.
  sheet->memberList()->act(bobId, MemberAction::makeModerator);
  ASSERT_TRUE(pumpUntil([&] { return badgeOf(*sheet, bobId) == "Moderator"; }, kHangGuard));
  // Bob signed in before the room existed, so his model must be refreshed before a sheet of his
  // can show it.
  run(model::ignoringAnswer(bob->refresher().run()));
  auto bobsSheet = std::make_unique<RoomInfoView>(sheetsOf(*bob), room);
  bobsSheet->show();
  ASSERT_TRUE(pumpUntil([&] { return badgeOf(*bobsSheet, bobId) == "Moderator"; }, kHangGuard));
  EXPECT_EQ(bobsSheet->deleteButton(), nullptr) << "only owners delete";

  // Bob removes carol; a crafted removal of alice by bob is refused.
  ASSERT_TRUE(value(model::testing::inBanner(*model, model->roomAdmin().addMembers(room, {carolId})))) << model->error().value_or("");
  // Carol was added through alice's model; bob's loads the members again to learn of her.
  run(bob->membership().load(room));
  ASSERT_TRUE(pumpUntil([&] { return badgeOf(*bobsSheet, carolId).has_value(); }, kHangGuard));
  // This only opens the question. The removal starts when its button is clicked on the next line.
  bobsSheet->memberList()->askToRemove(carolId);
  confirm(bobsSheet->memberList()->confirmation(), "Remove");
  // Both places are checked: the row is gone from the sheet, and the member is gone from bob's
  // model behind it.
  ASSERT_TRUE(pumpUntil([&] { return !badgeOf(*bobsSheet, carolId) && roleIn(*bob, room, carolId) == std::nullopt; }, kHangGuard));
  // Called on the model directly, past the sheet and its menus, so that the refusal has to come
  // from the service.
  EXPECT_FALSE(value(model::testing::inBanner(*bob, bob->roomAdmin().removeMember(room, aliceId))));
  // The log belongs to bob's installation, so a request of alice's cannot be mistaken for the
  // refused one.
  EXPECT_EQ(lastStatus(third, base + "/api/chat/v1/rooms/" + room + "/members"), 403);
  EXPECT_TRUE(bob->error().has_value());
  // Alice's model is loaded anew, so the role checked next is what the service holds after the
  // refusal.
  run(model->membership().load(room));
  EXPECT_EQ(roleIn(*model, room, aliceId), "owner");

  // A webhook made, listed and removed.
  sheet->showWebhooks();
  auto* hooks = qobject_cast<IntegrationsView*>(sheet->page());
  ASSERT_NE(hooks, nullptr);
  // The spaces around the name are there to be trimmed: the webhook is listed as "CI" below.
  hooks->nameField()->setText(" CI ");
  hooks->addButton()->click();
  // The new address and the new list entry are two results that may arrive apart, so both are
  // awaited before either is read.
  ASSERT_TRUE(pumpUntil([&] { return hooks->created().has_value() && hooks->hooks().size() == 1; }, kHangGuard))
      << model->error().value_or("");
  EXPECT_TRUE(hooks->created()->starts_with(base)) << *hooks->created();
  EXPECT_EQ(hooks->hooks().front().name, "CI");
  hooks->remove(hooks->hooks().front().id);
  ASSERT_TRUE(pumpUntil([&] { return hooks->hooks().empty(); }, kHangGuard));
  sheet->back();

  // What assistants read, saved.
  ASSERT_TRUE(pumpUntil([&] { return sheet->contextPicker() != nullptr; }, kHangGuard));
  // Setting the index from code does not emit activated, which Qt keeps for a person's choice, so
  // the signal is sent by hand on the next line. Index 2 is the choice stored as "more".
  sheet->contextPicker()->setCurrentIndex(2);
  emit sheet->contextPicker()->activated(2);
  // The contains check comes first because at() throws while the room has no settings in the
  // model.
  ASSERT_TRUE(pumpUntil([&] { return model->roomSettings().contains(room) && model->roomSettings().at(room).aiContext == "more"; }, kHangGuard));

  // Bob leaves and loses the room; alice deletes it for everyone.
  QPointer<RoomInfoView> bobs(bobsSheet.get());
  bobsSheet->leaveButton()->click();
  confirm(bobsSheet->confirmation(), "Leave");
  ASSERT_TRUE(pumpUntil([&] { return !hasRoom(*bob, room); }, kHangGuard)) << bob->error().value_or("");
  // The sheet may close a little after the room has left the list, so this is a wait of its own.
  EXPECT_TRUE(pumpUntil([&] { return bobs && !bobs->isVisible(); }, kHangGuard));
  sheet->deleteButton()->click();
  confirm(sheet->confirmation(), "Delete");
  ASSERT_TRUE(pumpUntil([&] { return !hasRoom(*model, room); }, kHangGuard)) << model->error().value_or("");
}

// Each sheet gets the code through its own person's model. Two people can compare codes only if
// both read the same text, so the labels are compared as they are shown.
TEST_F(RoomInfoServiceE2E, BothPeopleOfADirectMessageSeeOneCode) {
  signInAll();
  const model::Outcome<std::string> made =
      value(model->sending().createRoom(model::RoomType::fromText("dm"), {bobId}, std::nullopt, std::nullopt));
  ASSERT_TRUE(made) << made.error().message;
  run(model::ignoringAnswer(bob->refresher().run()));
  RoomInfoView alices(sheetsOf(*model), *made);
  RoomInfoView bobs(sheetsOf(*bob), *made);
  alices.show();
  bobs.show();
  ASSERT_TRUE(pumpUntil([&] { return alices.securitySection() && bobs.securitySection(); }, kHangGuard));
  // The code is folded away at first. Unfolding shows the label once the code is there, hence the
  // wait that follows.
  alices.securitySection()->toggle();
  bobs.securitySection()->toggle();
  ASSERT_TRUE(pumpUntil([&] { return alices.securitySection()->codeLabel()->isVisible() && bobs.securitySection()->codeLabel()->isVisible(); }, kHangGuard));
  const QString code = alices.securitySection()->codeLabel()->text();
  EXPECT_EQ(code.size(), 71);
  EXPECT_EQ(bobs.securitySection()->codeLabel()->text(), code);
  // Marking is done on alice's side alone, and her heading then names bob as her own model titles
  // him.
  alices.securitySection()->markButton()->click();
  EXPECT_EQ(alices.securitySection()->foldText().toStdString(), "You verified " + model->titles().personName(bobId));
}

// Adds two projects to the service's options. They are set in the constructor, which gtest runs
// before SetUp.
class RoomAlertsServiceE2E : public RoomInfoServiceE2E {
 protected:
  RoomAlertsServiceE2E() { serviceOptions = {"--trellan-projects", "web=Web,app=Phone app"}; }
};

TEST_F(RoomAlertsServiceE2E, AlertChoicesSurviveARestart) {
  signInAll();
  const model::Outcome<std::string> made =
      value(model->sending().createRoom(model::RoomType::fromText("channel"), {}, "ops", "full"));
  ASSERT_TRUE(made) << made.error().message;
  RoomInfoView sheet(sheetsOf(*model), *made);
  sheet.show();
  // The text after the assertion is built only on failure. It prints the settings and the role the
  // model holds when the link fails to appear.
  ASSERT_TRUE(pumpUntil([&] { return sheet.alertsLink() != nullptr; }, kHangGuard))
      << (model->roomSettings().contains(*made) ? model->roomSettings().at(*made).json() : "no settings") << " "
      << (model->roomAdmin().myRole(*made) ? model::roleWord(*model->roomAdmin().myRole(*made)) : "no role");
  sheet.showAlerts();
  auto* alerts = qobject_cast<TrellanAlertsView*>(sheet.page());
  ASSERT_NE(alerts, nullptr);
  ASSERT_NE(alerts->projectSwitch("app"), nullptr);
  alerts->topicSwitch("incident.opened")->click();
  alerts->projectSwitch("app")->click();
  // Compares whole lists, so an additional topic or project would fail as surely as a missing one.
  const auto saved = [&] {
    const auto found = model->roomSettings().find(*made);
    return found != model->roomSettings().end() &&
           found->second.trellan == std::vector<std::string>{"incident.opened"} &&
           found->second.trellanProjects == std::vector<std::string>{"app"};
  };
  ASSERT_TRUE(pumpUntil(saved, kHangGuard)) << model->error().value_or("");
  service.stop();
  // The service comes back on the same port with the same options. Its address must equal the old
  // one, because the signed-in model goes on using that.
  ASSERT_EQ(service.start(QUrl(QString::fromStdString(base)).port(), serviceOptions), base);
  // Without this load, saved() would merely look at what the model still held from before the
  // restart.
  run(model::ignoringAnswer(model->roomAdmin().loadSettings(*made)));
  EXPECT_TRUE(saved());
  sheet.back();
  // The link counts topics and not projects: one topic and one project are chosen, and it reads 1.
  EXPECT_EQ(sheet.alertsLink()->findChild<QLabel*>("value")->text(), "1 on");
}

}  // namespace
}  // namespace corvane::app::desktop
