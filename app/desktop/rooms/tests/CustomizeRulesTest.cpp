/*
 * Checks the rules behind customizing a room without making a widget: filling the fields from a
 * room's log, building a message out of what differs from that log, cutting long texts, and
 * choosing tiles and previews. Small builders make the icons, and most tests walk a table whose
 * index and label name the case that failed. Messages are compared as parsed JSON, so the order of
 * keys does not matter but a key too many or too few fails.
 */
#include "app/desktop/rooms/CustomizeRules.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/look/RoomLook.h"
#include "app/model/testing/room_state_log.h"

namespace corvane::app::desktop {
namespace {

using Json = nlohmann::json;
using model::RoomIcon;
using model::testing::roomStateLog;

// A symbol is flat unless asked otherwise, and only a coloured one carries a "style" in the
// message.
RoomIcon symbol(std::string id, bool color = false) { return RoomIcon{RoomIcon::Symbol{std::move(id), color}}; }
RoomIcon emoji(std::string text) { return RoomIcon{RoomIcon::Emoji{std::move(text)}}; }
RoomIcon letters() { return RoomIcon{RoomIcon::Letters{}}; }
RoomIcon photo() { return RoomIcon{RoomIcon::Image{model::FileRef{}}}; }

// Goes through the payload's JSON text, so the tests see what would be sent and not the fields it
// was built from.
Json sent(const CustomizeFields& fields, const model::RoomLog* log, bool dm = false, bool photoWaiting = false) {
  return Json::parse(roomStatePayload(fields, log, dm, photoWaiting).json());
}

TEST(CustomizeRules, LoadingTakesTheLogAndFollowsASymbolsStyle) {
  CustomizeFields fields;
  // Starts opposite to the flat symbol in the log, so that loading visibly turns it off.
  fields.colorSymbols = true;
  const model::RoomLog full = roomStateLog("Launch", "Plans", symbol("rocket", false), "sage");
  loadCustomizeFields(fields, &full);
  EXPECT_EQ(fields.name, "Launch");
  EXPECT_EQ(fields.topic, "Plans");
  EXPECT_EQ(fields.icon, symbol("rocket", false));
  EXPECT_FALSE(fields.colorSymbols);
  EXPECT_EQ(fields.color, "sage");

  // No symbol: the style keeps its value; nothing set: empty texts, no icon, "default".
  fields.colorSymbols = true;
  // The same fields are loaded again, so "Launch", "Plans" and "sage" from the first log must be
  // overwritten and not merely left unset.
  const model::RoomLog empty;
  loadCustomizeFields(fields, &empty);
  EXPECT_EQ(fields.name, "");
  EXPECT_EQ(fields.topic, "");
  EXPECT_EQ(fields.icon, std::nullopt);
  EXPECT_TRUE(fields.colorSymbols);
  EXPECT_EQ(fields.color, "default");
  // A room without any log is allowed and gives the default colour, as an empty log does.
  loadCustomizeFields(fields, nullptr);
  EXPECT_EQ(fields.color, "default");
}

TEST(CustomizeRules, TheMessageCarriesOnlyWhatChanged) {
  const model::RoomLog log = roomStateLog("Launch", "Plans", symbol("rocket"), "sage");
  const model::RoomLog bare;
  // These fields equal the log. Each edited case changes a copy of them, so against that log the
  // expected message holds nothing but the change.
  CustomizeFields same;
  loadCustomizeFields(same, &log);
  const auto edited = [&](auto change) {
    CustomizeFields fields = same;
    change(fields);
    return fields;
  };
  // The longest name sent. Its case puts a space and a tab in front and fifty more letters and a
  // newline behind: trimming leaves 150 characters and the cut keeps the first 100. Cutting before
  // trimming would leave only 98 of the n's.
  const std::string hundred(100, 'n');
  struct Case {
    const char* label;
    CustomizeFields fields;
    const model::RoomLog* log;
    bool dm;
    bool photoWaiting;
    Json expected;
  };
  // Cases against the bare log differ in every field, so name, icon, topic and colour all go out;
  // a missing colour counts as "default", which is why choosing "default" sends none. Taking an
  // icon away is said by sending "letters", whether the initials tile or no icon was chosen, but
  // with no log and no icon there is nothing to take away.
  const std::vector<Case> cases = {
      {"nothing changed", same, &log, false, false, {{"kind", "room-state"}}},
      {"a dm never carries a name", edited([](auto& f) { f.name = "Other"; }), &log, true, false,
       {{"kind", "room-state"}}},
      {"an emptied topic is sent empty", edited([](auto& f) { f.topic = "  "; }), &log, false, false,
       {{"kind", "room-state"}, {"topic", ""}}},
      {"an emptied name is not sent", edited([](auto& f) { f.name = " \n"; }), &log, false, false,
       {{"kind", "room-state"}}},
      {"a name is trimmed and cut", edited([&](auto& f) { f.name = QString::fromStdString(" \t" + hundred + "xyz" + std::string(47, 'y') + "\n"); }),
       &log, false, false, {{"kind", "room-state"}, {"name", hundred}}},
      {"a missing name always differs", edited([](auto& f) { f.name = "Launch"; }), &bare, false, false,
       {{"kind", "room-state"}, {"name", "Launch"}, {"icon", {{"kind", "symbol"}, {"value", "rocket"}}},
        {"topic", "Plans"}, {"color", "sage"}}},
      {"the initials tile over another icon", edited([](auto& f) { f.icon = letters(); }), &log, false, false,
       {{"kind", "room-state"}, {"icon", {{"kind", "letters"}}}}},
      {"no icon chosen over another icon", edited([](auto& f) { f.icon = std::nullopt; }), &log, false, false,
       {{"kind", "room-state"}, {"icon", {{"kind", "letters"}}}}},
      {"a colour symbol", edited([](auto& f) { f.icon = symbol("rocket", true); }), &log, false, false,
       {{"kind", "room-state"}, {"icon", {{"kind", "symbol"}, {"value", "rocket"}, {"style", "color"}}}}},
      {"a waiting photo keeps the icon out", edited([](auto& f) {
         // Both icon and colour are changed here, to show that the waiting photo holds back the
         // icon alone.
         f.icon = emoji("\U0001F680");
         f.color = "sky";
       }),
       &log, false, true, {{"kind", "room-state"}, {"color", "sky"}}},
      {"default against a missing colour", edited([](auto& f) { f.color = "default"; }), &bare, false, false,
       {{"kind", "room-state"}, {"name", "Launch"}, {"icon", {{"kind", "symbol"}, {"value", "rocket"}}},
        {"topic", "Plans"}}},
      {"no log and nothing chosen: no icon", CustomizeFields{}, nullptr, false, false, {{"kind", "room-state"}}},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const Case& c = cases[index];
    EXPECT_EQ(sent(c.fields, c.log, c.dm, c.photoWaiting), c.expected) << "case " << index << ": " << c.label;
  }
}

TEST(CustomizeRules, CutsFitWhatTheServiceTakes) {
  // An emoji family (seven code points, eleven UTF-16 units) is one character: it goes whole or
  // not at all, and a name ending in it past 100 code units would be refused by the service.
  const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
  // The 89 letters and the family's 11 units make exactly 100, so the family just fits and "bcd"
  // is the first to go.
  const QString name = QString(89, QLatin1Char('a')) + family + QStringLiteral("bcd");

  CustomizeFields fields;
  fields.icon = letters();
  // The spaces in front would use up two of the 100 units if they were counted, and the family
  // would no longer fit.
  fields.name = QStringLiteral("  ") + name + QString(48, QLatin1Char('z')) + QStringLiteral("  ");
  fields.topic = QString(600, QLatin1Char('t'));
  const Json message = sent(fields, nullptr);
  EXPECT_EQ(message["name"], (QString(89, QLatin1Char('a')) + family).toStdString());
  EXPECT_EQ(message["topic"], std::string(500, 't'));

  // Here 95 and 11 make 106: a plain cut at 100 would fall inside the family, so all of it goes
  // and 95 letters are left.
  fields.name = QString(95, QLatin1Char('a')) + family;
  EXPECT_EQ(sent(fields, nullptr)["name"], std::string(95, 'a'));
}

TEST(CustomizeRules, TilesInOrderAndTheirSelection) {
  const std::vector<PictureTile> tiles = pictureTiles();
  // One initials tile, then 16 symbols at 1 to 16, then 16 emoji at 17 to 32. The indexes below
  // pin both ends of each run, so adding a tile means changing them.
  ASSERT_EQ(tiles.size(), 33U);
  EXPECT_EQ(tiles[0], (PictureTile{PictureTile::Kind::initials, ""}));
  EXPECT_EQ(tiles[1], (PictureTile{PictureTile::Kind::symbol, "hash"}));
  EXPECT_EQ(tiles[16], (PictureTile{PictureTile::Kind::symbol, "bell"}));
  EXPECT_EQ(tiles[17], (PictureTile{PictureTile::Kind::emoji, "\U0001F680"}));
  EXPECT_EQ(tiles[20], (PictureTile{PictureTile::Kind::emoji, "\U0001F6E0\uFE0F"}));
  EXPECT_EQ(tiles[32], (PictureTile{PictureTile::Kind::emoji, "\U0001F525"}));

  const PictureTile initials = tiles[0];
  const PictureTile rocket{PictureTile::Kind::symbol, "rocket"};
  const PictureTile fire{PictureTile::Kind::emoji, "\U0001F525"};
  struct Case {
    const char* label;
    std::optional<RoomIcon> icon;
    bool colorSymbols;
    bool initials, rocket, fire;
  };
  // No icon and the letters icon both select the initials tile, while a photo selects none. A
  // symbol's tile is selected only when the icon's style equals the style shown: a flat rocket
  // under the colour style matches no tile.
  const std::vector<Case> cases = {
      {"none", std::nullopt, false, true, false, false},
      {"letters", letters(), false, true, false, false},
      {"a photo", photo(), false, false, false, false},
      {"flat rocket, flat style", symbol("rocket"), false, false, true, false},
      {"flat rocket, colour style", symbol("rocket"), true, false, false, false},
      {"colour rocket, colour style", symbol("rocket", true), true, false, true, false},
      {"fire", emoji("\U0001F525"), false, false, false, true},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const Case& c = cases[index];
    EXPECT_EQ(tileSelected(initials, c.icon, c.colorSymbols), c.initials) << "case " << index << ": " << c.label;
    EXPECT_EQ(tileSelected(rocket, c.icon, c.colorSymbols), c.rocket) << "case " << index << ": " << c.label;
    EXPECT_EQ(tileSelected(fire, c.icon, c.colorSymbols), c.fire) << "case " << index << ": " << c.label;
    // A waiting photo replaces whatever icon is set: no tile is the choice.
    for (const PictureTile& each : {initials, rocket, fire}) {
      EXPECT_FALSE(tileSelected(each, c.icon, c.colorSymbols, true)) << "case " << index << ": " << c.label;
    }
  }
  // The style reaches a symbol's icon but leaves the initials tile's as it is.
  EXPECT_EQ(tileIcon(rocket, true), symbol("rocket", true));
  EXPECT_EQ(tileIcon(initials, true), letters());
}

TEST(CustomizeRules, TheStyleSwitchRestylesOnlyASymbol) {
  CustomizeFields fields;
  fields.icon = symbol("zap");
  setSymbolStyle(fields, true);
  EXPECT_EQ(fields.icon, symbol("zap", true));
  // The switch changed the icon and the style together. Had only one of them changed, the tile
  // would have lost its selection.
  EXPECT_TRUE(tileSelected({PictureTile::Kind::symbol, "zap"}, fields.icon, fields.colorSymbols));
  fields.icon = emoji("\u2B50");
  // An emoji has no style, so the icon stays and only the setting is kept, ready for the next
  // symbol.
  setSymbolStyle(fields, false);
  EXPECT_EQ(fields.icon, emoji("\u2B50"));
  EXPECT_FALSE(fields.colorSymbols);
}

// The typed name comes first, then the second text, and "?" stands in when neither gives a letter.
// Initials are upper case even from a lower-case name.
TEST(CustomizeRules, InitialsTileText) {
  EXPECT_EQ(initialsTileText("launch crew", "Ignored"), "LC");
  EXPECT_EQ(initialsTileText("", std::string("Design Team")), "DT");
  EXPECT_EQ(initialsTileText("", std::nullopt), "?");
}

TEST(CustomizeRules, PreviewChoiceAndContent) {
  EXPECT_EQ(previewRow(true, false), PreviewRow::photo);
  EXPECT_EQ(previewRow(false, true), PreviewRow::preview);
  EXPECT_EQ(previewRow(false, false), PreviewRow::nothing);

  struct Case {
    const char* label;
    std::optional<RoomIcon> icon;
    QString name;
    std::string color;
    PreviewContent expected;
  };
  // The last value expected is the colour to draw on. Initials leave it unset even though "sage"
  // is passed in, "default" becomes "slate" under a symbol, and other names go through unchanged,
  // known or not.
  const std::vector<Case> cases = {
      {"a photo icon shows initials on the gradient", photo(), "Launch Crew", "sage",
       {PreviewContent::Kind::initials, "LC", {}, std::nullopt}},
      {"an empty name shows ?", std::nullopt, "", "sage", {PreviewContent::Kind::initials, "?", {}, std::nullopt}},
      {"a symbol on default uses slate", symbol("zap", true), "X", "default",
       {PreviewContent::Kind::symbol, "", {"zap", true}, "slate"}},
      {"an emoji on its colour", emoji("\u2615"), "X", "rose", {PreviewContent::Kind::emoji, "\u2615", {}, "rose"}},
      {"an unknown colour stays (it draws as the fill)", emoji("\u2615"), "X", "mauve",
       {PreviewContent::Kind::emoji, "\u2615", {}, "mauve"}},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const Case& c = cases[index];
    EXPECT_EQ(previewContent(c.icon, c.name, c.color), c.expected) << "case " << index << ": " << c.label;
  }
}

TEST(CustomizeRules, RoomEmojiAreTheSixteen) {
  EXPECT_EQ(roomEmoji.size(), 16U);
  // The heart is compared with its variation selector, U+FE0F; the bare code point would be a
  // different string and would not match.
  EXPECT_EQ(roomEmoji[13], "\u2764\uFE0F");
  // Counts the room colours too, so adding or dropping one has to be matched here.
  EXPECT_EQ(look::roomColors.size(), 8U);
}

}  // namespace
}  // namespace corvane::app::desktop
