#include "app/lock/ChatLock.h"

#include <QLoggingCategory>
#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

#include "app/lock/StrictBase64.h"
#include "app/model/PoolWork.h"
#include "app/platform/AppLockError.h"
#include "app/secure/SecretBuffer.h"

namespace corvane::app::lock {
namespace {

Q_LOGGING_CATEGORY(lcLock, "corvane.lock")

// Foundation's distant past, about the year 1: before any moment the clock gives.
const kit::Date kDistantPast{std::chrono::duration<double>(-62135769600.0)};
// Changes of the active state this soon after an owner check ended are the check's own window.
constexpr double kSettleSeconds = 1.0;

// The wait after the n-th wrong PIN, in seconds; none before the 5th.
std::optional<int> waitAfterFailures(std::int32_t failures) {
  static constexpr std::array<int, 5> kWaits{30, 60, 300, 900, 3600};
  if (failures < 5 || failures > 9) return std::nullopt;
  return kWaits[static_cast<std::size_t>(failures - 5)];
}

// A lock on, opened only by the owner check: what a mark without a record it can trust stands for.
Stored ownerCheckOnly() {
  Stored stored;
  stored.enabled = true;
  stored.method = Method::biometric;
  return stored;
}

secure::SecretBuffer pinBytes(std::string pin) {
  secure::SecretBuffer bytes(std::span(reinterpret_cast<const std::uint8_t*>(pin.data()), pin.size()));
  std::fill(pin.begin(), pin.end(), '\0');
  return bytes;
}

std::string_view pinText(const secure::SecretBuffer& pin) {
  return {reinterpret_cast<const char*>(pin.data()), pin.size()};
}

}  // namespace

ChatLock::ChatLock(ChatLockSetup setup, QObject* parent)
    : model::AppLockState(parent),
      secret_(kService, kAccount, setup.keychain),
      keychain_(std::move(setup.keychain)),
      clock_(std::move(setup.clock)),
      owner_(std::move(setup.owner)),
      crypto_(std::move(setup.crypto)),
      pool_(setup.pool),
      settledAt_(kDistantPast) {
  if (pool_ == nullptr) throw std::invalid_argument("the app lock needs an executor to derive PINs on");
  readRecord();
}

void ChatLock::readRecord() {
  ++generation_;
  std::optional<secure::SecretBuffer> bytes;
  try {
    bytes = keychain_->read(kService, kAccount);
  } catch (const kit::KeychainError& error) {
    // The keyring could not answer (locked, dismissed, no Secret Service): the record may well be
    // there. Stay locked, and write nothing over it, until a read succeeds.
    qCWarning(lcLock) << "the lock's record could not be read, status" << error.status;
    stored_ = Stored{};
    recordOn_ = false;
    unreadable_ = true;
    setLocked(true);
    return;
  }
  unreadable_ = false;
  // A count kept only in memory goes with the record it was counted in.
  countUnstored_ = false;
  std::optional<Stored> record;
  if (bytes) {
    record = decodeLockRecord(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!record) qCWarning(lcLock) << "the lock's record does not read; the lock is off unless its mark says otherwise";
  }
  stored_ = record.value_or(Stored{});
  recordOn_ = stored_.enabled;
  setLocked(stored_.enabled);
  (void)waitingUntil();
  followMark();
}

void ChatLock::attachStore(std::shared_ptr<bridge::NativeStore> store) {
  mark_.attach(std::move(store));
  followMark();
}

void ChatLock::followMark() {
  if (!mark_.attached() || unreadable_) return;
  if (mark_.isSet() && !recordOn_ && !stored_.enabled) {
    qCWarning(lcLock) << "the lock is marked on but its record is missing or off; it opens with the owner check only";
    replaceStored(ownerCheckOnly());
    setLocked(true);
    return;
  }
  // A lock turned on before it kept a mark.
  if (recordOn_ && !mark_.isSet() && !mark_.set(true)) qCWarning(lcLock) << "the lock's mark could not be stored";
}

void ChatLock::retryRead() {
  if (!unreadable_) return;
  readRecord();
  emit changed();
}

void ChatLock::setLocked(bool locked) {
  if (locked == locked_) return;
  locked_ = locked;
  emit lockedChanged(locked);
}

void ChatLock::setAuthenticating(bool value) {
  if (value == authenticating_) return;
  authenticating_ = value;
  emit changed();
}

void ChatLock::setAwaySince(std::optional<kit::Date> value) {
  if (value == awaySince_) return;
  awaySince_ = value;
  emit changed();
}

void ChatLock::replaceStored(const Stored& stored) {
  stored_ = stored;
  ++generation_;
  emit changed();
}

void ChatLock::setStored(const Stored& stored) { replaceStored(stored); }

bool ChatLock::save() {
  if (unreadable_) return false;
  const bool written = secret_.write(encodeLockRecord(stored_));
  if (written) recordOn_ = stored_.enabled;
  // The mark follows a written record; an unwritten one may still turn it on, never off.
  if ((written || stored_.enabled) && !mark_.set(stored_.enabled) && mark_.attached()) {
    qCWarning(lcLock) << "the lock's mark could not be changed";
  }
  return written;
}

async::Task<std::optional<bool>> ChatLock::storePin(std::string pin) {
  const secure::SecretBuffer secret = pinBytes(std::move(pin));
  const std::optional<std::vector<std::uint8_t>> salt = lock::randomSalt(kPinSaltBytes, crypto_);
  if (!salt) co_return std::nullopt;
  const std::weak_ptr<int> alive = lifetime_;
  const std::uint64_t generation = generation_;
  std::function<std::optional<std::vector<std::uint8_t>>()> hashing = [secret, salt = *salt, crypto = crypto_] {
    return lock::hashPin(pinText(secret), salt, crypto);
  };
  const std::optional<std::vector<std::uint8_t>> hash =
      co_await model::onPool<std::optional<std::vector<std::uint8_t>>>(pool_, std::move(hashing));
  // Gone, or changed meanwhile (a sign-out turned it off): the new PIN must not bring it back.
  if (alive.expired() || generation != generation_ || !hash) co_return std::nullopt;
  Stored next;
  next.enabled = true;
  next.method = Method::pin;
  next.delay = stored_.enabled ? stored_.delay : 0;
  next.salt = encodeBase64(*salt);
  next.hash = encodeBase64(*hash);
  countUnstored_ = false;
  replaceStored(next);
  co_return save();
}

bool ChatLock::settledLongEnough() const {
  return (now() - settledAt_).count() > kSettleSeconds;
}

void ChatLock::wentAway() {
  if (!stored_.enabled || authenticating_ || !settledLongEnough()) return;
  if (!awaySince_) setAwaySince(now());
  if (stored_.delay == 0) setLocked(true);
}

void ChatLock::cameBack() {
  if (unreadable_) {
    retryRead();
    return;
  }
  if (!stored_.enabled || authenticating_ || !settledLongEnough()) return;
  if (awaySince_ && (now() - *awaySince_).count() >= static_cast<double>(stored_.delay)) setLocked(true);
  setAwaySince(std::nullopt);
}

void ChatLock::disableLock() {
  replaceStored(Stored{});
  secret_.remove();
  recordOn_ = false;
  countUnstored_ = false;
  // The mark goes with the record; one that cannot go locks the next start with the owner check.
  if (!mark_.set(false) && mark_.attached()) qCWarning(lcLock) << "the lock's mark could not be removed";
  // Signing out is the way out of an unread record too: the next start reads the keychain again.
  unreadable_ = false;
  setLocked(false);
}

async::Task<bool> ChatLock::authenticate(std::string reason) {
  setAuthenticating(true);
  bool confirmed = false;
  try {
    if (owner_.unlock) confirmed = co_await owner_.unlock(std::move(reason));
  } catch (const platform::AppLockError& error) {
    qCInfo(lcLock) << "the owner check did not confirm the owner, status" << error.status;
  } catch (const std::exception& error) {
    qCWarning(lcLock) << "the owner check failed:" << error.what();
  }
  setAuthenticating(false);
  settledAt_ = now();
  emit changed();
  co_return confirmed;
}

async::Task<bool> ChatLock::unlockWithBiometrics() {
  if (stored_.method != Method::biometric || authenticating_) co_return false;
  const bool confirmed = co_await authenticate("Unlock Corvane Chat");
  if (confirmed) unlock();
  co_return confirmed;
}

void ChatLock::unlock() {
  stored_.failures = 0;
  stored_.waitUntil.reset();
  countUnstored_ = false;
  ++generation_;
  emit changed();
  save();
  setLocked(false);
  setAwaySince(std::nullopt);
}

async::Task<bool> ChatLock::enableBiometric(int delaySeconds) {
  const bool confirmed = co_await authenticate("Turn on the app lock");
  if (confirmed) {
    Stored next;
    next.enabled = true;
    next.method = Method::biometric;
    next.delay = delaySeconds < 0 ? 0 : delaySeconds;
    countUnstored_ = false;
    replaceStored(next);
    save();
  }
  co_return confirmed;
}

async::Task<bool> ChatLock::confirmChange(std::optional<std::string> pin) {
  if (stored_.method == Method::pin) {
    if (!pin) co_return false;
    co_return co_await verifyPin(std::move(*pin));
  }
  co_return co_await authenticate("Change the app lock");
}

std::optional<std::string> ChatLock::biometryName() const {
  if (owner_.isAvailable && owner_.isAvailable()) return std::string(kOwnerCheckName);
  return std::nullopt;
}

std::optional<kit::Date> ChatLock::waitingUntil() {
  if (!stored_.waitUntil) return std::nullopt;
  const kit::Date current = now();
  const kit::Date latest = current + std::chrono::duration<double>(kLongestWaitSeconds);
  // Kept in the record, so that the wait ends within the hour even while the clock stays behind.
  if (*stored_.waitUntil > latest) stored_.waitUntil = latest;
  if (*stored_.waitUntil > current) return stored_.waitUntil;
  return std::nullopt;
}

async::Task<ChatLock::Derived> ChatLock::derive(std::string pin) {
  secure::SecretBuffer secret = pinBytes(std::move(pin));
  const std::optional<std::vector<std::uint8_t>> salt = stored_.salt ? decodeBase64(*stored_.salt) : std::nullopt;
  const std::optional<std::vector<std::uint8_t>> hash = stored_.hash ? decodeBase64(*stored_.hash) : std::nullopt;
  if (!salt || !hash) co_return Derived::differs;
  const std::weak_ptr<int> alive = lifetime_;
  const std::uint64_t generation = generation_;
  std::function<Derived()> deriving = [secret = std::move(secret), salt = *salt, hash = *hash, crypto = crypto_] {
    const std::optional<std::vector<std::uint8_t>> derived = lock::hashPin(pinText(secret), salt, crypto);
    if (!derived) return Derived::failed;
    return sameBytes(*derived, hash) ? Derived::matches : Derived::differs;
  };
  const Derived derived = co_await model::onPool<Derived>(pool_, std::move(deriving));
  if (alive.expired()) co_return Derived::gone;
  if (generation != generation_) co_return Derived::stale;
  co_return derived;
}

async::Task<bool> ChatLock::verifyPin(std::string pin) {
  co_return co_await derive(std::move(pin)) == Derived::matches;
}

async::Task<PinResult> ChatLock::checkPin(std::string pin) {
  if (stored_.failures >= kMaxFailures) co_return PinResult::exhausted();
  if (const std::optional<kit::Date> until = waitingUntil()) co_return PinResult::wait(*until);
  // A wrong PIN counted only in memory would be forgotten at the next start: nothing more is
  // tried until the count is stored.
  if (countUnstored_) {
    if (!save()) co_return PinResult::notChecked();
    countUnstored_ = false;
    emit changed();
  }
  const Derived derived = co_await derive(std::move(pin));
  // Gone, or changed while the PIN was derived (another check counted, a sign-out): it counts nothing.
  if (derived == Derived::gone || derived == Derived::stale) co_return PinResult::notChecked();
  if (derived == Derived::matches) {
    unlock();
    co_return PinResult::ok();
  }
  // Saturates: a record may come with any count up to 2^31 − 1.
  if (stored_.failures < std::numeric_limits<std::int32_t>::max()) ++stored_.failures;
  if (const std::optional<int> wait = waitAfterFailures(stored_.failures)) {
    stored_.waitUntil = now() + std::chrono::duration<double>(*wait);
  }
  ++generation_;
  if (!save()) {
    qCWarning(lcLock) << "a wrong PIN's count could not be stored; PINs wait until it is";
    countUnstored_ = true;
  }
  emit changed();
  if (stored_.failures >= kMaxFailures) co_return PinResult::exhausted();
  if (const std::optional<kit::Date> until = waitingUntil()) co_return PinResult::wait(*until);
  co_return PinResult::wrong(kFreeFailures - stored_.failures);
}

}  // namespace corvane::app::lock
