#include <gtest/gtest.h>

#include "app/desktop/components/Avatars.h"
#include "app/desktop/components/tests/ComponentScenario.h"
#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

using testing::ComponentHarness;

QImage avatarPhoto(QColor color) {
  QImage photo(8, 6, QImage::Format_RGB32);
  photo.fill(color);
  return photo;
}

TEST(PersonAvatarWidget, ANewVersionReloadsOnceAndAnUnchangedOneNever) {
  ComponentHarness harness;
  harness.facts->names["ana"] = "Ana Lima";
  PersonAvatar avatar(harness.context(), "ana", 40, true);
  harness.drain();
  EXPECT_EQ(harness.model->avatars.asked.size(), 1u);  // a person without a photo asks once; the model says none
  harness.model->avatars.answer(std::nullopt);
  harness.drain();
  EXPECT_EQ(avatar.face().kind, PersonFace::Kind::initials);
  EXPECT_EQ(avatar.face().text, "AL");

  harness.model->versions["ana"] = 3;
  avatar.refresh();
  avatar.refresh();
  harness.drain();
  EXPECT_EQ(avatar.photoLoads(), 2u);
  harness.model->avatars.answer(avatarPhoto(Qt::red));
  harness.drain();
  EXPECT_TRUE(avatar.hasPhoto());
  EXPECT_EQ(avatar.face().kind, PersonFace::Kind::photo);
  harness.facts->names["ana"] = "Ana Maria";
  avatar.refresh();  // unchanged version: nothing new
  harness.drain();
  EXPECT_EQ(avatar.photoLoads(), 2u);
  EXPECT_EQ(harness.model->avatars.asked.size(), 2u);
}

TEST(PersonAvatarWidget, APhotoWinsOverTheAssistant) {
  ComponentHarness harness;
  harness.model->versions["bot:ai"] = 1;
  PersonAvatar avatar(harness.context(), "bot:ai", 40, false);
  EXPECT_EQ(avatar.face().kind, PersonFace::Kind::assistant);
  harness.drain();
  harness.model->avatars.answer(avatarPhoto(Qt::blue));
  harness.drain();
  EXPECT_EQ(avatar.face().kind, PersonFace::Kind::photo);
  EXPECT_EQ(avatar.size(), QSize(40, 40));
}

model::RoomSummary avatarRoom(std::string id, std::string type) {
  model::RoomSummary room;
  room.roomId = std::move(id);
  room.type = model::RoomType::fromText(type);
  return room;
}

TEST(RoomAvatarWidget, DirectMessagesShowThePersonAndPhotosLoadByFileId) {
  ComponentHarness harness;
  harness.model->partners["d1"] = "ana";
  harness.facts->presenceMap["ana"] = "away";
  RoomAvatar dm(harness.context(), avatarRoom("d1", "dm"), 40);
  ASSERT_NE(dm.person(), nullptr);
  EXPECT_EQ(dm.person()->user(), "ana");
  EXPECT_TRUE(dm.face().online);

  model::Payload state;
  state.kind = model::MessageKind::roomState;
  model::FileRef file;
  file.fileId = "photo-1";
  state.icon = model::RoomIcon{model::RoomIcon::Image{file}};
  harness.model->logs["g1"].apply(state, 1);
  RoomAvatar group(harness.context(), avatarRoom("g1", "group"), 40);
  EXPECT_EQ(group.face().kind, RoomFace::Kind::initials);  // until the photo arrives
  harness.drain();
  EXPECT_EQ(harness.model->images.asked, std::vector<std::string>{"g1/photo-1"});
  harness.model->images.answer(avatarPhoto(Qt::green));
  harness.drain();
  EXPECT_EQ(group.face().kind, RoomFace::Kind::photo);
  group.refresh();
  harness.drain();
  EXPECT_EQ(harness.model->images.asked.size(), 1u);
}

class AvatarScreenshots : public ::testing::TestWithParam<look::Appearance> {};

TEST_P(AvatarScreenshots, EveryFace) {
  ComponentHarness harness;
  // Ana online, Ben not to be disturbed, Cy with a photo; Ben's direct message, the assistant's,
  // "Team Plans" and the channel "General".
  testing::fillFromScenario(*harness.model, testing::loadScreenScenario("team"));
  model::Payload symbolState;
  symbolState.kind = model::MessageKind::roomState;
  symbolState.icon = model::RoomIcon{model::RoomIcon::Symbol{"rocket", true}};
  symbolState.color = "sky";
  harness.model->logs["s1"].apply(symbolState, 1);
  model::Payload emojiState;
  emojiState.kind = model::MessageKind::roomState;
  emojiState.icon = model::RoomIcon{model::RoomIcon::Emoji{"\U0001F355"}};
  harness.model->logs["e1"].apply(emojiState, 1);

  QWidget canvas;
  canvas.resize(12 * 52, 60);
  int x = 6;
  const auto place = [&](QWidget* avatar) {
    avatar->move(x, 10);
    x += 52;
  };
  for (const char* user : {"ana", "ben", "bot:ai-writer", "hook:42", "", "cy"}) {
    place(new PersonAvatar(harness.context(), user, 40, true, &canvas));
  }
  for (const auto& [id, type] : {std::pair{"d1", "dm"}, std::pair{"d2", "dm"}, std::pair{"g1", "group"},
                                 std::pair{"c1", "channel"}, std::pair{"s1", "group"}, std::pair{"e1", "dm"}}) {
    place(new RoomAvatar(harness.context(), avatarRoom(id, type), 40, &canvas));
  }
  harness.drain();
  while (!harness.model->avatars.waiting.empty()) {
    const bool isCy = harness.model->avatars.waiting.front().argument == "cy";
    harness.model->avatars.answer(isCy ? std::optional<QImage>(avatarPhoto(QColor(0xC0, 0x70, 0x30))) : std::nullopt);
  }
  harness.drain();
  testing::saveScreenshot(canvas, QStringLiteral("components"), QStringLiteral("avatars"), GetParam(), canvas.size());
}

INSTANTIATE_TEST_SUITE_P(Appearances, AvatarScreenshots, ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
