#include "app/lock/ChatLock.h"

#include <QLoggingCategory>
#include <array>
#include <exception>
#include <limits>
#include <utility>

#include "app/lock/StrictBase64.h"
#include "app/platform/AppLockError.h"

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

}  // namespace

ChatLock::ChatLock(ChatLockSetup setup, QObject* parent)
    : model::ChatLock(parent),
      secret_(kService, kAccount, setup.keychain),
      keychain_(std::move(setup.keychain)),
      clock_(std::move(setup.clock)),
      owner_(std::move(setup.owner)),
      crypto_(std::move(setup.crypto)),
      settledAt_(kDistantPast) {
  readRecord();
}

void ChatLock::readRecord() {
  std::optional<secure::SecretBuffer> bytes;
  try {
    bytes = keychain_->read(kService, kAccount);
  } catch (const kit::KeychainError& error) {
    // The keyring could not answer (locked, dismissed, no Secret Service): the record may well be
    // there. Stay locked, and write nothing over it, until a read succeeds.
    qCWarning(lcLock) << "the lock's record could not be read, status" << error.status;
    stored_ = Stored{};
    unreadable_ = true;
    setLocked(true);
    return;
  }
  unreadable_ = false;
  std::optional<Stored> record;
  if (bytes) {
    record = decodeLockRecord(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!record) qCWarning(lcLock) << "the lock's record does not read; the lock is off until it is saved again";
  }
  stored_ = record.value_or(Stored{});
  setLocked(stored_.enabled);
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

void ChatLock::setStored(const Stored& stored) {
  stored_ = stored;
  emit changed();
}

bool ChatLock::save() {
  if (unreadable_) return false;
  return secret_.write(encodeLockRecord(stored_));
}

std::optional<bool> ChatLock::storePin(std::string_view pin) {
  const std::optional<std::vector<std::uint8_t>> salt = lock::randomSalt(kPinSaltBytes, crypto_);
  if (!salt) return std::nullopt;
  const std::optional<std::vector<std::uint8_t>> hash = lock::hashPin(pin, *salt, crypto_);
  if (!hash) return std::nullopt;
  Stored next;
  next.enabled = true;
  next.method = Method::pin;
  next.delay = stored_.enabled ? stored_.delay : 0;
  next.salt = encodeBase64(*salt);
  next.hash = encodeBase64(*hash);
  setStored(next);
  return save();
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
  setStored(Stored{});
  secret_.remove();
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
    setStored(next);
    save();
  }
  co_return confirmed;
}

async::Task<bool> ChatLock::confirmChange(std::optional<std::string> pin) {
  if (stored_.method == Method::pin) co_return pin && verifyPin(*pin);
  co_return co_await authenticate("Change the app lock");
}

std::optional<std::string> ChatLock::biometryName() const {
  if (owner_.isAvailable && owner_.isAvailable()) return std::string(kOwnerCheckName);
  return std::nullopt;
}

std::optional<kit::Date> ChatLock::waitingUntil() const {
  if (stored_.waitUntil && *stored_.waitUntil > now()) return stored_.waitUntil;
  return std::nullopt;
}

PinResult ChatLock::checkPin(std::string_view pin) {
  if (stored_.failures >= kMaxFailures) return PinResult::exhausted();
  if (const std::optional<kit::Date> until = waitingUntil()) return PinResult::wait(*until);
  if (verifyPin(pin)) {
    unlock();
    return PinResult::ok();
  }
  // Saturates: a record may come with any count up to 2^31 − 1.
  if (stored_.failures < std::numeric_limits<std::int32_t>::max()) ++stored_.failures;
  if (const std::optional<int> wait = waitAfterFailures(stored_.failures)) {
    stored_.waitUntil = now() + std::chrono::duration<double>(*wait);
  }
  emit changed();
  save();
  if (stored_.failures >= kMaxFailures) return PinResult::exhausted();
  if (const std::optional<kit::Date> until = waitingUntil()) return PinResult::wait(*until);
  return PinResult::wrong(kFreeFailures - stored_.failures);
}

bool ChatLock::verifyPin(std::string_view pin) const {
  if (!stored_.salt || !stored_.hash) return false;
  const std::optional<std::vector<std::uint8_t>> salt = decodeBase64(*stored_.salt);
  if (!salt) return false;
  const std::optional<std::vector<std::uint8_t>> hash = decodeBase64(*stored_.hash);
  if (!hash) return false;
  const std::optional<std::vector<std::uint8_t>> derived = lock::hashPin(pin, *salt, crypto_);
  if (!derived) return false;
  return sameBytes(*derived, *hash);
}

}  // namespace corvane::app::lock
