/*
 * Runs the keychain, the token store and the device stores against a real Secret Service on the
 * session bus. Environment variables decide what runs: the last test needs a bus that leads
 * nowhere, the others the private service. One keychain object is handed to the higher layers, so
 * their tokens and store keys go through the service too. The two locked tests write first and
 * lock afterwards, and they leave the collection locked when they end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include "app/kit/http/tests/TestBytes.h"
#include "app/kit/secrets/DeviceStores.h"
#include "app/kit/secrets/SecretServiceKeychain.h"
#include "app/kit/secrets/TokenStore.h"
#include "app/kit/secrets/tests/StoreFixture.h"

// These run against a real Secret Service that tests/with_secret_service.sh starts for them (CTest
// runs them that way); on their own they are skipped.

namespace corvane::app::kit {
namespace {

bool onPrivateSecretService() { return std::getenv("CORVANE_SECRET_SERVICE_TEST") != nullptr; }

// A macro and not a function, because GTEST_SKIP returns from the function it is written in. In a
// helper it would leave the test itself running on.
#define REQUIRE_PRIVATE_SECRET_SERVICE() \
  if (!onPrivateSecretService()) GTEST_SKIP() << "runs under tests/with_secret_service.sh"

void lockLoginCollection() {
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                     "org.freedesktop.Secret.Service", "Lock");
  call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")});
  // The call blocks until the reply is there. A failed assertion below ends this helper alone, and
  // the calling test goes on.
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

// The date is fixed, so two sets of the same generation compare equal, and the generation tells a
// replacing set from the one before.
TokenSet sampleSet(std::int64_t generation) {
  return TokenSet{"access", "refresh", std::nullopt, "Bearer", Date(std::chrono::duration<double>(1.7e9)), generation};
}

TEST(SecretService, TokensAreSavedLoadedReplacedAndCleared) {
  REQUIRE_PRIVATE_SECRET_SERVICE();
  auto keychain = std::make_shared<SecretServiceKeychain>();
  auto store = KeychainTokenStore::forAudience(keychain, "customer");
  EXPECT_FALSE(store.load().has_value());
  store.clear();
  store.save(sampleSet(1));
  EXPECT_EQ(store.load(), sampleSet(1));
  store.save(sampleSet(2));
  EXPECT_EQ(store.load(), sampleSet(2));
  EXPECT_FALSE(KeychainTokenStore::forAudience(keychain, "staff").load().has_value());
  store.clear();
  EXPECT_FALSE(store.load().has_value());
}

TEST(SecretService, BinaryValuesRoundTrip) {
  REQUIRE_PRIVATE_SECRET_SERVICE();
  SecretServiceKeychain keychain;
  Bytes value(32);
  // The product wraps at 256: index 7 gives 259, stored as 3. The zeros at index 0 and 3 would cut
  // the value short if it were handled as C text.
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<std::uint8_t>(i * 37);
  value[3] = 0;
  keychain.write("com.corvane.test", "binary", value);
  EXPECT_EQ(keychain.read("com.corvane.test", "binary"), secure::SecretBuffer(value));
  keychain.remove("com.corvane.test", "binary");
  EXPECT_FALSE(keychain.read("com.corvane.test", "binary").has_value());
}

TEST(SecretService, AStoreKeyIsMadeOnceAndFoundOnReopening) {
  REQUIRE_PRIVATE_SECRET_SERVICE();
  testing::StoreFixture fixture;
  auto settings = fixture.settings();
  settings.keychain = std::make_shared<SecretServiceKeychain>();
  DeviceStores stores(settings);
  stores.open("customer:o:u")->put("k", bytesOf("v"));
  // The handle of the line before is gone, so this opening needs the same key again. A newly made
  // key could not read "v".
  EXPECT_EQ(stores.open("customer:o:u")->get("k"), bytesOf("v"));
  EXPECT_EQ(fixture.defaults->storeEvents().size(), 1u);  // "store created" once
  stores.erase("customer:o:u");
  EXPECT_FALSE(settings.keychain->read(DeviceStores::keyService, DeviceStores::ownerId("customer:o:u")));
}

TEST(SecretServiceLocked, ReadsGiveTheKeychainErrorNotAbsence) {
  REQUIRE_PRIVATE_SECRET_SERVICE();
  auto keychain = std::make_shared<SecretServiceKeychain>();
  auto store = KeychainTokenStore::forAudience(keychain, "customer");
  store.save(sampleSet(1));
  keychain->write("com.corvane.test", "other", bytesOf("x"));
  lockLoginCollection();
  try {
    (void)store.load();
    ADD_FAILURE() << "a locked collection read as an answer";
  } catch (const KeychainError& error) {
    // An empty result would look just like having no saved tokens, so the locked state has to
    // arrive as an exception with its own status.
    EXPECT_EQ(error.status, KeychainError::interactionNotAllowed);
    EXPECT_EQ(error.userMessage(), "Unlock this device, then try again.");
  }
}

TEST(SecretServiceLocked, NoStoreKeyIsMadeWhileLocked) {
  REQUIRE_PRIVATE_SECRET_SERVICE();
  testing::StoreFixture fixture;
  auto settings = fixture.settings();
  auto keychain = std::make_shared<SecretServiceKeychain>();
  settings.keychain = keychain;
  DeviceStores stores(settings);
  // Made before the lock, so that the loop meets both cases: an owner whose key exists but can't
  // be read, and one who has none yet.
  stores.open("existing")->put("k", bytesOf("v"));
  lockLoginCollection();
  for (const char* owner : {"existing", "new"}) {
    try {
      (void)stores.open(owner);
      ADD_FAILURE() << owner << ": opened while the keychain is locked";
    } catch (const bridge::NativeError& error) {
      EXPECT_EQ(error.reason(), "Keyring error -25308") << owner;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(stores.databaseFile("new")));
  EXPECT_EQ(fixture.defaults->storeEvents().size(), 1u);
}

}  // namespace
}  // namespace corvane::app::kit

namespace corvane::app::kit {
namespace {

// Run by CTest with a session bus address that leads nowhere.
TEST(SecretServiceMissing, IsAKeychainErrorNeverAbsence) {
  if (std::getenv("CORVANE_SECRET_SERVICE_MISSING") == nullptr) {
    GTEST_SKIP() << "runs with a session bus that leads nowhere";
  }
  SecretServiceKeychain keychain;
  try {
    (void)keychain.read("com.corvane.test", "missing");
    ADD_FAILURE() << "a missing Secret Service read as an answer";
  } catch (const KeychainError& error) {
    EXPECT_EQ(error.status, KeychainError::notAvailable);
  }
  EXPECT_THROW(keychain.write("com.corvane.test", "missing", Bytes{1}), KeychainError);
}

}  // namespace
}  // namespace corvane::app::kit
