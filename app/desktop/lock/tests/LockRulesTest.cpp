/*
 * Checks the plain functions behind the lock screen and the choice of a PIN, without a widget or a
 * running clock: every moment is passed in as a date made by at. Most tests are tables with a row
 * for each case, and the row's name or input is printed when it fails. The SetPinFlow test
 * differs: a single state goes through all its steps, so their order matters and each step relies
 * on the one before it.
 */
#include <gtest/gtest.h>

#include "app/desktop/lock/LockTexts.h"
#include "app/desktop/lock/PinEntryRules.h"
#include "app/desktop/lock/SetPinFlow.h"

namespace corvane::app::desktop {
namespace {

kit::Date at(double seconds) { return kit::Date(std::chrono::duration<double>(seconds)); }

TEST(LockScreenRules, TheStatusAndControlsFollowTheFirstRuleThatApplies) {
  const kit::Date now = at(1000);
  struct Case {
    const char* name;
    // Filled by position: lock unreadable, method, failures, end of the wait, last answer, now,
    // then two flags that most rows leave out, for a count not stored and a PIN being checked.
    LockScreenFacts facts;
    QString status;
    bool warning;
    UnlockControls controls;
    bool pinEnabled;
  };
  // The rows with two facts at once settle which one wins: a running wait hides both the last
  // answer and the count that was not stored. A wait that ended at 999 is over at 1000 even with
  // five failures. pinEnabled is false only during a wait or a check, so it stays true in rows
  // that show no PIN entry at all.
  const Case cases[] = {
      {"pin ready", {false, lock::Method::pin, 0, std::nullopt, std::nullopt, now}, "Enter your Chat PIN", false,
       UnlockControls::pinEntry, true},
      {"last answer", {false, lock::Method::pin, 4, std::nullopt, QString("Wrong PIN. 1 more try before a wait."), now},
       "Wrong PIN. 1 more try before a wait.", true, UnlockControls::pinEntry, true},
      {"29.2 s left", {false, lock::Method::pin, 5, at(1029.2), std::nullopt, now},
       "Too many wrong PINs. Try again in 30 s.", false, UnlockControls::pinEntry, false},
      {"a wait hides the last answer", {false, lock::Method::pin, 5, at(1030), QString("Wrong PIN."), now},
       "Too many wrong PINs. Try again in 30 s.", false, UnlockControls::pinEntry, false},
      {"90 s left", {false, lock::Method::pin, 6, at(1090), std::nullopt, now}, "Too many wrong PINs. Try again in 1:30.",
       false, UnlockControls::pinEntry, false},
      {"an hour left", {false, lock::Method::pin, 9, at(4600), std::nullopt, now},
       "Too many wrong PINs. Try again in 60:00.", false, UnlockControls::pinEntry, false},
      {"a wait that passed", {false, lock::Method::pin, 5, at(999), std::nullopt, now}, "Enter your Chat PIN", false,
       UnlockControls::pinEntry, true},
      {"exhausted", {false, lock::Method::pin, 10, std::nullopt, std::nullopt, now},
       "Too many wrong PINs. Sign out, then sign back in to use Chat on this device.", false, UnlockControls::none,
       true},
      {"login password", {false, lock::Method::biometric, 0, std::nullopt, std::nullopt, now},
       "Your messages stay hidden until you unlock.", false, UnlockControls::ownerCheckButton, true},
      {"keyring locked", {true, lock::Method::pin, 0, std::nullopt, std::nullopt, now}, kUnreadableLockText, false,
       UnlockControls::none, true},
      {"a count not stored", {false, lock::Method::pin, 1, std::nullopt, QString("Wrong PIN."), now, true},
       kCountUnstoredText, true, UnlockControls::pinEntry, true},
      {"a wait before a count not stored", {false, lock::Method::pin, 5, at(1030), std::nullopt, now, true},
       "Too many wrong PINs. Try again in 30 s.", false, UnlockControls::pinEntry, false},
      {"a PIN being checked", {false, lock::Method::pin, 0, std::nullopt, std::nullopt, now, false, true},
       "Enter your Chat PIN", false, UnlockControls::pinEntry, false},
  };
  for (const Case& each : cases) {
    const LockScreenSpec spec = lockScreenSpec(each.facts);
    EXPECT_EQ(spec.status, each.status) << each.name;
    EXPECT_EQ(spec.statusIsWarning, each.warning) << each.name;
    EXPECT_EQ(spec.controls, each.controls) << each.name;
    EXPECT_EQ(spec.pinEntryEnabled, each.pinEnabled) << each.name;
  }
}

TEST(LockScreenRules, CountdownsRoundUpToWholeSeconds) {
  // Rounding comes before the choice of format: 59.5 becomes 60 and so reads "1:00", not "60 s",
  // and 899.9 becomes 900, or "15:00". Minutes never turn into hours, so 3600 reads "60:00".
  const std::pair<double, const char*> cases[] = {{30, "30 s"}, {29.2, "30 s"}, {0.1, "1 s"}, {59.5, "1:00"},
                                                  {60, "1:00"}, {90, "1:30"},   {899.9, "15:00"}, {3600, "60:00"}};
  for (const auto& [left, shown] : cases) EXPECT_EQ(waitCountdown(at(0), at(left)), shown) << left;
}

TEST(LockScreenRules, WrongPinAnswersCountDownTheTries) {
  EXPECT_EQ(pinAttemptMessage(lock::PinResult::wrong(4)), QString("Wrong PIN. 4 more tries before a wait."));
  EXPECT_EQ(pinAttemptMessage(lock::PinResult::wrong(1)), QString("Wrong PIN. 1 more try before a wait."));
  // With no tries left the count is dropped, since "0 more tries" would say nothing useful.
  EXPECT_EQ(pinAttemptMessage(lock::PinResult::wrong(0)), QString("Wrong PIN."));
  // Only a wrong PIN has an answer of its own; the texts for a wait and for exhaustion come from
  // lockScreenSpec.
  EXPECT_EQ(pinAttemptMessage(lock::PinResult::wait(at(5))), std::nullopt);
  EXPECT_EQ(pinAttemptMessage(lock::PinResult::ok()), std::nullopt);
  EXPECT_EQ(pinAttemptMessage(lock::PinResult::exhausted()), std::nullopt);
  EXPECT_EQ(ownerCheckButtonTitle("Login password"), "Unlock with Login password");
  EXPECT_EQ(ownerCheckButtonTitle(std::nullopt), "Unlock with passcode");
}

TEST(PinEntryRules, KeepsTheFirstSixNumbers) {
  // Other characters are dropped before the cut to six, so "12-34 a56" still gives a whole PIN.
  // Digits of other scripts are kept as typed, not turned into ASCII. The last numeral takes two
  // QChar units in a QString, so the filter has to go by code point or it would lose or split it.
  const std::pair<QString, QString> cases[] = {
      {"12-34 a56", "123456"},
      {"1234567", "123456"},
      {QString::fromUtf8("١٢٣٤٥٦"), QString::fromUtf8("١٢٣٤٥٦")},
      {"abc", ""},
      {QString::fromUtf8("1\U0001D7D82"), QString::fromUtf8("1\U0001D7D82")},  // a numeric code point beyond 16 bits
      {"", ""},
  };
  for (const auto& [typed, kept] : cases) EXPECT_EQ(pinDigits(typed), kept) << typed.toStdString();
  EXPECT_EQ(pinAccessibleName(3), "PIN, 3 of 6 digits");
}

TEST(PinEntryRules, TheShakeSwingsTenPointsEitherWay) {
  // The points fit 10 · sin(4π · amount): out to 10 at an eighth, to -10 at three eighths, and
  // home at a half and at the end, so the dots finish where they began.
  const std::pair<double, double> cases[] = {{0, 0}, {0.125, 10}, {0.375, -10}, {0.5, 0}, {1, 0}};
  for (const auto& [amount, offset] : cases) EXPECT_NEAR(shakeOffset(amount), offset, 1e-9) << amount;
}

TEST(PinEntryRules, EasyPinsAreRepeatsAndRuns) {
  // A run goes up or down by one and does not wrap: "890123" and "901234" pass because they step
  // from 9 to 0. A repeat means one digit six times, so "121212" passes, as does "135790" with its
  // steps of two.
  const std::pair<const char*, bool> cases[] = {
      {"000000", true}, {"999999", true}, {"012345", true}, {"123456", true}, {"234567", true},
      {"345678", true}, {"456789", true}, {"987654", true}, {"876543", true}, {"765432", true},
      {"654321", true}, {"543210", true}, {"890123", false}, {"121212", false}, {"135790", false},
      {"901234", false}, {"845217", false},
  };
  for (const auto& [pin, weak] : cases) EXPECT_EQ(isWeakPin(pin), weak) << pin;
}

TEST(SetPinFlow, AFirstEntryThenTheSameAgain) {
  SetPinState state;
  EXPECT_EQ(setPinHeading(state), "Choose a 6-digit PIN");
  EXPECT_EQ(setPinExplanation(state),
            "You'll enter it to open Corvane Chat on this device. It isn't your login password.");

  // A refused PIN returns nothing, shakes once and leaves the flow at its first entry.
  EXPECT_EQ(completeSetPin(state, "000000"), std::nullopt);
  EXPECT_EQ(setPinHeading(state), "Choose a 6-digit PIN");
  EXPECT_EQ(setPinExplanation(state), "That PIN is too easy to guess. Try another.");
  EXPECT_EQ(state.shakes, 1);

  // Nothing is returned here either, though the PIN was accepted; the heading and the unchanged
  // shake count tell this apart from a refusal. The old message is cleared too.
  EXPECT_EQ(completeSetPin(state, "845217"), std::nullopt);
  EXPECT_EQ(setPinHeading(state), "Enter it again");
  EXPECT_FALSE(state.message);
  EXPECT_EQ(state.shakes, 1);

  // A mismatch forgets both entries, so the user starts over and does not get another try at the
  // second one.
  EXPECT_EQ(completeSetPin(state, "845218"), std::nullopt);
  EXPECT_EQ(setPinHeading(state), "Choose a 6-digit PIN");
  EXPECT_EQ(setPinExplanation(state), "Those didn't match. Start again.");
  EXPECT_EQ(state.shakes, 2);

  // After a mismatch the next entry is a first one again, tested for easiness.
  EXPECT_EQ(completeSetPin(state, "111111"), std::nullopt);
  EXPECT_EQ(setPinExplanation(state), "That PIN is too easy to guess. Try another.");
  // This same PIN was the first entry before the mismatch. Were it still remembered, this call
  // would already complete the flow.
  EXPECT_EQ(completeSetPin(state, "845217"), std::nullopt);
  EXPECT_EQ(completeSetPin(state, "845217"), QString("845217"));
}

}  // namespace
}  // namespace corvane::app::desktop
