#include <gtest/gtest.h>

#include "app/desktop/components/AvatarRules.h"
#include "app/look/RoomLook.h"

namespace corvane::app::desktop {
namespace {

TEST(AvatarRules, PersonFaces) {
  using Kind = PersonFace::Kind;
  struct Case {
    const char* user;
    const char* name;
    bool photo;
    Kind kind;
    const char* text;
  };
  const Case cases[] = {
      {"bot:ai-writer", "Writer", false, Kind::assistant, ""},
      {"bot:ai", "Assistant", false, Kind::assistant, ""},
      {"bot:aix", "Aix", false, Kind::bot, ""},
      {"hook:42", "Deploys", false, Kind::bot, ""},
      {"Bot:ai", "Bot Ai", false, Kind::initials, "BA"},
      {"", "", false, Kind::initials, "?"},
      {"bot:ai", "Assistant", true, Kind::photo, ""},  // a photo wins over the assistant
      {"u1", "Ana Lima", false, Kind::initials, "AL"},
  };
  for (const Case& c : cases) {
    const PersonFace face = personFace(c.user, c.name, c.photo, 40);
    EXPECT_EQ(face.kind, c.kind) << c.user;
    EXPECT_EQ(face.text, c.text) << c.user;
  }
  EXPECT_EQ(personFace("bot:ai", "", false, 40).symbol, "sparkles");
  EXPECT_DOUBLE_EQ(personFace("bot:ai", "", false, 40).fontSize, 0.44 * 40);
  EXPECT_EQ(personFace("hook:1", "", false, 40).symbol, "point.3.connected.trianglepath.dotted");
  EXPECT_DOUBLE_EQ(personFace("hook:1", "", false, 40).fontSize, 0.42 * 40);
}

TEST(AvatarRules, SizesAtForty) {
  EXPECT_DOUBLE_EQ(presenceDotDiameter(40), 12);
  EXPECT_DOUBLE_EQ(personFace("u", "Ana", false, 40).fontSize, 15.2);
  EXPECT_DOUBLE_EQ(roomAvatarRadius(40), 12.8);
  EXPECT_EQ(kPresenceRing, 2);
}

TEST(AvatarRules, TheGradientFollowsTheIdAlone) {
  const HueGradient gradient = hueGradient("u1");
  EXPECT_EQ(hueGradient("u1"), gradient);
  const int hue = look::avatarHue("u1");
  EXPECT_NEAR(gradient.first.hsvHueF() * 360, hue, 0.6);
  EXPECT_NEAR(gradient.first.hsvSaturationF(), 0.3, 0.01);
  EXPECT_NEAR(gradient.first.valueF(), 0.76, 0.01);
  EXPECT_NEAR(gradient.last.hsvHueF() * 360, (hue + 18) % 360, 0.6);
  EXPECT_NEAR(gradient.last.hsvSaturationF(), 0.36, 0.01);
  EXPECT_NEAR(gradient.last.valueF(), 0.56, 0.01);
  // Two ids of different hues differ; the name plays no part.
  bool differs = false;
  for (const char* other : {"u2", "u3", "u4", "u5", "u6"}) differs |= hueGradient(other) != gradient;
  EXPECT_TRUE(differs);
}

TEST(AvatarRules, RoomFaces) {
  using Kind = RoomFace::Kind;
  const model::RoomIcon symbol{model::RoomIcon::Symbol{"rocket", true}};
  const model::RoomIcon emoji{model::RoomIcon::Emoji{"\U0001F680"}};
  const model::RoomIcon image{model::RoomIcon::Image{}};
  const model::RoomIcon letters{model::RoomIcon::Letters{}};
  struct Case {
    const char* what;
    RoomAvatarInputs room;
    Kind kind;
    std::string text;
    std::string user;
  };
  constexpr auto group = model::RoomType::group;
  constexpr auto dm = model::RoomType::dm;
  constexpr auto channel = model::RoomType::channel;
  const Case cases[] = {
      {"1 image with its photo", {"r", group, &image, std::nullopt, true, {}, false, {}, "Plans"}, Kind::photo, "", ""},
      {"2 symbol", {"r", group, &symbol, std::string("sky"), false, {}, false, {}, "Plans"}, Kind::symbolArt,
       "rocket", ""},
      {"3 emoji, even for a dm", {"r", dm, &emoji, std::nullopt, false, std::string("ana"), true, {}, "Ana"},
       Kind::emoji, "\U0001F680", ""},
      {"4 dm partner", {"r", dm, nullptr, std::nullopt, false, std::string("ana"), true, {}, "Ana"}, Kind::person,
       "", "ana"},
      {"5 dm with the assistant", {"r", dm, &letters, std::nullopt, false, {}, false, std::string("bot:ai"), "AI"},
       Kind::person, "", "bot:ai"},
      {"6 channel without icon", {"r", channel, nullptr, std::nullopt, false, {}, false, {}, "General"},
       Kind::channel, "number", ""},
      {"6 group letters", {"r", group, nullptr, std::nullopt, false, {}, false, {}, "Team Plans"}, Kind::initials,
       "TP", ""},
      {"6 dm with neither", {"r", dm, nullptr, std::nullopt, false, {}, false, {}, "Direct message"},
       Kind::initials, "DM", ""},
      {"image not arrived falls through", {"r", channel, &image, std::nullopt, false, {}, false, {}, "x"},
       Kind::channel, "number", ""},
  };
  for (const Case& c : cases) {
    const RoomFace face = roomFace(c.room, 40);
    EXPECT_EQ(face.kind, c.kind) << c.what;
    EXPECT_EQ(face.text, c.text) << c.what;
    EXPECT_EQ(face.user, c.user) << c.what;
  }
  RoomAvatarInputs partner{"r", dm, nullptr, std::nullopt, false, std::string("ana"), true, {}, ""};
  EXPECT_TRUE(roomFace(partner, 40).online);
  RoomAvatarInputs art{"r", group, &symbol, std::nullopt, false, {}, false, {}, ""};
  EXPECT_EQ(roomFace(art, 40).colorId, "slate");
  EXPECT_TRUE(roomFace(art, 40).colorArt);
  EXPECT_DOUBLE_EQ(roomFace(art, 40).contentSize, 0.56 * 40);
}

}  // namespace
}  // namespace corvane::app::desktop
