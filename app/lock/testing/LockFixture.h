#pragma once
// What the lock's tests and the lock screens' tests share: an in-memory keychain, a clock that
// stands where the test puts it, an owner check whose answers the test gives, a main thread the
// test drains, and a PIN derivation of one iteration where the hash's cost is beside the point.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/async/Callback.h"
#include "app/async/Run.h"
#include "app/kit/secrets/Keychain.h"
#include "app/kit/service/tests/FakeSocket.h"
#include "app/lock/ChatLock.h"
#include "app/platform/AppLockError.h"
#include "app/platform/tests/PlatformFixture.h"

namespace corvane::app::lock::testing {

using platform::testing::ManualClock;

// A device store in memory: the lock's mark goes here. `refuses` makes writes throw.
class MemoryStore final : public bridge::NativeStore {
 public:
  std::optional<bridge::Bytes> get(const std::string& key) override {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  void put(const std::string& key, const bridge::Bytes& value) override {
    if (refuses) throw bridge::NativeError::storage("Store error");
    values[key] = value;
  }
  void deleteKey(const std::string& key) override {
    if (refuses) throw bridge::NativeError::storage("Store error");
    values.erase(key);
  }
  std::vector<std::string> list(const std::string& prefix) override {
    std::vector<std::string> keys;
    for (const auto& [key, value] : values) {
      if (key.starts_with(prefix)) keys.push_back(key);
    }
    return keys;
  }
  bool marked() const { return values.contains(LockMark::kStoreKey); }

  std::map<std::string, bridge::Bytes> values;
  bool refuses = false;
};

// The owner check: counts its prompts and waits for the test's answer.
class FakeOwnerCheck {
 public:
  OwnerCheck check() {
    return OwnerCheck{[this] {
                        ++availabilityAsked;
                        return available;
                      },
                      [this](std::string reason) { return ask(std::move(reason)); }};
  }
  bool waiting() const { return pending_.has_value(); }
  void answer(bool confirmed) { take().resolve(confirmed); }
  void fail(platform::AppLockError::Kind kind) { take().fail(platform::AppLockError(kind, 7, "Authentication failure")); }

  bool available = true;
  int availabilityAsked = 0;
  int prompts = 0;
  std::vector<std::string> reasons;

 private:
  async::Task<bool> ask(std::string reason) {
    ++prompts;
    reasons.push_back(std::move(reason));
    co_return co_await async::callback<bool>([this](async::Completion<bool> done) { pending_.emplace(std::move(done)); });
  }
  async::Completion<bool> take() {
    async::Completion<bool> done = std::move(*pending_);
    pending_.reset();
    return done;
  }
  std::optional<async::Completion<bool>> pending_;
};

// PBKDF2 with one iteration, whatever the count asked: the same shape of hash at a fraction of
// the time.
inline PinCrypto quickPinCrypto() {
  PinCrypto crypto = PinCrypto::system();
  crypto.derive = [](std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt, unsigned,
                     std::span<std::uint8_t> out) {
    return PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                             salt.data(), static_cast<int>(salt.size()), 1, EVP_sha256(), static_cast<int>(out.size()),
                             out.data()) == 1;
  };
  return crypto;
}

// The result of a task started on the bench's main thread, once drained.
template <class T>
using Answer = std::shared_ptr<std::optional<T>>;

// A test answers every prompt it opens before its lock goes: a task left waiting would resume
// into a lock that is gone.
struct LockBench {
  kit::testing::ManualExecutor main;
  kit::testing::ManualExecutor pool;
  std::shared_ptr<kit::InMemoryKeychain> keychain = std::make_shared<kit::InMemoryKeychain>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  FakeOwnerCheck owner;

  // PINs are derived on the bench's main thread, as its pool: draining it runs them.
  std::unique_ptr<ChatLock> make(PinCrypto crypto = quickPinCrypto()) {
    return std::make_unique<ChatLock>(ChatLockSetup{keychain, clock, owner.check(), std::move(crypto), &main});
  }
  // PINs derived on `pool`, which only the test drains.
  std::unique_ptr<ChatLock> makeOnPool(PinCrypto crypto = quickPinCrypto()) {
    return std::make_unique<ChatLock>(ChatLockSetup{keychain, clock, owner.check(), std::move(crypto), &pool});
  }
  // A start with the signed-in owner's store: made, then the store attached as opening does.
  std::unique_ptr<ChatLock> start(std::shared_ptr<MemoryStore> deviceStore) {
    auto lock = make();
    lock->attachStore(std::move(deviceStore));
    return lock;
  }
  void putRecord(std::string_view text) {
    keychain->write(ChatLock::kService, ChatLock::kAccount,
                    std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  std::optional<std::string> record() {
    const std::optional<secure::SecretBuffer> bytes = keychain->read(ChatLock::kService, ChatLock::kAccount);
    if (!bytes) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  }
  std::optional<Stored> storedRecord() {
    const std::optional<std::string> text = record();
    return text ? decodeLockRecord(*text) : std::nullopt;
  }
  // A PIN lock on `pin`, stored as the settings page stores one.
  void putPinLock(std::string_view pin, std::int32_t delay = 0) {
    auto lock = make();
    ASSERT_TRUE(store(*lock, pin).value_or(false));
    Stored stored = lock->stored();
    stored.delay = delay;
    putRecord(encodeLockRecord(stored));
  }
  // Starts `task` on the main thread and runs it as far as it goes.
  template <class T>
  Answer<T> run(async::Task<T> task) {
    auto answer = std::make_shared<std::optional<T>>();
    async::start<T>(main, std::move(task), [answer](async::detail::Outcome<T> outcome) {
      if (outcome.value) answer->emplace(*outcome.value);
    });
    main.drain();
    return answer;
  }
  double seconds() const { return clock->now().time_since_epoch().count(); }

  // The lock's PIN operations, run to their end.
  PinResult check(ChatLock& lock, std::string_view pin) { return run(lock.checkPin(std::string(pin)))->value(); }
  bool verify(ChatLock& lock, std::string_view pin) { return run(lock.verifyPin(std::string(pin)))->value(); }
  std::optional<bool> store(ChatLock& lock, std::string_view pin) {
    return run(lock.storePin(std::string(pin)))->value();
  }
};

}  // namespace corvane::app::lock::testing
