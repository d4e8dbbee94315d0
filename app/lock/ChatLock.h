#pragma once
// The application's lock: opened by the desktop's owner check (the login password) or by a six-digit
// PIN kept only on this device. It locks at every start, when the application leaves the foreground
// or after it was away for a chosen time, counts wrong PINs with growing waits and, after ten,
// refuses PINs for good. Its record lives in the keychain item "com.corvane.chat.lock" / "settings".
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/async/Task.h"
#include "app/kit/http/KitClock.h"
#include "app/kit/secrets/Keychain.h"
#include "app/lock/LockRecord.h"
#include "app/lock/PinHashing.h"
#include "app/model/ChatLock.h"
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
};

// The answer to one PIN at the lock screen.
struct PinResult {
  enum class Kind { wrong, wait, ok, exhausted };
  Kind kind = Kind::ok;
  int left = 0;          // wrong: wrong PINs left before the first wait
  kit::Date until{};     // wait: PIN entry is refused until then

  static PinResult wrong(int left) { return {Kind::wrong, left, {}}; }
  static PinResult wait(kit::Date until) { return {Kind::wait, 0, until}; }
  static PinResult ok() { return {Kind::ok, 0, {}}; }
  static PinResult exhausted() { return {Kind::exhausted, 0, {}}; }
  bool operator==(const PinResult&) const = default;
};

class ChatLock final : public model::ChatLock {
  Q_OBJECT

 public:
  static constexpr const char* kService = "com.corvane.chat.lock";
  static constexpr const char* kAccount = "settings";
  // Wrong PINs after which no PIN is accepted, and those allowed before the first wait.
  static constexpr int kMaxFailures = 10;
  static constexpr int kFreeFailures = 5;
  // The owner check's name while it is available.
  static constexpr const char* kOwnerCheckName = "Login password";

  // Reads the record from the keychain: none or an undecodable one is the default record (off);
  // a keychain that cannot answer leaves the lock locked and unread until a read succeeds.
  explicit ChatLock(ChatLockSetup setup, QObject* parent = nullptr);

  // model::ChatLock.
  bool locked() const override { return locked_; }
  void wentAway() override;
  void cameBack() override;
  void disableLock() override;

  const Stored& stored() const { return stored_; }
  // The settings page's change of the record (a delay); save() writes it.
  void setStored(const Stored& stored);
  // Writes the record; false when nothing was written (the keychain refused, or its record could
  // not be read, which must not be overwritten).
  bool save();
  // A new PIN: a fresh salt, the PIN's hash, on with the PIN (the delay kept while on), no
  // failures; then save(). Nothing, and nothing changed, when the salt or the hash fails; else
  // what save() answered. `locked` does not change.
  std::optional<bool> storePin(std::string_view pin);

  bool authenticating() const { return authenticating_; }
  std::optional<kit::Date> awaySince() const { return awaySince_; }
  kit::Date settledAt() const { return settledAt_; }
  // The keyring could not answer when the record was read: the lock stays locked, the record unread.
  bool unreadable() const { return unreadable_; }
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

  // The end of a pending wait; nothing when none is set or it has passed.
  std::optional<kit::Date> waitingUntil() const;
  PinResult checkPin(std::string_view pin);
  bool verifyPin(std::string_view pin) const;

  kit::Date now() const { return clock_->now(); }

  static std::optional<std::vector<std::uint8_t>> hashPin(std::string_view pin, std::span<const std::uint8_t> salt) {
    return lock::hashPin(pin, salt);
  }
  static std::optional<std::vector<std::uint8_t>> randomSalt(std::size_t count) { return lock::randomSalt(count); }

 signals:
  // The record, `authenticating`, `awaySince`, `settledAt` or the unread state changed.
  void changed();

 private:
  void readRecord();
  void setLocked(bool locked);
  void setAuthenticating(bool value);
  void setAwaySince(std::optional<kit::Date> value);
  bool settledLongEnough() const;

  platform::KeychainSecret secret_;
  std::shared_ptr<kit::Keychain> keychain_;
  std::shared_ptr<const kit::KitClock> clock_;
  OwnerCheck owner_;
  PinCrypto crypto_;

  Stored stored_;
  bool locked_ = false;
  bool authenticating_ = false;
  bool unreadable_ = false;
  std::optional<kit::Date> awaySince_;
  kit::Date settledAt_;
};

}  // namespace corvane::app::lock
