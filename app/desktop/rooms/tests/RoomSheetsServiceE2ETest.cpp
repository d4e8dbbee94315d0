// The room sheets over the real models of alice, bob and carol against corvane-devservice: a direct
// message made once and then handed over, a channel with nobody, a group named with spaces around
// it as bob sees it, a customisation that reaches bob's log, carol added, and after a restart of
// the service every room keeps its type and every member their role.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "app/desktop/components/AppModelComponents.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/rooms/AddMembersView.h"
#include "app/desktop/rooms/AppModelRoomSheets.h"
#include "app/desktop/rooms/CustomizeTiles.h"
#include "app/desktop/rooms/CustomizeView.h"
#include "app/desktop/rooms/NewRoomView.h"
#include "app/desktop/rooms/PeopleList.h"
#include "app/desktop/testing/ItemRows.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/CurrentAppearance.h"
#include "app/model/IgnoringAnswer.h"
#include "app/model/testing/picture_bytes.h"
#include "app/model/values/TextLimits.h"
#include "app/desktop/rooms/tests/RoomSheetsServiceFixture.h"
#include "app/model/tests/ModelServiceFixture.h"

namespace corvane::app::desktop {
namespace {

using model::testing::kHangGuard;
using model::testing::pumpUntil;
using namespace std::chrono_literals;

class RoomSheetsServiceE2E : public RoomSheetsServiceFixture {
 protected:
  // Whether the sheet lists the person, and a click on their row.
  template <class Sheet>
  static bool lists(Sheet& sheet, const std::string& user) {
    const std::vector<std::string> listed = sheet.listedPeople();
    return std::find(listed.begin(), listed.end(), user) != listed.end();
  }
  template <class Sheet>
  static void pressPerson(Sheet& sheet, const std::string& user) {
    PeopleList& list = *sheet.peopleList();
    const int row = list.items().rowOf(user);
    ASSERT_GE(row, 0) << user;
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(row, 0)).center());
  }
  static void press(QWidget& sheet, const QString& name) {
    QAbstractButton* button = testing::widgetNamed<QAbstractButton>(&sheet, name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    button->click();
  }
  // Presses the sheet's confirming button and waits for the room it hands over.
  std::optional<std::string> createdBy(NewRoomView& sheet, std::vector<std::string>& created) {
    const std::size_t before = created.size();
    sheet.confirmButton()->click();
    if (!pumpUntil([&] { return created.size() > before; }, kHangGuard)) return std::nullopt;
    return created.back();
  }
  const model::RoomSummary* roomIn(const model::AppModel& which, const std::string& room) {
    for (const model::RoomSummary& summary : which.rooms()) {
      if (summary.roomId == room) return &summary;
    }
    return nullptr;
  }
  // Rooms asked of the service: every request, and those that made a room (201).
  std::pair<std::size_t, std::size_t> roomRequests() {
    std::size_t all = 0;
    std::size_t made = 0;
    // Only the rooms asked for: the model reads the list of rooms in the background meanwhile.
    for (const kit::e2e::RecordingTransport::Sent& request : http->sent()) {
      if (request.method != "POST" || request.url != base + "/api/chat/v1/rooms") continue;
      ++all;
      made += request.status == 201 ? 1U : 0U;
    }
    return {all, made};
  }
  // Alice, Bob and Carol signed in on installations of their own, Alice's model knowing the other two.
  void signInThree() {
    bob = signedIn(third, "bob@example.com");
    other = signedIn(second, "carol@example.com");
    model = signedIn(first, "alice@example.com");
    ASSERT_TRUE(model->session() && bob->session() && other->session());
    bobId = bob->session()->userId();
    carolId = other->session()->userId();
    run(model::ignoringAnswer(model->refresher().run()));
    ASSERT_TRUE(model->people().contains(bobId) && model->people().contains(carolId));
  }

  std::string bobId;
  std::string carolId;
};

TEST_F(RoomSheetsServiceE2E, StartCustomiseAndAddPeople) {
  ASSERT_NO_FATAL_FAILURE(signInThree());
  const RoomSheetsContext sheets = sheetsOf(*model);
  std::vector<std::string> created;
  const auto note = [&created](const std::string& room) { created.push_back(room); };

  // A Message with bob makes a direct message; a second hands over the same room without a request.
  NewRoomView message(sheets, note);
  message.show();
  ASSERT_TRUE(lists(message, bobId));
  pressPerson(message, bobId);
  const std::optional<std::string> dm = createdBy(message, created);
  ASSERT_TRUE(dm) << model->error().value_or("");
  ASSERT_NE(roomIn(*model, *dm), nullptr);
  EXPECT_EQ(roomIn(*model, *dm)->type, model::RoomType::dm);
  ASSERT_TRUE(pumpUntil([&] { return model->membership().dmPartner(*dm) == bobId; }, kHangGuard));
  const std::pair<std::size_t, std::size_t> requests = roomRequests();
  EXPECT_EQ(requests.second, 1U) << "one room made";
  NewRoomView again(sheets, note);
  again.show();
  pressPerson(again, bobId);
  EXPECT_EQ(createdBy(again, created), dm);
  EXPECT_EQ(roomRequests(), requests) << "the second is handed over without a request";

  // A channel "engineering" with nobody.
  NewRoomView channel(sheets, note);
  channel.show();
  press(channel, "Channel");
  testing::widgetNamed<QLineEdit>(&channel, "Channel name")->setText("engineering");
  const std::optional<std::string> engineering = createdBy(channel, created);
  ASSERT_TRUE(engineering) << model->error().value_or("");
  ASSERT_NE(roomIn(*model, *engineering), nullptr);
  EXPECT_EQ(roomIn(*model, *engineering)->type, model::RoomType::channel);

  // A group " Launch " with bob is titled "Launch" on bob's side.
  NewRoomView group(sheets, note);
  group.show();
  press(group, "Group");
  QApplication::processEvents();
  pressPerson(group, bobId);
  testing::widgetNamed<QLineEdit>(&group, "Group name")->setText(" Launch ");
  const std::optional<std::string> launch = createdBy(group, created);
  ASSERT_TRUE(launch) << model->error().value_or("");
  run(model::ignoringAnswer(bob->refresher().run()));
  ASSERT_NE(roomIn(*bob, *launch), nullptr);
  EXPECT_EQ(roomIn(*bob, *launch)->type, model::RoomType::group);
  run(bob->roomOpening().open(*launch));
  EXPECT_TRUE(pumpUntil([&] { return roomIn(*bob, *launch) && bob->titles().roomTitle(*roomIn(*bob, *launch)) == "Launch"; }, kHangGuard))
      << bob->titles().roomTitle(*roomIn(*bob, *launch));

  // Name, topic, "sage" and a photo reach bob's log.
  run(model->roomOpening().open(*launch));
  auto customize = std::make_unique<CustomizeView>(sheets, *launch);
  customize->show();
  QSignalSpy saved(customize.get(), &QDialog::accepted);
  testing::widgetNamed<QLineEdit>(customize.get(), "Name")->setText("Launch crew");
  testing::widgetNamed<QPlainTextEdit>(customize.get(), "What this conversation is for")->setPlainText("Plans");
  testing::widgetNamed<ColorSwatchButton>(customize.get(), "Sage")->click();
  customize->usePhoto(model::testing::jpegPicture(64, 64));
  customize->saveButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return saved.size() == 1; }, kHangGuard)) << model->error().value_or("");
  run(bob->roomOpening().open(*launch));
  const auto bobsLog = [&]() -> const model::RoomLog* {
    const auto found = bob->logs().find(*launch);
    return found == bob->logs().end() ? nullptr : &found->second;
  };
  EXPECT_TRUE(pumpUntil(
      [&] {
        const model::RoomLog* log = bobsLog();
        return log != nullptr && log->name() == "Launch crew" && log->topic() == "Plans" && log->color() == "sage" &&
               log->icon() && std::holds_alternative<model::RoomIcon::Image>(log->icon()->value);
      },
      kHangGuard));

  // Adding carol lists her among the members (the details sheet that offers it has them loaded).
  run(model->membership().load(*launch));
  AddMembersView add(sheets, *launch);
  add.show();
  QSignalSpy added(&add, &QDialog::accepted);
  ASSERT_TRUE(lists(add, carolId));
  EXPECT_FALSE(lists(add, bobId)) << "bob is a member";
  pressPerson(add, carolId);
  add.addButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return added.size() == 1; }, kHangGuard)) << model->error().value_or("");
  const auto roles = [](const model::AppModel& which, const std::string& room) {
    std::map<std::string, std::string> byUser;
    const auto found = which.members().find(room);
    if (found != which.members().end()) {
      for (const model::RoomMember& member : found->second) byUser[member.userId] = member.role;
    }
    return byUser;
  };
  const std::map<std::string, std::string> launchRoles = roles(*model, *launch);
  EXPECT_EQ(launchRoles.count(carolId), 1U);
  EXPECT_EQ(launchRoles.at(model->session()->userId()), "owner");

  // After a restart of the service the rooms keep their types and the members their roles.
  std::map<std::string, std::string> types;
  for (const std::string& room : {*dm, *engineering, *launch}) types[room] = std::string(roomIn(*model, room)->type.text());
  service.stop();
  ASSERT_EQ(service.start(QUrl(QString::fromStdString(base)).port()), base);
  run(model::ignoringAnswer(model->refresher().run()));
  for (const auto& [room, type] : types) {
    ASSERT_NE(roomIn(*model, room), nullptr) << room;
    EXPECT_EQ(roomIn(*model, room)->type.text(), type) << room;
  }
  run(model->membership().load(*launch));
  EXPECT_EQ(roles(*model, *launch), launchRoles);
}

// A group whose name is longer than a conversation's may be: the sheet cuts it in the field and
// says so, and the group is made once with the name that fits, which bob reads; the model refuses
// a longer name before the service is asked, so no room is left behind without its name.
TEST_F(RoomSheetsServiceE2E, ANameTooLongIsCutOrRefusedAndNoRoomIsLeftWithoutIt) {
  ASSERT_NO_FATAL_FAILURE(signInThree());
  const RoomSheetsContext sheets = sheetsOf(*model);
  std::vector<std::string> created;

  const std::pair<std::size_t, std::size_t> before = roomRequests();
  const std::optional<model::Outcome<std::string>> refused =
      taskValue(model->sending().createRoom(model::RoomType::group, {bobId, carolId}, std::string(111, 'n'),
                                            std::string("full")));
  ASSERT_TRUE(refused.has_value());
  ASSERT_FALSE(refused->has_value());
  EXPECT_EQ(refused->error().message, model::kRoomNameTooLong);
  EXPECT_EQ(roomRequests(), before) << "nothing asked of the service";

  NewRoomView group(sheets, [&created](const std::string& room) { created.push_back(room); });
  group.show();
  press(group, "Group");
  QApplication::processEvents();
  pressPerson(group, bobId);
  pressPerson(group, carolId);
  testing::widgetNamed<QLineEdit>(&group, "Group name")->setText(QString(111, u'n'));
  EXPECT_TRUE(group.nameCut());
  const std::optional<std::string> made = createdBy(group, created);
  ASSERT_TRUE(made) << model->error().value_or("");
  EXPECT_EQ(roomRequests().second, before.second + 1) << "one room made";
  EXPECT_FALSE(model->error().has_value());
  run(model::ignoringAnswer(bob->refresher().run()));
  ASSERT_NE(roomIn(*bob, *made), nullptr);
  run(bob->roomOpening().open(*made));
  EXPECT_TRUE(pumpUntil(
      [&] { return roomIn(*bob, *made) && bob->titles().roomTitle(*roomIn(*bob, *made)) == std::string(100, 'n'); },
      kHangGuard));
}

}  // namespace
}  // namespace corvane::app::desktop
