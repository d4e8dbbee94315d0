// The conversation screens' view of the real application model: what it reads, its change signal
// and the error it reports.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/desktop/conversation/AppModelConversation.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::desktop {
namespace {

class AppModelConversationTest : public model::testing::ModelFixture {};

TEST_F(AppModelConversationTest, ReadsTheModelsFieldsAndReportsErrors) {
  model::AppModel& appModel = makeModel();
  AppModelConversation screens(appModel);
  QSignalSpy heard(&screens, &ConversationScreenModel::changed);

  model::RoomSummary room;
  room.roomId = "r1";
  room.type = model::RoomType::group;
  appModel.directory().rooms.set({room});
  EXPECT_EQ(screens.room("r1"), &appModel.rooms().front());
  EXPECT_EQ(screens.room("r2"), nullptr);
  ASSERT_GE(heard.size(), 1);
  EXPECT_EQ(heard.back().at(0).value<model::AppField>(), model::AppField::rooms);

  EXPECT_EQ(screens.roomLog("r1"), nullptr);
  appModel.histories().logs.set({{"r1", model::RoomLog{}}});
  EXPECT_EQ(screens.roomLog("r1"), &appModel.logs().at("r1"));
  EXPECT_EQ(screens.members("r1"), nullptr);
  appModel.directory().members.set({{"r1", {{"ann", "member"}}}});
  ASSERT_NE(screens.members("r1"), nullptr);
  EXPECT_EQ(screens.members("r1")->size(), 1u);
  EXPECT_EQ(screens.outbox("r1"), nullptr);
  EXPECT_TRUE(screens.typing("r1").empty());
  EXPECT_EQ(screens.myUserId(), "");  // no session

  screens.reportError("The file is gone.");
  EXPECT_EQ(appModel.error(), std::optional<std::string>("The file is gone."));
  EXPECT_EQ(heard.back().at(0).value<model::AppField>(), model::AppField::error);
}

}  // namespace
}  // namespace corvane::app::desktop
