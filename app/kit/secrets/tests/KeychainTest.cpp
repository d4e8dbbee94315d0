/*
 * Checks how a KeychainError turns its status into words for the user, how the in-memory keychain
 * stores items and injects failures, and how a Qt buffer shared by several copies is wiped. Each
 * test builds its own objects, so none depends on what another left behind. An injected failure
 * stays in force until clearFailure, so the tests clear it before they look at what is really
 * stored.
 */
#include <gtest/gtest.h>

#include "app/kit/http/Bytes.h"
#include "app/kit/http/tests/TestBytes.h"
#include "app/kit/secrets/Keychain.h"
#include "app/kit/secrets/KeychainError.h"
#include "app/kit/secrets/SharedBytesWipe.h"

namespace corvane::app::kit {
namespace {

TEST(KeychainError, DescribesItselfByStatus) {
  struct Case {
    std::int32_t status;
    std::string text;
  };
  // Two statuses have a text of their own, -25308 and -34018. The others tried here, negative,
  // zero or positive, get the general sentence with the number in it.
  const Case cases[] = {
      {-25308, "Unlock this device, then try again."},
      {0, "Your sign-in couldn't be saved securely on this device (keyring error 0)."},
      {-25291, "Your sign-in couldn't be saved securely on this device (keyring error -25291)."},
      {42, "Your sign-in couldn't be saved securely on this device (keyring error 42)."},
      {-34018, "This copy of the app can't use the keyring. Install it from corvane.com."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeychainError(c.status).userMessage(), c.text) << c.status;
  }
  EXPECT_EQ(KeychainError(-25308), KeychainError(-25308));
  EXPECT_FALSE(KeychainError(-25308) == KeychainError(0));
}

TEST(InMemoryKeychain, KeepsItemsApartByServiceAndAccount) {
  InMemoryKeychain keychain;
  EXPECT_FALSE(keychain.read("s", "a").has_value());
  keychain.write("s", "a", bytesOf("one"));
  keychain.write("s", "b", bytesOf("two"));
  keychain.write("t", "a", bytesOf("three"));
  // Writing to a taken pair replaces its value: "a" under "s" now reads "four", while "a" under
  // "t" stays "three" and "b" under "s" stays "two".
  keychain.write("s", "a", bytesOf("four"));
  EXPECT_EQ(keychain.read("s", "a"), secure::SecretBuffer(bytesOf("four")));
  EXPECT_EQ(keychain.read("t", "a"), secure::SecretBuffer(bytesOf("three")));
  keychain.remove("s", "a");
  keychain.remove("s", "a");  // removing what is gone succeeds
  EXPECT_FALSE(keychain.read("s", "a").has_value());
  EXPECT_EQ(keychain.read("s", "b"), secure::SecretBuffer(bytesOf("two")));
}

TEST(InMemoryKeychain, InjectedFailuresThrowTheirStatusAndTouchNothing) {
  struct Case {
    KeychainFailure failure;
    std::int32_t status;
  };
  const Case cases[] = {
      {KeychainFailure::locked, -25308},
      {KeychainFailure::dismissed, -25308},
      {KeychainFailure::noService, KeychainError::notAvailable},
      {KeychainFailure::other, KeychainError::internal},
  };
  for (const auto& c : cases) {
    InMemoryKeychain keychain;
    keychain.write("s", "a", bytesOf("kept"));
    keychain.failWith(c.failure);
    // The first call does not use the failure up: read, write and remove run one after another,
    // and each must throw.
    for (int operation = 0; operation < 3; ++operation) {
      try {
        if (operation == 0) (void)keychain.read("s", "a");
        if (operation == 1) keychain.write("s", "a", bytesOf("new"));
        if (operation == 2) keychain.remove("s", "a");
        ADD_FAILURE() << "no error for operation " << operation;
      } catch (const KeychainError& error) {
        EXPECT_EQ(error.status, c.status);
      }
    }
    keychain.clearFailure();
    EXPECT_EQ(keychain.read("s", "a"), secure::SecretBuffer(bytesOf("kept")));
  }
}

TEST(InMemoryKeychain, InjectedNotFoundHidesItems) {
  InMemoryKeychain keychain;
  keychain.write("s", "a", bytesOf("kept"));
  keychain.failWith(KeychainFailure::notFound);
  EXPECT_FALSE(keychain.read("s", "a").has_value());
  // A write goes through while "not found" is injected, and its value shows once the failure is
  // cleared.
  keychain.write("s", "a", bytesOf("new"));
  keychain.clearFailure();
  EXPECT_EQ(keychain.read("s", "a"), secure::SecretBuffer(bytesOf("new")));
}

TEST(SharedBytesWipe, WipesTheBufferEveryCopyShares) {
  QByteArray secret("refresh-token-value");
  const QByteArray held = secret;  // as a keychain job holds what it was handed
  wipeSharedBytes(secret);
  EXPECT_TRUE(secret.isEmpty());
  // The copy still counts 19 bytes because the wipe changes the contents both objects share. Had
  // it detached first, the text would still be readable here.
  ASSERT_EQ(held.size(), 19);
  EXPECT_EQ(held, QByteArray(19, '\0')) << "the shared buffer itself is overwritten";

  // Bytes Qt does not own are never written to.
  static const char constant[] = "read-only";
  QByteArray raw = QByteArray::fromRawData(constant, 9);
  wipeSharedBytes(raw);
  EXPECT_TRUE(raw.isEmpty());
  EXPECT_STREQ(constant, "read-only");
}

}  // namespace
}  // namespace corvane::app::kit
