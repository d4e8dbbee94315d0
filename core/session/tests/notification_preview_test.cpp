// The exported notification preview over the device store.
#include <string>

#include <gtest/gtest.h>

#include "account/testing/faulty_store.h"
#include "crypto/ed25519.h"
#include "keys/base64url.h"
#include "room/record.h"
#include "session/notification_preview.h"

namespace corvane::session {
namespace {

const crypto::Bytes kEpochKey(32, 0x11);
const crypto::Bytes kSenderSeed(32, 0x22);

// A store holding alice's device and the epoch-3 key and signers of room "r1", where dev-b sends.
class NotificationPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    put("device", R"({"id":"dev-a","user":"alice","seed":"x","certificate":{}})");
    ASSERT_TRUE(store.put("room:r1:epoch:3", crypto::SecretBytes(kEpochKey)).has_value());
    put("room:r1:signers", R"({"dev-b":")" + keys::to_b64url(*crypto::ed25519_public_key(kSenderSeed)) + "\"}");
  }

  void put(const std::string& key, const std::string& text) {
    ASSERT_TRUE(store.put(key, crypto::SecretBytes(crypto::as_bytes(text))).has_value());
  }

  static std::string push(std::uint64_t epoch) {
    const room::RecordContext context{"r1", "dev-b", "m1", epoch};
    const std::string record = keys::to_b64url(
        *room::encrypt_record(kEpochKey, kSenderSeed, context, crypto::as_bytes(R"({"kind":"message","text":"hi"})")));
    return R"({"user":"alice","room":"r1","sender":"dev-b","msgId":"m1","epoch":)" + std::to_string(epoch) +
           R"(,"rec":")" + record + "\"}";
  }

  account::testing::FaultyStore store;
};

TEST_F(NotificationPreviewTest, GivesTheTitleAndBodyOrNothing) {
  EXPECT_EQ(notification_preview(store, push(3)), (ffi_types::NotificationPreview{"Corvane Chat", "hi"}));
  // No key for the push's epoch in the store; text that is not a push.
  EXPECT_FALSE(notification_preview(store, push(4)).has_value());
  EXPECT_FALSE(notification_preview(store, "not a push").has_value());
  EXPECT_FALSE(notification_preview(store, "{}").has_value());
}

}  // namespace
}  // namespace corvane::session
