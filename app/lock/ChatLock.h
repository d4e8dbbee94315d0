#pragma once
// The application's lock: opened by the desktop's owner check (the login password) or by a six-digit
// PIN kept only on this device. It locks at every start, when the application leaves the foreground
// or after it was away for a chosen time, counts wrong PINs with growing waits and, after ten,
// refuses PINs for good. Its record lives in the keychain item "com.corvane.chat.lock" / "settings";
// while a session is open, a sealed mark in the owner's device store says that it is on. PINs are
// derived on the worker pool. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/kit/http/KitClock.h"
#include "app/kit/secrets/Keychain.h"
#include "app/lock/LockMark.h"
#include "app/lock/LockRecord.h"
#include "app/lock/PinHashing.h"
#include "app/model/AppLockState.h"
#include "app/platform/KeychainSecret.h"

namespace corvane::app::lock {

// The desktop's owner check, injected: in the program AppLock::isAvailable and AppLock::unlock
// with the password dialog.
struct OwnerCheck {
  std::function<bool()> isAvailable;
  // True when the owner was confirmed; a failure may answer false or throw.
  std::function<async::Task<bool>(std::string reason)> unlock;
};

struct ChatLockSetup {
  std::shared_ptr<kit::Keychain> keychain;
  std::shared_ptr<const kit::KitClock> clock;
  OwnerCheck owner;
  PinCrypto crypto = PinCrypto::system();
  // Where PINs are derived (about 50 ms each); it must outlive the lock's tasks. Required: the
  // constructor throws std::invalid_argument without one.
  async::Executor* pool = nullptr;
};

// The answer to one PIN at the lock screen.
struct PinResult {
  // notChecked: the PIN was not looked at, because the count of wrong PINs cannot be stored, or
  // the lock's record changed (or the lock went) while the PIN was derived.
  enum class Kind { wrong, wait, ok, exhausted, notChecked };
  Kind kind = Kind::ok;
  int left = 0;          // wrong: wrong PINs left before the first wait
  kit::Date until{};     // wait: PIN entry is refused until then

  static PinResult wrong(int left) { return {Kind::wrong, left, {}}; }
  static PinResult wait(kit::Date until) { return {Kind::wait, 0, until}; }
  static PinResult ok() { return {Kind::ok, 0, {}}; }
  static PinResult exhausted() { return {Kind::exhausted, 0, {}}; }
  static PinResult notChecked() { return {Kind::notChecked, 0, {}}; }
  bool operator==(const PinResult&) const = default;
};

class ChatLock final : public model::AppLockState {
  Q_OBJECT

 public:
  static constexpr const char* kService = "com.corvane.chat.lock";
  static constexpr const char* kAccount = "settings";
  // Wrong PINs after which no PIN is accepted, and those allowed before the first wait.
  static constexpr int kMaxFailures = 10;
  static constexpr int kFreeFailures = 5;
  // The longest wait: a wait read or computed ends at most this long after now, whatever the clock
  // did meanwhile (set back a day, a record written by someone else).
  static constexpr double kLongestWaitSeconds = 3600;
  // The owner check's name while it is available.
  static constexpr const char* kOwnerCheckName = "Login password";

  // Reads the record from the keychain: none or an undecodable one is the default record (off);
  // a keychain that cannot answer leaves the lock locked and unread until a read succeeds. Throws
  // std::invalid_argument without `setup.pool`.
  explicit ChatLock(ChatLockSetup setup, QObject* parent = nullptr);

  // model::AppLockState.
  bool locked() const override { return locked_; }
  void wentAway() override;
  void cameBack() override;
  void disableLock() override;
  // Reads the store's mark: set while the keychain item is missing, undecodable or says the lock is
  // off, the lock is on and locked, opened by the owner check only (the item, or the PIN in it,
  // may have been removed by another program). A lock that is on and not yet marked is marked.
  void attachStore(std::shared_ptr<bridge::NativeStore> store) override;

  const Stored& stored() const { return stored_; }
  // The settings page's change of the record (a delay); save() writes it.
  void setStored(const Stored& stored);
  // Writes the record (and keeps the store's mark in step with it); false when nothing was written
  // (the keychain refused, or its record could not be read, which must not be overwritten).
  bool save();
  // A new PIN: a fresh salt, the PIN's hash (derived on the pool), on with the PIN (the delay kept
  // while on), no failures; then save(). Nothing, and nothing changed, when the salt or the hash
  // fails, or when the record changed while the PIN was derived; else what save() answered.
  // `locked` does not change.
  async::Task<std::optional<bool>> storePin(std::string pin);

  bool authenticating() const { return authenticating_; }
  std::optional<kit::Date> awaySince() const { return awaySince_; }
  kit::Date settledAt() const { return settledAt_; }
  // The keyring could not answer when the record was read: the lock stays locked, the record unread.
  bool unreadable() const { return unreadable_; }
  // A wrong PIN was counted that the keyring did not store: no PIN is looked at until it is.
  bool countUnstored() const { return countUnstored_; }
  // Reads the record again while it is unread; `locked` then follows it.
  void retryRead();

  // One owner check with `reason` shown; false for every failure, cancellation included.
  async::Task<bool> authenticate(std::string reason);
  // Unlocks a login-password lock through the owner check; false at once for a PIN lock or while
  // a check is open.
  async::Task<bool> unlockWithBiometrics();
  void unlock();
  // Turns the login-password lock on after the owner check; the PIN is forgotten, `locked` kept.
  async::Task<bool> enableBiometric(int delaySeconds);
  // Proof before a change: the PIN (neither counted nor delayed) of a PIN lock, else the owner check.
  async::Task<bool> confirmChange(std::optional<std::string> pin);
  // "Login password" while the owner check is available, else nothing.
  std::optional<std::string> biometryName() const;

  // The end of a pending wait; nothing when none is set or it has passed. A wait ending more than
  // kLongestWaitSeconds from now is brought to that first.
  std::optional<kit::Date> waitingUntil();
  // One PIN at the lock screen, derived on the pool; ok, wrong (with the tries left),
  // a wait still running, exhausted, or notChecked.
  async::Task<PinResult> checkPin(std::string pin);
  // Whether the PIN matches the stored salt and hash, derived on the pool; changes nothing. False
  // too when the record changed (or the lock went) while it was derived.
  async::Task<bool> verifyPin(std::string pin);

  kit::Date now() const { return clock_->now(); }

  static std::optional<std::vector<std::uint8_t>> hashPin(std::string_view pin, std::span<const std::uint8_t> salt) {
    return lock::hashPin(pin, salt);
  }
  static std::optional<std::vector<std::uint8_t>> randomSalt(std::size_t count) { return lock::randomSalt(count); }

 signals:
  // The record, `authenticating`, `awaySince`, `settledAt`, the unread state or the unstored count
  // changed.
  void changed();

 private:
  // What a derivation on the pool came back to.
  enum class Derived { matches, differs, failed, stale, gone };

  void readRecord();
  // Takes the store's mark into account: see attachStore.
  void followMark();
  void replaceStored(const Stored& stored);
  void setLocked(bool locked);
  void setAuthenticating(bool value);
  void setAwaySince(std::optional<kit::Date> value);
  bool settledLongEnough() const;
  // The PIN against the record as it is now, on the pool.
  async::Task<Derived> derive(std::string pin);

  platform::KeychainSecret secret_;
  std::shared_ptr<kit::Keychain> keychain_;
  std::shared_ptr<const kit::KitClock> clock_;
  OwnerCheck owner_;
  PinCrypto crypto_;
  async::Executor* pool_;
  LockMark mark_;

  Stored stored_;
  // Raised at every change of the record: a derivation that finds it changed counts nothing.
  std::uint64_t generation_ = 0;
  bool recordOn_ = false;  // the keychain's record, as last read or written, says the lock is on
  bool locked_ = false;
  bool authenticating_ = false;
  bool unreadable_ = false;
  bool countUnstored_ = false;
  std::optional<kit::Date> awaySince_;
  kit::Date settledAt_;
  // Tasks on the pool hold it weakly: a lock gone meanwhile is not touched.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace corvane::app::lock
