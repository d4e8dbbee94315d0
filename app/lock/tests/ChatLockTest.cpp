/*
 * Drives a ChatLock over an in-memory keychain, a clock set by hand and an owner check the test
 * answers, then compares its answers, its state in memory and the stored record. A lock takes its
 * state from the keychain when it is made, so a case puts the record there first, and making a
 * second lock on the same bench stands for a restart. PIN and owner operations are tasks that move
 * only while an executor is drained. Table cases build a fresh bench for a row when rows must not
 * share state.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "app/lock/StrictBase64.h"
#include "app/lock/testing/LockFixture.h"

namespace corvane::app::lock {
namespace {

using kit::KeychainFailure;
using testing::LockBench;

// On the clock's own scale, Unix seconds, and not the seconds since 2001 that the record's text
// holds.
double secondsOf(kit::Date date) { return date.time_since_epoch().count(); }

// The system's PBKDF2 at full cost, each PIN, salt, count and length derived once by this crypto
// and its copies and then answered from memory: the same bytes as the system gives, for a table
// of cases that derives the same PIN over and over.
PinCrypto rememberingSystemPinCrypto() {
  using Inputs = std::tuple<std::vector<std::uint8_t>, std::vector<std::uint8_t>, unsigned, std::size_t>;
  // Held by shared_ptr, because copying a std::function copies its captures: the copies of the
  // crypto then share one map. The mutex covers calls from different threads.
  struct Derived {
    std::mutex mutex;
    std::map<Inputs, std::vector<std::uint8_t>> bytes;
  };
  PinCrypto crypto = PinCrypto::system();
  // The capture copies the system's derivation before the assignment replaces it; reading
  // crypto.derive inside the lambda instead would not reach the system's function.
  crypto.derive = [system = crypto.derive, derived = std::make_shared<Derived>()](
                      std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt, unsigned iterations,
                      std::span<std::uint8_t> out) {
    // The key owns copies of the PIN and salt, as the spans point into memory that belongs to the
    // caller. The output length is part of the key, so remembered bytes fit `out` exactly.
    Inputs inputs{{password.begin(), password.end()}, {salt.begin(), salt.end()}, iterations, out.size()};
    const std::lock_guard lock(derived->mutex);
    const auto found = derived->bytes.find(inputs);
    if (found != derived->bytes.end()) {
      std::copy(found->second.begin(), found->second.end(), out.begin());
      return true;
    }
    // A failure is not remembered, so the same inputs are tried again next time. The mutex is
    // still held here: a second caller with the same inputs waits and then finds the bytes.
    if (!system(password, salt, iterations, out)) return false;
    derived->bytes.emplace(std::move(inputs), std::vector<std::uint8_t>(out.begin(), out.end()));
    return true;
  };
  return crypto;
}

// --- The record in the keychain ---

TEST(ChatLockKeychain, NoItemStartsUnlockedAndWritesNothing) {
  LockBench bench;
  auto lock = bench.make();
  EXPECT_FALSE(lock->locked());
  EXPECT_EQ(lock->stored(), Stored{});
  EXPECT_FALSE(lock->unreadable());
  // Going away and coming back are included because they must not create a record for a lock that
  // is off.
  lock->wentAway();
  lock->cameBack();
  EXPECT_EQ(bench.keychain->writes(), 0);
  EXPECT_EQ(bench.keychain->itemCount(), 0u);
}

// The delay counts time away from a running program. A new lock does not wait out the 3600 s; it
// is locked as soon as it is made.
TEST(ChatLockKeychain, AnEnabledLockIsLockedAtEveryStartWhateverItsDelay) {
  LockBench bench;
  bench.putRecord(R"({"enabled":true,"method":"pin","delay":3600,"failures":0})");
  EXPECT_TRUE(bench.make()->locked());
}

// The three texts fail decodeLockRecord at different points: the first lacks "failures", the
// second names an unknown method, and the third holds a lone 0xC3, the start of a two-byte UTF-8
// sequence without its second byte. An undecodable record is not an unreadable one: the keychain
// did answer, so a save may replace it.
TEST(ChatLockKeychain, AnUndecodableRecordIsOffAndReplacedAtTheNextSave) {
  for (const std::string& text : {std::string(R"({"enabled":true,"method":"pin","delay":0})"),
                                 std::string(R"({"enabled":true,"method":"touch","delay":0,"failures":0})"),
                                 std::string("{\"enabled\":true,\"method\":\"pin\",\"delay\":0,\"failures\":0,\"x\":\"\xc3\"}")}) {
    LockBench bench;
    bench.putRecord(text);
    auto lock = bench.make();
    EXPECT_FALSE(lock->locked()) << text;
    EXPECT_FALSE(lock->unreadable()) << text;
    EXPECT_EQ(bench.record(), text) << "left in place until saved";
    EXPECT_TRUE(lock->save());
    EXPECT_EQ(bench.storedRecord(), Stored{});
  }
}

TEST(ChatLockKeychain, AKeyringThatCannotAnswerKeepsTheLockLockedAndUnread) {
  LockBench bench;
  bench.putPinLock("845217");
  const std::optional<std::string> before = bench.record();
  bench.keychain->failWith(KeychainFailure::locked);
  auto lock = bench.make();
  EXPECT_TRUE(lock->locked());
  EXPECT_TRUE(lock->unreadable());
  // Taken after the failure is set, so it covers just the PIN attempt and the save. Either one
  // writing would put a state the lock never read over the record still in the keyring.
  const int writes = bench.keychain->writes();
  EXPECT_EQ(bench.check(*lock, "000000").kind, PinResult::Kind::wrong);
  EXPECT_FALSE(lock->save());
  // Cleared before the comparison, because bench.record() reads through the same keychain.
  bench.keychain->clearFailure();
  EXPECT_EQ(bench.keychain->writes(), writes) << "a wrong PIN saves nothing";
  EXPECT_EQ(bench.record(), before);

  // Still unreadable: the next return keeps it locked.
  bench.keychain->failWith(KeychainFailure::locked);
  lock->cameBack();
  EXPECT_TRUE(lock->locked());
  EXPECT_TRUE(lock->unreadable());

  // Unlocked keyring: the record decides, and the PIN opens.
  bench.keychain->clearFailure();
  lock->cameBack();
  EXPECT_FALSE(lock->unreadable());
  EXPECT_TRUE(lock->locked());
  // The wrong PIN tried while the record was unread left no count behind.
  EXPECT_EQ(lock->stored().failures, 0);
  EXPECT_EQ(bench.check(*lock, "845217"), PinResult::ok());
}

TEST(ChatLockKeychain, AnUnreadKeyringWithoutALockOpensOnceItAnswers) {
  LockBench bench;
  bench.keychain->failWith(KeychainFailure::dismissed);
  auto lock = bench.make();
  // Connected after the lock is made, so the single signal expected is the change from locked to
  // unlocked. The keychain holds no item, but the lock can know that only once a read succeeds.
  QSignalSpy locked(lock.get(), &model::AppLockState::lockedChanged);
  bench.keychain->clearFailure();
  lock->retryRead();
  EXPECT_FALSE(lock->locked());
  EXPECT_EQ(locked.count(), 1);
}

TEST(ChatLockKeychain, DisablingWhileLockedUnlocksAndRemovesTheItem) {
  LockBench bench;
  bench.putPinLock("845217");
  auto lock = bench.make();
  ASSERT_TRUE(lock->locked());
  // Turning off removes the item instead of storing a record with "enabled" false, so the next
  // start finds nothing to read.
  lock->disableLock();
  EXPECT_FALSE(lock->locked());
  EXPECT_EQ(lock->stored(), Stored{});
  EXPECT_EQ(bench.keychain->itemCount(), 0u);
}

// --- PINs ---

TEST(ChatLockPin, WrongPinsCountWaitAndExhaust) {
  // `failures` is the count after the row's attempt, `left` the tries that remain before waits
  // begin, and `wait` the seconds until the next attempt.
  struct Row {
    int failures;
    PinResult::Kind kind;
    int left;
    std::optional<double> wait;
  };
  // The rows run in order on one lock, each building on the count before it. Wrong PINs 1 to 4
  // leave 5 minus the count, 5 to 9 each start a longer wait, and the tenth ends PIN entry.
  const Row rows[] = {
      {1, PinResult::Kind::wrong, 4, std::nullopt},  {2, PinResult::Kind::wrong, 3, std::nullopt},
      {3, PinResult::Kind::wrong, 2, std::nullopt},  {4, PinResult::Kind::wrong, 1, std::nullopt},
      {5, PinResult::Kind::wait, 0, 30.0},           {6, PinResult::Kind::wait, 0, 60.0},
      {7, PinResult::Kind::wait, 0, 300.0},          {8, PinResult::Kind::wait, 0, 900.0},
      {9, PinResult::Kind::wait, 0, 3600.0},         {10, PinResult::Kind::exhausted, 0, std::nullopt},
  };
  LockBench bench;
  bench.putPinLock("845217");
  auto lock = bench.make();
  for (const Row& row : rows) {
    // Each attempt after the previous wait has passed.
    if (const std::optional<kit::Date> until = lock->waitingUntil()) {
      // Half a second past the end. A PIN tried during the wait would be answered without being
      // counted, and the later rows would no longer match their counts.
      bench.clock->set(secondsOf(*until) + 0.5);
    }
    // The clock stands still during the check, so the end of the wait can be expected at exactly
    // this time plus the row's seconds.
    const double at = bench.seconds();
    const PinResult result = bench.check(*lock, "111111");
    EXPECT_EQ(result.kind, row.kind) << "wrong PIN " << row.failures;
    EXPECT_EQ(result.left, row.left) << "wrong PIN " << row.failures;
    const std::optional<Stored> saved = bench.storedRecord();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->failures, row.failures);
    if (row.wait) {
      EXPECT_DOUBLE_EQ(secondsOf(result.until), at + *row.wait) << "wrong PIN " << row.failures;
      ASSERT_TRUE(saved->waitUntil);
      // Looser than the comparison in memory: the saved date was moved to the 2001 scale, written
      // as JSON text and read back, which can round its last digits.
      EXPECT_NEAR(secondsOf(*saved->waitUntil), at + *row.wait, 1e-3);
    } else if (row.failures < 5) {
      EXPECT_FALSE(saved->waitUntil) << "wrong PIN " << row.failures;
    }
  }
  // Exhausted: even the right PIN is refused, without a derivation or a save.
  const int writes = bench.keychain->writes();
  EXPECT_EQ(bench.check(*lock, "845217"), PinResult::exhausted());
  EXPECT_EQ(bench.keychain->writes(), writes);
  EXPECT_TRUE(lock->locked());
}

TEST(ChatLockPin, AWaitAnswersBeforeThePinIsLookedAt) {
  LockBench bench;
  bench.putPinLock("845217");
  auto lock = bench.make();
  for (int wrong = 0; wrong < 5; ++wrong) bench.check(*lock, "111111");
  const kit::Date until = *lock->waitingUntil();
  // Ten seconds into the 30 s wait of the fifth wrong PIN. The right PIN gets the same end back,
  // neither counted nor extending the wait.
  bench.clock->advance(10);
  const int writes = bench.keychain->writes();
  EXPECT_EQ(bench.check(*lock, "845217"), PinResult::wait(until));
  EXPECT_EQ(lock->stored().failures, 5);
  EXPECT_EQ(bench.keychain->writes(), writes);

  // 10 + 20.5 = 30.5 s, just past the end. The right PIN then clears the count and the wait in
  // memory, and the saved count with them.
  bench.clock->advance(20.5);
  EXPECT_FALSE(lock->waitingUntil());
  EXPECT_EQ(bench.check(*lock, "845217"), PinResult::ok());
  EXPECT_FALSE(lock->locked());
  EXPECT_EQ(lock->stored().failures, 0);
  EXPECT_FALSE(lock->stored().waitUntil);
  EXPECT_EQ(bench.storedRecord()->failures, 0);
}

TEST(ChatLockPin, ARestartDuringAWaitKeepsTheWait) {
  LockBench bench;
  bench.putPinLock("845217");
  kit::Date until;
  {
    auto lock = bench.make();
    // Six wrong PINs take two waits: the fifth starts 30 s, the loop steps one second past it, and
    // the sixth starts 60 s.
    for (int wrong = 0; wrong < 6; ++wrong) {
      if (const auto pending = lock->waitingUntil()) bench.clock->set(secondsOf(*pending) + 1);
      bench.check(*lock, "111111");
    }
    // Copied out before the scope ends and the first lock is destroyed, so the restarted one has
    // only the record to go by.
    until = *lock->waitingUntil();
  }
  // 20 s of the 60 are gone; the restart must report the old end, 40 s ahead, and not begin a new
  // minute.
  bench.clock->advance(20);
  auto restarted = bench.make();
  EXPECT_TRUE(restarted->locked());
  ASSERT_TRUE(restarted->waitingUntil());
  EXPECT_NEAR(secondsOf(*restarted->waitingUntil()), secondsOf(until), 1e-3);
  EXPECT_EQ(restarted->stored().failures, 6);
}

TEST(ChatLockPin, RecordsFromOutsideAreReadAsThePartReadsThem) {
  LockBench bench;
  // failures 12: exhausted at once.
  bench.putRecord(R"({"enabled":true,"method":"pin","delay":0,"failures":12})");
  // The record has no salt or hash, so no PIN could match it; `exhausted` instead of `wrong` shows
  // that the count decides before the PIN does.
  EXPECT_EQ(bench.check(*bench.make(), "845217"), PinResult::exhausted());

  // failures 7 with a wait in the past: the next wrong PIN waits 900 s.
  bench.putRecord(encodeLockRecord(Stored{true, Method::pin, 0, "AAECAwQFBgcICQoLDA0ODw==",
                                          "JgOpn6DQ8l1Z2xMN8HEuoQ+zqfSf1Xk2glWGuTTVe2w=", 7,
                                          bench.clock->now() - std::chrono::duration<double>(5)}));
  // The wait ended 5 s ago and no longer blocks. The wrong PIN raises the count from 7 to 8, and
  // the eighth waits 900 s.
  auto lock = bench.make(PinCrypto::system());
  EXPECT_EQ(bench.check(*lock, "111111"), PinResult::wait(bench.clock->now() + std::chrono::duration<double>(900)));
  EXPECT_EQ(lock->stored().failures, 8);

  // A count at the top of its range saturates.
  bench.putRecord(R"({"enabled":true,"method":"pin","delay":0,"failures":2147483647})");
  // 2147483647 is the largest count smallCount accepts, and adding one to it would overflow an
  // int32. One more in the text would make the whole record undecodable.
  EXPECT_EQ(bench.check(*bench.make(), "845217"), PinResult::exhausted());
}

TEST(ChatLockPin, ABrokenSaltOrHashRejectsEveryPin) {
  const char* kSalt = "AAECAwQFBgcICQoLDA0ODw==";
  const char* kHash = "JgOpn6DQ8l1Z2xMN8HEuoQ+zqfSf1Xk2glWGuTTVe2w=";
  struct Case {
    const char* name;
    std::optional<std::string> salt;
    std::optional<std::string> hash;
    bool verifies;
  };
  // The first row shows that this salt and hash belong to the PIN, so the other rows fail through
  // their damage alone. The salt without padding (22 characters) and the one with a line break
  // (25) fail decodeBase64's length test; the "-" and "_" rows have a valid length but characters
  // outside the alphabet. The last hash decodes well, but 33 bytes cannot equal a 32-byte hash.
  const Case cases[] = {
      {"as stored", kSalt, kHash, true},
      {"no salt", std::nullopt, kHash, false},
      {"no hash", kSalt, std::nullopt, false},
      {"salt without ==", "AAECAwQFBgcICQoLDA0ODw", kHash, false},
      {"salt with a line break", "AAECAwQFBgcICQoLDA0ODw==\n", kHash, false},
      {"salt URL-safe", "AAECAwQFBgcICQoLDA0OD-==", kHash, false},
      {"hash URL-safe", kSalt, "JgOpn6DQ8l1Z2xMN8HEuoQ-zqfSf1Xk2glWGuTTVe2w=", false},
      {"hash with _", kSalt, "JgOpn6DQ8l1Z2xMN8HEuoQ+zqfSf1Xk2glWGuTTVe2_=", false},
      {"33-byte hash", kSalt, encodeBase64(std::vector<std::uint8_t>(33, 1)), false},
  };
  // One crypto for the whole table: the copies given to the locks share its memory, so the
  // full-cost derivation of the same PIN and salt is not repeated for each row.
  const PinCrypto crypto = rememberingSystemPinCrypto();
  for (const Case& each : cases) {
    LockBench bench;
    bench.putRecord(encodeLockRecord(Stored{true, Method::pin, 0, each.salt, each.hash, 0, {}}));
    auto lock = bench.make(crypto);
    EXPECT_EQ(bench.verify(*lock, "845217"), each.verifies) << each.name;
    if (!each.verifies) {
      // Four left means this is the first PIN counted: the verifyPin just before it left the count
      // alone, or three would remain.
      EXPECT_EQ(bench.check(*lock, "845217"), PinResult::wrong(4)) << each.name;
    }
  }
}

TEST(ChatLockPin, StoringTheSamePinTwiceDrawsTwoSalts) {
  LockBench bench;
  auto lock = bench.make(PinCrypto::system());
  QSignalSpy changed(lock.get(), &ChatLock::changed);
  ASSERT_EQ(bench.store(*lock, "845217"), std::optional<bool>(true));
  const Stored first = lock->stored();
  ASSERT_EQ(bench.store(*lock, "845217"), std::optional<bool>(true));
  const Stored second = lock->stored();
  // The hash covers the salt too, so equal PINs leave records that do not show they are equal.
  EXPECT_NE(first.salt, second.salt);
  EXPECT_NE(first.hash, second.hash);
  // 16 bytes of salt make 24 base64 characters, and 32 bytes of hash make 44.
  EXPECT_EQ(first.salt->size(), 24u);
  EXPECT_EQ(first.hash->size(), 44u);
  EXPECT_TRUE(bench.verify(*lock, "845217"));
  EXPECT_FALSE(bench.verify(*lock, "845218"));
  EXPECT_FALSE(lock->locked()) << "storing a PIN does not lock";
  EXPECT_GE(changed.count(), 2);
  // setStored changes the lock's memory only. The PIN is verified against the first salt and hash
  // while the keychain still holds the second record, as the last line checks.
  lock->setStored(first);
  EXPECT_TRUE(bench.verify(*lock, "845217"));
  EXPECT_EQ(bench.storedRecord(), second);
}

TEST(ChatLockPin, StoringKeepsTheDelayOfAnEnabledLockAndClearsTheCount) {
  LockBench bench;
  // An enabled lock with another method, a count and a wait: storing a PIN must change the method
  // and clear the last two, yet keep the 300 s delay.
  bench.putRecord(R"({"enabled":true,"method":"biometric","delay":300,"failures":3,"waitUntil":1})");
  auto lock = bench.make();
  ASSERT_TRUE(bench.store(*lock, "845217").value_or(false));
  EXPECT_EQ(lock->stored().delay, 300);
  EXPECT_EQ(lock->stored().method, Method::pin);
  EXPECT_EQ(lock->stored().failures, 0);
  EXPECT_FALSE(lock->stored().waitUntil);

  // The same delay in a record that is off is not carried over; the new lock starts with delay 0.
  LockBench off;
  off.putRecord(R"({"enabled":false,"method":"pin","delay":300,"failures":0})");
  auto fresh = off.make();
  ASSERT_TRUE(off.store(*fresh, "845217").value_or(false));
  EXPECT_EQ(fresh->stored().delay, 0);
}

TEST(ChatLockPin, AFailedGeneratorOrDerivationChangesNothing) {
  // Two cryptos that fail at different steps: without random bytes there is no salt to hash with,
  // without the derivation there is a salt but no hash.
  PinCrypto noRandom = testing::quickPinCrypto();
  noRandom.random = [](auto) { return false; };
  PinCrypto noDerivation = testing::quickPinCrypto();
  noDerivation.derive = [](auto, auto, unsigned, auto) { return false; };
  for (PinCrypto crypto : {noRandom, noDerivation}) {
    LockBench bench;
    // putPinLock makes its own lock with a working crypto, so a good PIN is in place before the
    // failing crypto is used.
    bench.putPinLock("845217");
    auto lock = bench.make(crypto);
    const Stored before = lock->stored();
    // The empty optional is the answer for a PIN that could not be hashed. The old record has to
    // survive it in memory and in the keychain.
    EXPECT_EQ(bench.store(*lock, "123457"), std::nullopt);
    EXPECT_EQ(lock->stored(), before);
    EXPECT_EQ(bench.storedRecord(), before);
  }
  LockBench bench;
  bench.putPinLock("845217");
  auto lock = bench.make(noDerivation);
  // Even the right PIN is refused: a derivation that failed gives no bytes to compare and cannot
  // count as a match.
  EXPECT_FALSE(bench.verify(*lock, "845217"));
}

// --- The mark in the device store ---

using testing::MemoryStore;

TEST(ChatLockMark, AMarkedLockWhoseItemWentStartsLockedWithTheOwnerCheckOnly) {
  // Each row first turns the lock on with the device store attached, which leaves a record and a
  // mark, and then changes the record alone. The last row decodes without error, so there it is
  // the mark that contradicts "enabled" being false.
  struct Case {
    const char* name;
    std::optional<std::string> item;  // none: removed
  };
  const Case cases[] = {
      {"removed", std::nullopt},
      {"garbled", std::string("{\"enabled\":tru")},
      {"not a record", std::string(R"({"enabled":true})")},
      {"written as off", std::string(R"({"enabled":false,"method":"pin","delay":0,"failures":0})")},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    LockBench bench;
    auto deviceStore = std::make_shared<MemoryStore>();
    {
      // Scoped so that this lock is gone before the next one starts, which then knows only the
      // keychain and the device store.
      auto lock = bench.start(deviceStore);
      ASSERT_TRUE(bench.store(*lock, "845217").value_or(false));
    }
    ASSERT_TRUE(deviceStore->marked());
    if (each.item) {
      bench.putRecord(*each.item);
    } else {
      bench.keychain->remove(ChatLock::kService, ChatLock::kAccount);
    }

    auto lock = bench.start(deviceStore);
    EXPECT_TRUE(lock->locked());
    // The mark tells that a lock was on but holds no salt or hash, so the lock comes back with the
    // owner check as its method and a delay of 0.
    EXPECT_EQ(lock->stored(), (Stored{true, Method::biometric, 0, {}, {}, 0, {}}));
    EXPECT_EQ(bench.check(*lock, "845217"), PinResult::wrong(4)) << "no PIN opens it";
    // The owner check opens it, and its record is written again.
    auto opened = bench.run(lock->unlockWithBiometrics());
    // The run above stopped at the prompt. The answer resolves it, and the task goes on only when
    // the main executor is drained again.
    bench.owner.answer(true);
    bench.main.drain();
    EXPECT_EQ(*opened, std::optional<bool>(true));
    EXPECT_FALSE(lock->locked());
    // The count is 0 here although a PIN was refused above: opening the lock clears it before the
    // record is written.
    EXPECT_EQ(bench.storedRecord(), (Stored{true, Method::biometric, 0, {}, {}, 0, {}}));
    EXPECT_TRUE(deviceStore->marked());
  }
}

TEST(ChatLockMark, TheMarkFollowsTheLockOnAndOff) {
  LockBench bench;
  auto deviceStore = std::make_shared<MemoryStore>();
  // No lock, no item, no mark: off, and nothing written.
  auto lock = bench.start(deviceStore);
  EXPECT_FALSE(lock->locked());
  EXPECT_FALSE(deviceStore->marked());
  EXPECT_EQ(bench.keychain->writes(), 0);

  ASSERT_TRUE(bench.store(*lock, "845217").value_or(false));
  EXPECT_TRUE(deviceStore->marked());
  // Turning off removes the mark as well as the item. A mark left behind would make the next start
  // locked, as in the test above.
  lock->disableLock();
  EXPECT_FALSE(deviceStore->marked());
  EXPECT_FALSE(bench.start(deviceStore)->locked()) << "off for good: no item, no mark";

  // A lock turned on before it kept marks is marked at its next start.
  bench.putPinLock("845217");
  // putPinLock uses a lock without a device store, so there is an item but no mark until this
  // start. The PIN stays the method, since the record itself is intact.
  auto unmarked = bench.start(deviceStore);
  EXPECT_TRUE(unmarked->locked());
  EXPECT_EQ(unmarked->stored().method, Method::pin);
  EXPECT_TRUE(deviceStore->marked());

  // Closing the session detaches the store: a sign-out's disabling then touches no store.
  unmarked->attachStore(nullptr);
  unmarked->disableLock();
  // The mark set at the start above is still there, because the lock no longer holds the store it
  // would delete it from.
  EXPECT_TRUE(deviceStore->marked());
}

TEST(ChatLockMark, AnUnreadableKeyringStaysLockedAndUnreadWhateverTheMark) {
  for (const bool marked : {true, false}) {
    LockBench bench;
    auto deviceStore = std::make_shared<MemoryStore>();
    // Written straight into the map, as no lock has run on this bench; these are the bytes
    // LockMark compares with.
    if (marked) deviceStore->values[LockMark::kStoreKey] = {'o', 'n'};
    bench.keychain->failWith(kit::KeychainFailure::locked);
    auto lock = bench.start(deviceStore);
    EXPECT_TRUE(lock->locked()) << marked;
    EXPECT_TRUE(lock->unreadable()) << marked;
    EXPECT_FALSE(lock->save()) << marked;
    // A record that cannot be read proves the lock neither on nor off, so an absent mark is not
    // added and a present one is not removed.
    EXPECT_EQ(deviceStore->marked(), marked) << "nothing written over it";
  }
}

TEST(ChatLockMark, AStoreThatCannotTakeTheMarkChangesNothingElse) {
  LockBench bench;
  auto deviceStore = std::make_shared<MemoryStore>();
  // Only writes throw; reading still works, so attaching finds no mark. LockMark::set turns the
  // exception into false, and storing the PIN still succeeds.
  deviceStore->refuses = true;
  auto lock = bench.start(deviceStore);
  EXPECT_EQ(bench.store(*lock, "845217"), std::optional<bool>(true)) << "the keychain took the record";
  EXPECT_FALSE(deviceStore->marked());
  EXPECT_TRUE(bench.check(*lock, "845217") == PinResult::ok());
}

// --- Waits against the clock ---

TEST(ChatLockWait, NoWaitEndsMoreThanAnHourFromNow) {
  LockBench bench;
  bench.putPinLock("845217");
  auto lock = bench.make();
  for (int wrong = 0; wrong < 5; ++wrong) bench.check(*lock, "111111");
  const double started = bench.seconds();
  ASSERT_NEAR(secondsOf(*lock->waitingUntil()), started + 30, 1e-6);

  // The clock set back a day: the 30 s wait would last a day and 30 s.
  bench.clock->set(started - 86400);
  ASSERT_TRUE(lock->waitingUntil());
  // The end is brought in to an hour from the present clock: 3600 s instead of 86,430.
  EXPECT_NEAR(secondsOf(*lock->waitingUntil()), bench.seconds() + 3600, 1e-6);
  // The hour passes with the clock still a day behind: the wait is over.
  bench.clock->advance(3600.5);
  EXPECT_FALSE(lock->waitingUntil());
  EXPECT_EQ(bench.check(*lock, "845217"), PinResult::ok());

  // A record whose wait ends far ahead (written by someone else, or before the clock moved back).
  for (const double ahead : {86400.0, 1.0e10}) {
    // The salt and hash come from the lock above, so the right PIN would match and only the wait
    // can refuse it. 1.0e10 s is about 317 years, yet within the range of dates decodeLockRecord
    // accepts.
    bench.putRecord(encodeLockRecord(Stored{true, Method::pin, 0, lock->stored().salt, lock->stored().hash, 5,
                                            bench.clock->now() + std::chrono::duration<double>(ahead)}));
    auto restarted = bench.make();
    ASSERT_TRUE(restarted->waitingUntil()) << ahead;
    EXPECT_NEAR(secondsOf(*restarted->waitingUntil()), bench.seconds() + 3600, 1e-6) << ahead;
    EXPECT_EQ(bench.check(*restarted, "845217"), PinResult::wait(*restarted->waitingUntil())) << ahead;
  }
}

// --- The count that cannot be stored ---

TEST(ChatLockPin, NoPinIsLookedAtWhileAWrongOnesCountCannotBeStored) {
  LockBench bench;
  bench.putPinLock("845217");
  int derived = 0;
  PinCrypto counting = testing::quickPinCrypto();
  // Counts the derivations and passes them on. `derived` is captured by reference and is declared
  // before the lock, so it outlives it.
  counting.derive = [&derived, inner = counting.derive](auto password, auto salt, unsigned iterations, auto out) {
    ++derived;
    return inner(password, salt, iterations, out);
  };
  auto lock = bench.make(counting);
  // Set after the lock has read its record, so the PIN can be checked and only the saving of its
  // count fails.
  bench.keychain->failWith(kit::KeychainFailure::locked);
  EXPECT_EQ(bench.check(*lock, "111111"), PinResult::wrong(4));
  EXPECT_TRUE(lock->countUnstored());
  EXPECT_EQ(derived, 1);
  // Even the right PIN waits for the count: nothing is derived, nothing unlocks.
  EXPECT_EQ(bench.check(*lock, "845217"), PinResult::notChecked());
  EXPECT_EQ(derived, 1);
  EXPECT_TRUE(lock->locked());

  // The keyring answers again: the count is stored first, then the PIN is looked at.
  bench.keychain->clearFailure();
  const int writes = bench.keychain->writes();
  EXPECT_EQ(bench.check(*lock, "111111"), PinResult::wrong(3));
  EXPECT_FALSE(lock->countUnstored());
  // Two writes: first the count of 1 still owed from the failed save, then the count of 2 for this
  // wrong PIN.
  EXPECT_EQ(bench.keychain->writes(), writes + 2);
  EXPECT_EQ(bench.storedRecord()->failures, 2);
  EXPECT_EQ(bench.check(*lock, "845217"), PinResult::ok());
}

// --- PINs on the pool ---

TEST(ChatLockPool, APinIsDerivedOnThePoolAndAChangeMeanwhileCountsNothing) {
  // `meanwhile` runs after the check has started and before its PIN is derived; `failures` is the
  // count expected in memory afterwards.
  struct Case {
    const char* name;
    std::function<void(ChatLock&)> meanwhile;
    PinResult expected;
    std::int32_t failures;
  };
  // The last row puts back an equal record and still gets `notChecked`: a replacement counts as a
  // change even when the values are the same.
  const Case cases[] = {
      {"nothing", [](ChatLock&) {}, PinResult::wrong(4), 1},
      {"signed out", [](ChatLock& lock) { lock.disableLock(); }, PinResult::notChecked(), 0},
      {"the record replaced", [](ChatLock& lock) { lock.setStored(lock.stored()); }, PinResult::notChecked(), 0},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    LockBench bench;
    bench.putPinLock("845217");
    auto lock = bench.makeOnPool();
    auto answer = bench.run(lock->checkPin("111111"));
    // bench.run drains only the main executor, and the derivation sits on the pool, so there is no
    // answer yet.
    EXPECT_FALSE(*answer) << "waiting for the pool";
    EXPECT_EQ(lock->stored().failures, 0);
    each.meanwhile(*lock);
    // Pool first, then main: the derivation has to finish before the task can resume with its
    // result on the main executor.
    bench.pool.drain();
    bench.main.drain();
    EXPECT_EQ(*answer, std::optional<PinResult>(each.expected));
    EXPECT_EQ(lock->stored().failures, each.failures);
  }

  // A lock that went while its PIN was derived: the answer touches nothing of it.
  LockBench bench;
  bench.putPinLock("845217");
  auto lock = bench.makeOnPool();
  auto answer = bench.run(lock->checkPin("845217"));
  // The task outlives the lock it was started from. It still finishes, and answers `notChecked`
  // although the PIN is the right one.
  lock.reset();
  bench.pool.drain();
  bench.main.drain();
  EXPECT_EQ(*answer, std::optional<PinResult>(PinResult::notChecked()));
}

TEST(ChatLockPool, ANewPinDerivedWhileTheLockWasTurnedOffIsNotStored) {
  LockBench bench;
  auto lock = bench.makeOnPool();
  auto stored = bench.run(lock->storePin("845217"));
  // The derivation is still waiting on the pool. Storing its result afterwards would turn the lock
  // back on after it was turned off.
  lock->disableLock();
  bench.pool.drain();
  bench.main.drain();
  ASSERT_TRUE(*stored);
  // The outer optional says the task finished, the inner one that no PIN was stored.
  EXPECT_EQ(**stored, std::nullopt);
  EXPECT_FALSE(lock->stored().enabled);
  EXPECT_EQ(bench.keychain->itemCount(), 0u);

  // The same lock takes a new PIN: turning it off dropped only the derivation then under way.
  auto again = bench.run(lock->storePin("845217"));
  bench.pool.drain();
  bench.main.drain();
  EXPECT_EQ(*again, std::optional<std::optional<bool>>(true));
  EXPECT_TRUE(lock->stored().enabled);
}

// --- The owner check ---

TEST(ChatLockOwner, EveryFailureIsFalseAndBothOutcomesSettle) {
  using Kind = platform::AppLockError::Kind;
  // A row sets either `answer` or `failure`. The owner check reports a failure as an AppLockError,
  // and the caller of unlockWithBiometrics sees it as a plain false.
  struct Case {
    const char* name;
    std::optional<bool> answer;
    std::optional<Kind> failure;
    bool confirmed;
  };
  const Case cases[] = {
      {"confirmed", true, std::nullopt, true},
      {"refused", false, std::nullopt, false},
      {"cancelled", std::nullopt, Kind::cancelled, false},
      {"failed", std::nullopt, Kind::failed, false},
      {"not available", std::nullopt, Kind::notAvailable, false},
  };
  for (const Case& each : cases) {
    LockBench bench;
    bench.putRecord(R"({"enabled":true,"method":"biometric","delay":0,"failures":0})");
    auto lock = bench.make();
    const kit::Date before = lock->settledAt();
    auto answer = bench.run(lock->unlockWithBiometrics());
    EXPECT_TRUE(lock->authenticating());
    // The clock moves only by hand. Without these 3 s, settledAt could not come out later than
    // `before`, and the time of the answer could not be told from the time of the prompt.
    bench.clock->advance(3);
    if (each.answer) {
      bench.owner.answer(*each.answer);
    } else {
      bench.owner.fail(*each.failure);
    }
    bench.main.drain();
    EXPECT_EQ(*answer, std::optional<bool>(each.confirmed)) << each.name;
    EXPECT_FALSE(lock->authenticating()) << each.name;
    EXPECT_GT(lock->settledAt(), before) << each.name;
    EXPECT_DOUBLE_EQ(secondsOf(lock->settledAt()), bench.seconds()) << each.name;
    EXPECT_EQ(lock->locked(), !each.confirmed) << each.name;
    EXPECT_EQ(bench.owner.reasons, std::vector<std::string>{"Unlock Corvane Chat"}) << each.name;
  }
}

TEST(ChatLockOwner, APinLockNeverPromptsToUnlock) {
  LockBench bench;
  bench.putPinLock("845217");
  auto lock = bench.make();
  // The task ends within one run, with no prompt to answer: the stored method decides before the
  // owner is asked.
  EXPECT_EQ(*bench.run(lock->unlockWithBiometrics()), std::optional<bool>(false));
  EXPECT_EQ(bench.owner.prompts, 0);
}

TEST(ChatLockOwner, EnablingDropsThePinAndKeepsLocked) {
  LockBench bench;
  bench.putPinLock("845217", 300);
  auto lock = bench.make();
  ASSERT_TRUE(lock->locked());
  // A refusal leaves the PIN lock in place. Only the confirmed attempt below replaces it, dropping
  // salt and hash and changing the delay from 300 to 60.
  auto refused = bench.run(lock->enableBiometric(60));
  bench.owner.answer(false);
  bench.main.drain();
  EXPECT_EQ(*refused, std::optional<bool>(false));
  EXPECT_EQ(lock->stored().method, Method::pin);

  auto enabled = bench.run(lock->enableBiometric(60));
  bench.owner.answer(true);
  bench.main.drain();
  EXPECT_EQ(*enabled, std::optional<bool>(true));
  EXPECT_EQ(lock->stored(), (Stored{true, Method::biometric, 60, {}, {}, 0, {}}));
  EXPECT_EQ(bench.storedRecord(), lock->stored());
  // The owner's consent here is to the change and does not open the lock, unlike the same check
  // made by unlockWithBiometrics.
  EXPECT_TRUE(lock->locked());
  EXPECT_EQ(bench.owner.reasons.back(), "Turn on the app lock");
}

TEST(ChatLockOwner, ConfirmingAChangeAsksWhatTheLockUses) {
  LockBench bench;
  bench.putPinLock("845217");
  auto lock = bench.make();
  // Starting from a count of 3 makes a change visible both ways: a wrong PIN that counted would
  // give 4, a right one that reset it would give 0.
  for (int wrong = 0; wrong < 3; ++wrong) bench.check(*lock, "111111");
  const Stored counted = lock->stored();
  const int writes = bench.keychain->writes();
  EXPECT_EQ(*bench.run(lock->confirmChange(std::string("111111"))), std::optional<bool>(false));
  EXPECT_EQ(*bench.run(lock->confirmChange(std::nullopt)), std::optional<bool>(false));
  EXPECT_EQ(*bench.run(lock->confirmChange(std::string("845217"))), std::optional<bool>(true));
  EXPECT_EQ(lock->stored(), counted) << "neither counted nor delayed";
  EXPECT_EQ(bench.keychain->writes(), writes);
  EXPECT_EQ(bench.owner.prompts, 0);

  LockBench biometric;
  biometric.putRecord(R"({"enabled":true,"method":"biometric","delay":0,"failures":0})");
  auto other = biometric.make();
  // The PIN passed here has no part in it: the method is the owner check, so the prompt's answer
  // decides.
  auto answer = biometric.run(other->confirmChange(std::string("845217")));
  biometric.owner.answer(true);
  biometric.main.drain();
  EXPECT_EQ(*answer, std::optional<bool>(true));
  EXPECT_EQ(biometric.owner.reasons, std::vector<std::string>{"Change the app lock"});
}

TEST(ChatLockOwner, TheCheckIsNamedOnlyWhileAvailable) {
  LockBench bench;
  auto lock = bench.make();
  EXPECT_EQ(lock->biometryName(), std::optional<std::string>("Login password"));
  // The second call gives another answer on the same lock, so availability has to be asked again
  // and not remembered from the first call.
  bench.owner.available = false;
  EXPECT_EQ(lock->biometryName(), std::nullopt);
}

}  // namespace
}  // namespace corvane::app::lock
