// People's avatars painted by a list: a photo is loaded once per person and photo version and
// repaints their rows when it comes, a face is kept and drawn again only when it changes, and only
// the recently painted people keep theirs.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/components/ListPersonAvatars.h"

namespace corvane::app::desktop {
namespace {

class ListPersonAvatarsTest : public ::testing::Test {
 protected:
  ListPersonAvatarsTest() : avatars(harness.context(), [this](const std::string& user) { arrived.push_back(user); }) {}

  // Paints `user` at 34 points and gives the colour at the avatar's centre.
  QColor paintCentre(const std::string& user, look::Appearance appearance = look::Appearance::light) {
    QImage canvas(34, 34, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
      QPainter painter(&canvas);
      avatars.paint(painter, QRectF(0, 0, 34, 34), user, appearance);
    }
    return canvas.pixelColor(17, 17);
  }

  static QImage solid(QColor color) {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(color);
    return image;
  }

  testing::ComponentHarness harness;
  std::vector<std::string> arrived;
  ListPersonAvatars avatars;
};

TEST_F(ListPersonAvatarsTest, APhotoIsLoadedOncePerVersionAndRepaintsItsRows) {
  harness.facts->names["bo"] = "Bo Berg";
  harness.model->versions["bo"] = 3;
  paintCentre("bo");
  harness.drain();
  paintCentre("bo");
  harness.drain();
  EXPECT_EQ(harness.model->avatars.asked, (std::vector<std::string>{"bo"}));
  EXPECT_EQ(avatars.face("bo")->kind, PersonFace::Kind::initials);
  EXPECT_EQ(avatars.face("bo")->text, "BB");

  ASSERT_TRUE(harness.model->avatars.answer(solid(Qt::blue)));
  harness.drain();
  EXPECT_EQ(arrived, (std::vector<std::string>{"bo"}));
  EXPECT_EQ(paintCentre("bo"), QColor(Qt::blue));
  EXPECT_EQ(avatars.face("bo")->kind, PersonFace::Kind::photo);

  // A new photo version loads again; until it comes the face is the initials.
  harness.model->versions["bo"] = 4;
  paintCentre("bo");
  harness.drain();
  EXPECT_EQ(harness.model->avatars.asked.size(), 2U);
  EXPECT_EQ(avatars.face("bo")->kind, PersonFace::Kind::initials);
}

TEST_F(ListPersonAvatarsTest, AKeptFaceIsDrawnAgainOnlyWhenItChanges) {
  harness.facts->names["bo"] = "Bo Berg";
  const QColor light = paintCentre("bo");
  EXPECT_EQ(paintCentre("bo"), light);
  EXPECT_EQ(avatars.facesDrawn(), 1U);
  paintCentre("bo", look::Appearance::dark);
  EXPECT_EQ(avatars.facesDrawn(), 2U);
  harness.facts->names["bo"] = "Cy Dunn";
  paintCentre("bo", look::Appearance::dark);
  EXPECT_EQ(avatars.facesDrawn(), 3U);
  EXPECT_EQ(avatars.face("bo")->text, "CD");
}

TEST_F(ListPersonAvatarsTest, OnlyTheRecentlyPaintedPeopleKeepTheirLoads) {
  const std::size_t people = ListPersonAvatars::kMemory + 4;
  for (std::size_t index = 0; index < people; ++index) {
    paintCentre("u" + std::to_string(index));
    harness.drain();
  }
  EXPECT_EQ(harness.model->avatars.asked.size(), people);
  EXPECT_EQ(avatars.rememberedPeople(), ListPersonAvatars::kMemory);
  EXPECT_FALSE(avatars.face("u0").has_value());
  EXPECT_TRUE(avatars.face("u" + std::to_string(people - 1)).has_value());

  // The forgotten person's answer repaints nothing; a remembered one's does.
  ASSERT_TRUE(harness.model->avatars.answerFor("u0", solid(Qt::red)));
  ASSERT_TRUE(harness.model->avatars.answerFor("u10", solid(Qt::red)));
  harness.drain();
  EXPECT_EQ(arrived, (std::vector<std::string>{"u10"}));
}

}  // namespace
}  // namespace corvane::app::desktop
