/*
 * Checks how a stored presence status becomes a label, a dot colour and the text shown for another
 * person. The label and colour depend on the status alone, while the text looks the person up in a
 * map first and may be absent. Statuses match exactly, and an unknown one falls back to the label
 * and colour of "auto".
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "app/look/Presence.h"

namespace corvane::app::look {
namespace {

TEST(LookPresence, LabelsAndColoursOfEveryStatus) {
  struct Case {
    std::optional<std::string> status;
    const char* label;  // none for a missing status, which has no label
    DynamicColor color;
  };
  // Wrong case, a leading space, an unknown word and the empty string all end as "Automatic" in
  // green; nothing is trimmed or folded.
  const Case cases[] = {
      {"auto", "Automatic", kPresenceGreen},       {"busy", "Busy", kPresenceRed},
      {"away", "Away", kPresenceOrange},           {"dnd", "Do not disturb", kPresenceRed},
      {"invisible", "Appear offline", kPresenceGreen}, {"BUSY", "Automatic", kPresenceGreen},
      {"lunch", "Automatic", kPresenceGreen},      {" busy", "Automatic", kPresenceGreen},
      {"", "Automatic", kPresenceGreen},           {std::nullopt, nullptr, kPresenceGreen},
  };
  for (size_t index = 0; index < std::size(cases); ++index) {
    const Case& c = cases[index];
    // Guards the dereference of the missing status, which has a colour but no label.
    if (c.label) {
      EXPECT_EQ(presenceLabel(*c.status), c.label) << "case " << index;
    }
    EXPECT_EQ(presenceColor(c.status), c.color) << "case " << index;
  }
}

TEST(LookPresence, AnotherPersonsTextIsOnlineForAutoAndAbsentWhenOffline) {
  const std::map<std::string, std::string> presence{{"ana", "auto"}, {"ben", "dnd"}, {"cy", "invisible"},
                                                     {"dee", "Auto"}};
  // Only the exact "auto" reads as "Online". "Auto" is present but unknown, so it gets the
  // fallback label, and a person missing from the map gets no text at all.
  EXPECT_EQ(presenceText(presence, "ana"), "Online");
  EXPECT_EQ(presenceText(presence, "ben"), "Do not disturb");
  EXPECT_EQ(presenceText(presence, "cy"), "Appear offline");
  EXPECT_EQ(presenceText(presence, "dee"), "Automatic");
  EXPECT_EQ(presenceText(presence, "eve"), std::nullopt);
  EXPECT_EQ(presenceText({}, ""), std::nullopt);
}

TEST(LookPresence, TheDotColoursAreTheSystemRedOrangeAndGreen) {
  EXPECT_EQ(kPresenceRed.resolve(Appearance::light), QColor(0xFF, 0x3B, 0x30));
  // Green and orange are checked by which channel dominates, so their exact shades may change
  // without failing here; red is pinned.
  EXPECT_GT(kPresenceGreen.resolve(Appearance::dark).green(), kPresenceGreen.resolve(Appearance::dark).red());
  EXPECT_GT(kPresenceOrange.resolve(Appearance::light).red(), kPresenceOrange.resolve(Appearance::light).blue());
}

}  // namespace
}  // namespace corvane::app::look
