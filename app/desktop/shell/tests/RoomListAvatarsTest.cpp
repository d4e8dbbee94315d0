// The room list's avatars painted without widgets: the room's picture and a direct message
// partner's photo are loaded once per key, repaint their row when they come, and only a bounded
// number of rooms keep them.
#include <gtest/gtest.h>

#include <algorithm>

#include <QImage>
#include <QPainter>

#include "app/desktop/components/tests/ComponentScenario.h"
#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/shell/RoomListAvatars.h"
#include "app/look/Presence.h"

namespace corvane::app::desktop {
namespace {

// Paints room avatars into small off-screen images and checks the result by pixel, by the loads
// asked for and by the number of faces drawn. A test seeds the harness's fake model, paints to
// make the avatars ask for a photo, and drains so the request reaches the fake loader. It then
// answers that request by hand and drains again, which brings the photo back and adds the room to
// `arrived`. A missing drain leaves the step before it pending, so the order of paint, drain,
// answer and drain matters.
class RoomListAvatarsTest : public ::testing::Test {
 protected:
  RoomListAvatarsTest() : avatars(harness.context(), [this](const std::string& room) { arrived.push_back(room); }) {}

  static model::RoomSummary listRoom(const std::string& id, const std::string& type) {
    model::RoomSummary room;
    room.roomId = id;
    room.type = model::RoomType::fromText(type);
    room.state = "active";
    return room;
  }

  // A room whose log carries an uploaded picture as its icon.
  model::RoomSummary pictureRoom(const std::string& id) {
    // The icon goes into the room's log as a room state, not into the summary returned, so the
    // avatars have to look it up by room id. For "r1" the file is "file-r1" and the load is
    // recorded as "r1/file-r1".
    model::Payload state;
    state.kind = model::MessageKind::roomState;
    model::FileRef file;
    file.fileId = "file-" + id;
    state.icon = model::RoomIcon{model::RoomIcon::Image{file}};
    harness.model->logs[id].apply(state, 1);
    return listRoom(id, "group");
  }

  // Paints `room` at 46 points and gives the colour at the avatar's centre.
  QColor paintCentre(const model::RoomSummary& room) {
    QImage canvas(46, 46, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
      // The inner scope ends the painter before the pixel is read below.
      QPainter painter(&canvas);
      avatars.paint(painter, QRectF(0, 0, 46, 46), room, look::Appearance::light);
    }
    return canvas.pixelColor(23, 23);
  }

  // One colour throughout, so scaling 8 pixels up to 46 points leaves the centre exactly that
  // colour.
  static QImage solid(QColor color) {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(color);
    return image;
  }

  // Members are built in this order and destroyed in reverse: the avatars take the harness's
  // context and their callback writes to `arrived`, so both must come before them.
  testing::ComponentHarness harness;
  std::vector<std::string> arrived;
  RoomListAvatars avatars;
};

TEST_F(RoomListAvatarsTest, ARoomPictureIsLoadedOnceAndRepaintsItsRow) {
  const model::RoomSummary room = pictureRoom("r1");
  paintCentre(room);
  harness.drain();
  // The second paint comes while the first load is still unanswered and must not ask again.
  paintCentre(room);
  harness.drain();
  EXPECT_EQ(harness.model->images.asked, (std::vector<std::string>{"r1/file-r1"}));
  EXPECT_NE(avatars.face("r1")->kind, RoomFace::Kind::photo);

  ASSERT_TRUE(harness.model->images.answer(solid(Qt::red)));
  harness.drain();
  EXPECT_EQ(arrived, (std::vector<std::string>{"r1"}));
  EXPECT_EQ(paintCentre(room), QColor(Qt::red));
  EXPECT_EQ(avatars.face("r1")->kind, RoomFace::Kind::photo);
  EXPECT_EQ(harness.model->images.asked.size(), 1U);
}

TEST_F(RoomListAvatarsTest, ADirectMessageShowsItsPartnersPhoto) {
  harness.model->partners["d1"] = "bo";
  harness.model->versions["bo"] = 3;
  const model::RoomSummary room = listRoom("d1", "dm");
  paintCentre(room);
  harness.drain();
  EXPECT_EQ(avatars.face("d1")->kind, RoomFace::Kind::person);
  // The load is asked by the partner's id, while the arrival below names the room, since it is the
  // room's row that repaints.
  EXPECT_EQ(harness.model->avatars.asked, (std::vector<std::string>{"bo"}));
  ASSERT_TRUE(harness.model->avatars.answer(solid(Qt::blue)));
  harness.drain();
  EXPECT_EQ(arrived, (std::vector<std::string>{"d1"}));
  EXPECT_EQ(paintCentre(room), QColor(Qt::blue));

  // A new photo version loads again.
  harness.model->versions["bo"] = 4;
  paintCentre(room);
  harness.drain();
  EXPECT_EQ(harness.model->avatars.asked.size(), 2U);
}

TEST_F(RoomListAvatarsTest, OnlyTheRecentlyPaintedRoomsKeepTheirLoads) {
  // Four rooms too many, each painted once in turn, so "r0" to "r3" are the oldest when the limit
  // is reached.
  const std::size_t rooms = kRoomListAvatarMemory + 4;
  for (std::size_t index = 0; index < rooms; ++index) {
    paintCentre(pictureRoom("r" + std::to_string(index)));
    harness.drain();
  }
  // No load is answered inside the loop, so the forgotten rooms' requests are still open and can
  // be answered late below.
  EXPECT_EQ(harness.model->images.asked.size(), rooms);
  EXPECT_EQ(avatars.rememberedRooms(), kRoomListAvatarMemory);
  EXPECT_FALSE(avatars.face("r0").has_value());
  EXPECT_TRUE(avatars.face("r" + std::to_string(rooms - 1)).has_value());

  // The forgotten room's answer repaints nothing; a remembered one's does.
  ASSERT_TRUE(harness.model->images.answerFor("r0/file-r0", solid(Qt::red)));
  // "r10" is painted only if the limit is at least 7, as 7 + 4 rooms end at "r10".
  ASSERT_TRUE(harness.model->images.answerFor("r10/file-r10", solid(Qt::red)));
  harness.drain();
  EXPECT_EQ(arrived, (std::vector<std::string>{"r10"}));
}

// The room's avatar painted by the list at 46 points on a clear image.
QImage paintedByList(RoomListAvatars& avatars, const model::RoomSummary& room, look::Appearance appearance,
                     qreal ratio) {
  // At ratio 2 the canvas has 92 by 92 pixels, but the device pixel ratio keeps the painter's
  // coordinates at 46 points.
  QImage canvas(QSize(46, 46) * ratio, QImage::Format_ARGB32_Premultiplied);
  canvas.setDevicePixelRatio(ratio);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  avatars.paint(painter, QRectF(0, 0, 46, 46), room, appearance);
  return canvas;
}

TEST_F(RoomListAvatarsTest, AKeptFaceIsTheFaceDrawnAfresh) {
  // A group, a channel and a direct message with someone not to be disturbed.
  const testing::ScreenScenario team = testing::loadScreenScenario("team");
  testing::fillFromScenario(*harness.model, team);
  std::vector<model::RoomSummary> rooms;
  for (const std::string id : {"g1", "c1", "d1"}) {
    const auto found = std::find_if(team.rooms.begin(), team.rooms.end(),
                                    [&id](const model::RoomSummary& room) { return room.roomId == id; });
    // Stops the test before the end iterator would be dereferenced.
    ASSERT_NE(found, team.rooms.end()) << id;
    rooms.push_back(*found);
  }
  for (const model::RoomSummary& room : rooms) {
    for (const qreal ratio : {1.0, 2.0}) {
      for (const look::Appearance appearance : {look::Appearance::light, look::Appearance::dark}) {
        const QImage first = paintedByList(avatars, room, appearance, ratio);
        const QImage again = paintedByList(avatars, room, appearance, ratio);
        // Draws the same face straight through the paint functions, past anything the avatars
        // keep, as the reference for both list paints.
        const QImage fresh = [&] {
          QImage canvas(QSize(46, 46) * ratio, QImage::Format_ARGB32_Premultiplied);
          canvas.setDevicePixelRatio(ratio);
          canvas.fill(Qt::transparent);
          QPainter painter(&canvas);
          // Relies on the paints above: a face is there to dereference only once its room was
          // painted.
          const RoomFace face = *avatars.face(room.roomId);
          if (face.kind == RoomFace::Kind::person) {
            paintPersonAvatar(painter, QRectF(0, 0, 46, 46),
                              personFace(face.user, harness.facts->personName(face.user), false, 46), face.user,
                              nullptr, look::presenceColor(harness.facts->presence(face.user)).resolve(appearance),
                              appearance);
          } else {
            paintRoomFace(painter, QRectF(0, 0, 46, 46), face, room.roomId, nullptr, appearance);
          }
          return canvas;
        }();
        // Images compare pixel by pixel, so a kept face of the wrong ratio or appearance would
        // fail here.
        EXPECT_EQ(first, fresh) << room.roomId << " " << static_cast<int>(appearance) << " " << ratio;
        EXPECT_EQ(again, first) << room.roomId << " " << static_cast<int>(appearance) << " " << ratio;
      }
    }
  }
  // Each room's face was drawn once per appearance and ratio; the repaints copied it.
  EXPECT_EQ(avatars.facesDrawn(), 3u * 2u * 2u);
}

// Each change to the presence, the name or the photo must give one new drawing, and a repaint
// without a change none.
TEST_F(RoomListAvatarsTest, AFaceIsDrawnAgainWhenWhatItShowsChanges) {
  harness.model->partners["d1"] = "bo";
  harness.facts->presenceMap["bo"] = "online";
  const model::RoomSummary room = listRoom("d1", "dm");
  const QImage online = paintedByList(avatars, room, look::Appearance::light, 1);
  EXPECT_EQ(paintedByList(avatars, room, look::Appearance::light, 1), online);
  EXPECT_EQ(avatars.facesDrawn(), 1u);

  harness.facts->presenceMap["bo"] = "away";
  EXPECT_NE(paintedByList(avatars, room, look::Appearance::light, 1), online) << "the presence dot's colour";
  harness.facts->names["bo"] = "Zed";
  paintedByList(avatars, room, look::Appearance::light, 1);
  // Three drawings so far: online, away and renamed.
  EXPECT_EQ(avatars.facesDrawn(), 3u);
  // The request from the earlier paints is still queued; it must reach the loader before it can be
  // answered.
  harness.drain();
  ASSERT_TRUE(harness.model->avatars.answer(solid(Qt::blue)));
  harness.drain();
  EXPECT_EQ(paintedByList(avatars, room, look::Appearance::light, 1).pixelColor(23, 23), QColor(Qt::blue));
  EXPECT_EQ(avatars.facesDrawn(), 4u);
}

}  // namespace
}  // namespace corvane::app::desktop
