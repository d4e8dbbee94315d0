/*
 * Checks how KeychainDPoPKeyStore writes, reads back, protects and removes keys, against a
 * keychain held in memory. The fixture and the store share one keychain, so a test can plant raw
 * items past the store with `put`, or read the bytes a `save` left behind. Failures are compared
 * by the status inside the KeychainError. The last test sets two signers on one store and expects
 * a single key.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/kit/secrets/KeychainError.h"
#include "app/kit/signin/KeychainDPoPKeyStore.h"

namespace corvane::app::kit {
namespace {

class KeyStoreTestClock final : public KitClock {
 public:
  Date now() const override { return Date(std::chrono::duration<double>(1700000000)); }
};

Bytes bytesOf(const std::optional<secure::SecretBuffer>& value) {
  return value ? Bytes(value->bytes().begin(), value->bytes().end()) : Bytes();
}

class KeychainKeys : public ::testing::Test {
 protected:
  void put(const std::string& tag, const Bytes& value) { keychain->write(KeychainDPoPKeyStore::service, tag, value); }
  // Catches only KeychainError; another exception type passes through and fails the test. It gives
  // 1 when nothing was thrown, because 0 is a status some tests expect.
  std::int32_t statusOf(const std::function<void()>& operation) {
    try {
      operation();
    } catch (const KeychainError& error) {
      return error.status;
    }
    ADD_FAILURE() << "no keychain error";
    return 1;
  }

  // Must stay above `store`, which is initialized from it: members are built in order of
  // declaration.
  std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
  KeychainDPoPKeyStore store{keychain};
};

TEST_F(KeychainKeys, KeepsTheLabelWithTheKey) {
  const Bytes software(32, 7);
  const Bytes enclave(90, 9);
  store.save("a", software, false);
  store.save("b", enclave, true);
  // An item is one length byte, the label, then the key: 8, the eight letters of "software" and 32
  // key bytes make 41.
  EXPECT_EQ(bytesOf(keychain->read("com.corvane.kit.dpop", "a")),
            (Bytes{8, 's', 'o', 'f', 't', 'w', 'a', 'r', 'e', 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                   7, 7,   7,   7,   7,   7,   7,   7,   7,   7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}));
  auto a = store.load("a");
  auto b = store.load("b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->data, software);
  EXPECT_FALSE(a->isEnclave);
  EXPECT_EQ(b->data, enclave);
  EXPECT_TRUE(b->isEnclave);
  EXPECT_FALSE(store.load("c"));
}

TEST_F(KeychainKeys, AMissingOrUnknownLabelReadsAsSoftware) {
  const Bytes key(32, 3);
  put("none", bytesOf(KeychainDPoPKeyStore::itemValue("", key)));
  put("other", bytesOf(KeychainDPoPKeyStore::itemValue("Enclave", key)));
  for (const char* tag : {"none", "other"}) {
    auto stored = store.load(tag);
    ASSERT_TRUE(stored) << tag;
    EXPECT_EQ(stored->data, key) << tag;
    EXPECT_FALSE(stored->isEnclave) << tag;
  }
}

TEST_F(KeychainKeys, SavingOverAStoredKeyFailsAndKeepsIt) {
  store.save("a", Bytes(32, 1), false);
  // The second save differs in both key and flag, so the load below would show an overwrite of
  // either.
  EXPECT_EQ(statusOf([&] { store.save("a", Bytes(32, 2), true); }), -25299);
  auto stored = store.load("a");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->data, Bytes(32, 1));
  EXPECT_FALSE(stored->isEnclave);
  store.remove("a");
  store.save("a", Bytes(32, 2), true);
  EXPECT_TRUE(store.load("a")->isEnclave);
}

TEST_F(KeychainKeys, ValuesThatAreNoStoredKeyAndKeychainFailuresAreErrors) {
  put("empty", {});
  // The length byte promises nine label bytes but only eight follow. Status 0 tells such a
  // malformed value from a failure of the keychain itself.
  put("short", {9, 's', 'o', 'f', 't', 'w', 'a', 'r', 'e'});
  EXPECT_EQ(statusOf([&] { (void)store.load("empty"); }), 0);
  EXPECT_EQ(statusOf([&] { (void)store.load("short"); }), 0);

  keychain->failWith(KeychainFailure::locked);
  EXPECT_EQ(statusOf([&] { (void)store.load("a"); }), KeychainError::interactionNotAllowed);
  EXPECT_EQ(statusOf([&] { store.save("a", Bytes(32, 1), false); }), KeychainError::interactionNotAllowed);
  EXPECT_NO_THROW(store.remove("empty"));
  keychain->clearFailure();
  // Still the two planted items: under the lock, `save` added nothing and `remove` dropped
  // nothing, though it did not throw.
  EXPECT_EQ(keychain->itemCount(), 2u);
}

TEST_F(KeychainKeys, TwoSignersForOneTagShareOneKey) {
  KeyStoreTestClock clock;
  DeviceKeyDPoPSigner first("device", store, clock);
  DeviceKeyDPoPSigner second("device", store, clock);
  EXPECT_EQ(first.jwk(), second.jwk());
  EXPECT_EQ(first.thumbprint(), second.thumbprint());
  EXPECT_EQ(keychain->writes(), 1);
  EXPECT_EQ(keychain->itemCount(), 1u);
}

}  // namespace
}  // namespace corvane::app::kit
