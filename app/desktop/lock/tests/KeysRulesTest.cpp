/*
 * Checks the functions that turn key states, link prompts and typed recovery keys into what the
 * keys screens show or send, with no widget or session made. Most tests walk a table of inputs and
 * expected results, so a new case is a new row. The wording is pinned here as well, and the view
 * tests rely on the same sentences and grouping.
 */
#include <gtest/gtest.h>

#include "app/desktop/lock/KeysRules.h"

namespace corvane::app::desktop {
namespace {

// Grouping depends on the length alone, not on the characters being digits: "ABCDEF" becomes "ABC
// DEF", while five or eight characters come back unchanged. "12é456" is seven bytes in UTF-8, so a
// byte count would leave it ungrouped.
TEST(KeysRules, DigitsOfSixCharactersAreGroupedInThreesAndOthersShowAsTheyCome) {
  const struct {
    std::string digits;
    std::string shown;
  } cases[] = {
      {"123456", "123 456"}, {"12345", "12345"}, {"12345678", "12345678"}, {"", ""},
      {"ABCDEF", "ABC DEF"},
      // Six characters, more than six bytes: grouped by character, never split inside one.
      {"12é456", "12é 456"},
  };
  for (const auto& c : cases) EXPECT_EQ(groupedDigits(c.digits), c.shown) << c.digits;
}

// An absent part drops out together with its joining word, but an empty one still counts as a
// part. With nothing beside it, an empty browser gives an empty text, and that too ends as
// "Unknown".
TEST(KeysRules, DeviceAndPlaceJoinThePartsPresentAndSayUnknownForNothing) {
  using Text = std::optional<std::string>;
  const struct {
    Text browser, os;
    std::string device;
  } devices[] = {
      {"Corvane Chat", "Linux", "Corvane Chat on Linux"},
      {std::nullopt, "Linux", "Linux"},
      {"Firefox", std::nullopt, "Firefox"},
      {std::nullopt, std::nullopt, "Unknown"},
      // An empty browser is present: it is kept.
      {"", "Linux", " on Linux"},
      {"", std::nullopt, "Unknown"},
  };
  for (const auto& c : devices) {
    bridge::LinkPrompt prompt;
    prompt.browser = c.browser;
    prompt.os = c.os;
    EXPECT_EQ(linkDeviceText(prompt), c.device) << c.device;
  }
  const struct {
    Text city, country;
    std::string place;
  } places[] = {
      {"Lyon", "France", "Lyon, France"},
      {std::nullopt, "France", "France"},
      {"Lyon", std::nullopt, "Lyon"},
      {std::nullopt, std::nullopt, "Unknown"},
      {"", "France", ", France"},
  };
  for (const auto& c : places) {
    bridge::LinkPrompt prompt;
    prompt.city = c.city;
    prompt.country = c.country;
    EXPECT_EQ(linkPlaceText(prompt), c.place) << c.place;
  }
}

// recoveryKey and upgrade lead to the same step; the flag beside it tells them apart, and
// saveRecoveryTexts takes the same flag to choose its wording.
TEST(KeysRules, EachKeysStateHasItsStepAndTheRecoveryKeyStepItsTexts) {
  EXPECT_EQ(keysContent(bridge::KeysNeed::ready), (KeysContent{KeysStep::ready, false}));
  EXPECT_EQ(keysContent(bridge::KeysNeed::link), (KeysContent{KeysStep::link, false}));
  EXPECT_EQ(keysContent(bridge::KeysNeed::recoveryKey), (KeysContent{KeysStep::saveRecoveryKey, false}));
  EXPECT_EQ(keysContent(bridge::KeysNeed::upgrade), (KeysContent{KeysStep::saveRecoveryKey, true}));

  EXPECT_EQ(saveRecoveryTexts(false).action, "Done");
  EXPECT_EQ(saveRecoveryTexts(true).action, "Move to new keys");
  EXPECT_TRUE(saveRecoveryTexts(false).explanation.starts_with("If you lose all your devices"));
  EXPECT_TRUE(saveRecoveryTexts(true).explanation.starts_with("Your account is moving to new keys."));
  EXPECT_EQ(keys_text::kReadyTitle, "This device is set up");
}

// Only the set-up notice says "Done" in the sheet's own button: while a step waits it reads
// "Close", so the recovery key's step shows one "Done", the one that saves the key.
TEST(KeysRules, TheSheetsOwnButtonSaysDoneOnlyWhenNothingIsLeft) {
  const std::pair<KeysStep, std::string_view> cases[] = {
      {KeysStep::ready, "Done"}, {KeysStep::link, "Close"}, {KeysStep::saveRecoveryKey, "Close"}};
  for (const auto& [step, label] : cases) EXPECT_EQ(keysSheetCloseLabel(step), label) << label;
  // Compares the two labels with each other, so rewording either one into a second "Done" fails
  // here.
  EXPECT_NE(keysSheetCloseLabel(KeysStep::saveRecoveryKey), saveRecoveryTexts(false).action);
}

TEST(KeysRules, ARecoveryKeyIsSentWithoutSpaceAtItsEndsAndTheActionWaitsForText) {
  const struct {
    std::string typed;
    std::string sent;
  } cases[] = {
      {"  abc-def\n", "abc-def"}, {"   ", ""}, {"\tab cd ef\r\n", "ab cd ef"}, {"abc", "abc"}, {"\n\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(recoveryKeyToSend(c.typed), c.sent) << c.typed;

  // The second argument says that an attempt is running. The first is the text as typed, before
  // trimming: three spaces enable the action although recoveryKeyToSend makes them empty.
  EXPECT_FALSE(recoveryKeyActionEnabled("", false));
  EXPECT_TRUE(recoveryKeyActionEnabled("   ", false));
  EXPECT_FALSE(recoveryKeyActionEnabled("abc", true));
}

}  // namespace
}  // namespace corvane::app::desktop
