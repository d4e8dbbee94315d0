#include "app/platform/KeychainSecret.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "app/kit/secrets/KeychainError.h"
#include "app/kit/secrets/SecretServiceKeychain.h"
#include "app/kit/http/tests/TestBytes.h"

namespace corvane::app::platform {
namespace {

// The behaviours every keychain must show through KeychainSecret, on one service of its own.
void checkSecretRoundTrips(const std::shared_ptr<kit::Keychain>& keychain, const std::string& service) {
  const KeychainSecret settings(service, "settings", keychain);
  const KeychainSecret other(service, "other", keychain);
  EXPECT_FALSE(settings.read());
  EXPECT_FALSE(settings.readChecked());

  EXPECT_TRUE(settings.write("{\"enabled\":true}"));
  EXPECT_EQ(settings.read(), "{\"enabled\":true}");
  EXPECT_TRUE(settings.write("{\"enabled\":false} ünïcode"));
  EXPECT_EQ(settings.read(), "{\"enabled\":false} ünïcode");
  EXPECT_EQ(settings.readChecked(), "{\"enabled\":false} ünïcode");

  // Two accounts of one service are two items.
  EXPECT_FALSE(other.read());
  EXPECT_TRUE(other.write("second"));
  EXPECT_EQ(other.read(), "second");
  EXPECT_EQ(settings.read(), "{\"enabled\":false} ünïcode");

  settings.remove();
  EXPECT_FALSE(settings.read());
  EXPECT_FALSE(settings.readChecked());
  settings.remove();  // removing what is gone is harmless
  EXPECT_EQ(other.read(), "second");

  // The empty text is an item of its own, not a missing one.
  EXPECT_TRUE(settings.write(""));
  EXPECT_EQ(settings.read(), std::optional<std::string>(""));
  EXPECT_EQ(settings.readChecked(), std::optional<std::string>(""));

  // Bytes that are not UTF-8 read as nothing; the probe says the item is there but unreadable.
  keychain->write(service, "settings", kit::bytesOf("ok\xC3\x28"));
  EXPECT_FALSE(settings.read());
  try {
    (void)settings.readChecked();
    ADD_FAILURE() << "unreadable bytes read as an answer";
  } catch (const kit::KeychainError& error) {
    EXPECT_EQ(error.status, kit::KeychainError::internal);
  }
  settings.remove();
  other.remove();
  EXPECT_FALSE(other.read());
}

TEST(KeychainSecret, StoresReplacesAndRemovesOneTextPerAccount) {
  auto keychain = std::make_shared<kit::InMemoryKeychain>();
  checkSecretRoundTrips(keychain, "com.corvane.chat.lock");

  // A second write replaces the one item instead of adding another.
  const KeychainSecret lock("com.corvane.chat.lock", "settings", keychain);
  ASSERT_TRUE(lock.write("a"));
  ASSERT_TRUE(lock.write("b"));
  EXPECT_EQ(keychain->itemCount(), 1u);
}

TEST(KeychainSecret, AKeychainThatCannotAnswerReadsAsNothingButTheProbeTellsWhy) {
  struct Case {
    kit::KeychainFailure failure;
    std::int32_t status;
  };
  const Case cases[] = {
      {kit::KeychainFailure::locked, kit::KeychainError::interactionNotAllowed},
      {kit::KeychainFailure::dismissed, kit::KeychainError::interactionNotAllowed},
      {kit::KeychainFailure::noService, kit::KeychainError::notAvailable},
      {kit::KeychainFailure::other, kit::KeychainError::internal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto keychain = std::make_shared<kit::InMemoryKeychain>();
    const KeychainSecret lock("com.corvane.chat.lock", "settings", keychain);
    ASSERT_TRUE(lock.write("kept"));
    keychain->failWith(c.failure);
    EXPECT_FALSE(lock.read());
    EXPECT_FALSE(lock.write("lost"));
    lock.remove();  // reports nothing
    try {
      (void)lock.readChecked();
      ADD_FAILURE() << "a keychain that cannot answer read as an answer";
    } catch (const kit::KeychainError& error) {
      EXPECT_EQ(error.status, c.status);
    }
    keychain->clearFailure();
    EXPECT_EQ(lock.read(), "kept");  // nothing was lost
  }
}

// Run by CTest on gnome-keyring through app/kit/tests/with_secret_service.sh.
TEST(KeychainSecretOnSecretService, StoresReplacesAndRemovesOneTextPerAccount) {
  if (std::getenv("CORVANE_SECRET_SERVICE_TEST") == nullptr) GTEST_SKIP() << "runs under with_secret_service.sh";
  checkSecretRoundTrips(std::make_shared<kit::SecretServiceKeychain>(), "com.corvane.test.secret");
  // The constructor without a keychain uses the Secret Service too.
  const KeychainSecret standard("com.corvane.test.secret", "standard");
  EXPECT_TRUE(standard.write("on the keyring"));
  EXPECT_EQ(KeychainSecret("com.corvane.test.secret", "standard", std::make_shared<kit::SecretServiceKeychain>()).read(),
            "on the keyring");
  standard.remove();
  EXPECT_FALSE(standard.read());
}

// Run by CTest with a session bus address that leads nowhere.
TEST(KeychainSecretWithoutBus, ReadsNothingWritesFalseAndTheProbeThrows) {
  if (std::getenv("CORVANE_NO_SESSION_BUS_TEST") == nullptr) GTEST_SKIP() << "runs with a bus that leads nowhere";
  const KeychainSecret lock("com.corvane.chat.lock", "settings");
  EXPECT_FALSE(lock.read());
  EXPECT_FALSE(lock.write("lost"));
  lock.remove();
  try {
    (void)lock.readChecked();
    ADD_FAILURE() << "a missing Secret Service read as an answer";
  } catch (const kit::KeychainError& error) {
    EXPECT_EQ(error.status, kit::KeychainError::notAvailable);
  }
}

}  // namespace
}  // namespace corvane::app::platform
