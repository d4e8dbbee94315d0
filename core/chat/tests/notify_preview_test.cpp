// Notification previews made from a push and the device store alone.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/testing/faulty_store.h"
#include "chat/notify_preview.h"
#include "crypto/ed25519.h"
#include "keys/base64.h"
#include "room/record.h"

namespace corvane::chat::notify {
namespace {

// Checks that preview() turns a push into a title and body with nothing but the device store.
// SetUp stores the device, the epoch key and the senders' public keys; push() seals a payload with
// the matching key and seed and wraps it in the push's JSON, and of() hands it to preview(). Each
// test then changes the payload, a field of the push or a stored entry, and expects either an
// exact preview or none.
const crypto::Bytes kEpochKey(32, 0x11);
const crypto::Bytes kSenderSeed(32, 0x22);
// Must agree with the 3 written out in the store key "room:r1:epoch:3" and in the pushes below, or
// no record would open.
constexpr std::uint64_t kEpoch = 3;

// A store holding alice's device and the keys of room "r1" in epoch 3, where "dev-b" sends.
class Preview : public ::testing::Test {
 protected:
  // Also called in the middle of a test to put back entries that it has spoiled, which works
  // because each put overwrites.
  void SetUp() override {
    put("device", R"({"id":"dev-a","user":"alice","seed":"x","certificate":{}})");
    ASSERT_TRUE(store.put("room:r1:epoch:3", crypto::SecretBytes(kEpochKey)).has_value());
    // The public key of dev-b comes from the seed record() signs with, so its signatures verify.
    // The entry of dev-c has a space in it and can't be decoded as base64url.
    put("room:r1:signers",
        R"({"dev-b":")" + keys::to_b64url(*crypto::ed25519_public_key(kSenderSeed)) + R"(","dev-c":"not key"})");
    put("room:r1:signer-users", R"({"dev-b":"bob"})");
  }

  void put(const std::string& key, const std::string& text) {
    ASSERT_TRUE(store.put(key, crypto::SecretBytes(crypto::as_bytes(text))).has_value());
  }

  // The record of `payload` sent by dev-b as message "m1".
  static std::string record(const std::string& payload, const std::string& sender = "dev-b") {
    // The record is bound to room, sender, message id and epoch. A push naming other values leads
    // to a different context, in which the record doesn't open.
    const room::RecordContext context{"r1", sender, "m1", kEpoch};
    return keys::to_b64url(*room::encrypt_record(kEpochKey, kSenderSeed, context, crypto::as_bytes(payload)));
  }

  // The text of `extra` goes in unchanged before "room", so it must be empty or end in a comma; an
  // empty one gives a push without a user.
  static std::string push(const std::string& payload, const std::string& extra = R"("user":"alice",)") {
    return "{" + extra + R"("room":"r1","sender":"dev-b","msgId":"m1","epoch":3,"rec":")" + record(payload) + "\"}";
  }

  std::optional<NotificationPreview> of(const std::string& push_json) { return preview(store, push_json); }

  account::testing::FaultyStore store;
};

TEST_F(Preview, AMessageGivesTheDefaultTitleAndItsTextOrFiles) {
  const std::string file = R"({"fileId":"f","key":"k","sha256":"s","name":"n","size":1,"type":"t"})";
  struct Case {
    std::string payload;
    std::optional<NotificationPreview> expected;
  };
  // A non-empty text wins over the files; they are counted just when the text is empty, with a
  // wording of its own for one file. Edits, reactions and deletes give no preview even though they
  // open.
  const std::vector<Case> cases = {
      {R"({"kind":"message","text":"hello"})", NotificationPreview{"Corvane Chat", "hello"}},
      {R"({"kind":"message","text":"","files":[)" + file + "," + file + "," + file + "]}",
       NotificationPreview{"Corvane Chat", "Sent 3 files"}},
      {R"({"kind":"message","text":"","files":[)" + file + "]}", NotificationPreview{"Corvane Chat", "Sent a file"}},
      {R"({"kind":"message","text":"see","files":[)" + file + "]}", NotificationPreview{"Corvane Chat", "see"}},
      // A person's "senderName" is not shown.
      {R"({"kind":"message","text":"hi","senderName":"Mallory"})", NotificationPreview{"Corvane Chat", "hi"}},
      {R"({"kind":"message","text":""})", std::nullopt},
      {R"({"kind":"message","text":"","files":[]})", std::nullopt},
      {R"({"kind":"edit","target":"m0","text":"new"})", std::nullopt},
      {R"({"kind":"reaction","target":"m0","emoji":"x","on":true})", std::nullopt},
      {R"({"kind":"delete","target":"m0"})", std::nullopt},
      {R"({"kind":"message"})", std::nullopt},  // fails the payload rules
      {"not json", std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(of(push(cases[i].payload)), cases[i].expected) << "case " << i;
}

TEST_F(Preview, APushThatIsNotThisPersonsOrCannotBeOpenedGivesNone) {
  const std::string payload = R"({"kind":"message","text":"hello"})";
  const std::string good = push(payload);
  // Shows that the unchanged push opens; without this, the nullopts below could come from a broken
  // fixture.
  ASSERT_TRUE(of(good).has_value());
  // The same sealed record goes into the handwritten pushes, so what makes them fail is the field
  // around it, not the record.
  const std::string rec = record(payload);
  const std::vector<std::string> cases = {
      push(payload, R"("user":"bob",)"),
      push(payload, ""),
      push(payload, R"("user":null,)"),
      R"({"user":"alice","room":"r1","sender":"dev-b","msgId":"m1","epoch":3})",
      R"({"user":"alice","room":"r1","sender":"dev-b","msgId":"m1","epoch":3,"rec":"!!"})",
      // Another epoch (no key), a sender whose key is not held or not base64url, another message id.
      R"({"user":"alice","room":"r1","sender":"dev-b","msgId":"m1","epoch":4,"rec":")" + rec + "\"}",
      R"({"user":"alice","room":"r1","sender":"dev-x","msgId":"m1","epoch":3,"rec":")" + rec + "\"}",
      R"({"user":"alice","room":"r1","sender":"dev-c","msgId":"m1","epoch":3,"rec":")" + rec + "\"}",
      R"({"user":"alice","room":"r1","sender":"dev-b","msgId":"m2","epoch":3,"rec":")" + rec + "\"}",
      R"({"user":"alice","room":"r1","sender":"dev-b","msgId":"m1","epoch":-3,"rec":")" + rec + "\"}",
      R"({"user":"alice","room":"r/1","sender":"dev-b","msgId":"m1","epoch":3,"rec":")" + rec + "\"}",
      R"({"user":"alice","room":"r1","sender":"dev-b","epoch":3,"rec":")" + rec + "\"}",
      "[]",
      good + "x",
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(of(cases[i]), std::nullopt) << "case " << i;
  // The epoch may come as its decimal text.
  EXPECT_TRUE(of(R"({"user":"alice","room":"r1","sender":"dev-b","msgId":"m1","epoch":"3","rec":")" + rec + "\"}"));
}

TEST_F(Preview, NeedsTheStoredDeviceAndSignersButNotTheSignerUsers) {
  const std::string good = push(R"({"kind":"message","text":"hello"})");
  // The signer users serve to tell whether the sender is a bot. Without them, or with an
  // unreadable entry, the message still shows, under the default title.
  ASSERT_TRUE(store.remove("room:r1:signer-users").has_value());
  EXPECT_EQ(of(good), (NotificationPreview{"Corvane Chat", "hello"}));
  put("room:r1:signer-users", "not json");
  EXPECT_EQ(of(good), (NotificationPreview{"Corvane Chat", "hello"}));

  // Here the sender's public key can't be looked up, so the record can't be verified and nothing
  // is shown.
  put("room:r1:signers", "[]");
  EXPECT_EQ(of(good), std::nullopt);
  ASSERT_TRUE(store.remove("room:r1:signers").has_value());
  EXPECT_EQ(of(good), std::nullopt);

  // Restores the signers, so that the failures below come from the device entry alone.
  SetUp();
  // Without a stored user there is nobody to match the push's "user" against.
  put("device", R"({"id":"dev-a"})");
  EXPECT_EQ(of(good), std::nullopt);
  ASSERT_TRUE(store.remove("device").has_value());
  EXPECT_EQ(of(good), std::nullopt);
}

TEST_F(Preview, ABotsSenderNameIsTheTitle) {
  // The "bot:" prefix of the user id is what lets senderName become the title; an empty or absent
  // name falls back to the default.
  put("room:r1:signer-users", R"({"dev-b":"bot:helper"})");
  EXPECT_EQ(of(push(R"({"kind":"message","text":"done","senderName":"Helper"})")),
            (NotificationPreview{"Helper", "done"}));
  EXPECT_EQ(of(push(R"({"kind":"message","text":"done","senderName":""})")),
            (NotificationPreview{"Corvane Chat", "done"}));
  EXPECT_EQ(of(push(R"({"kind":"message","text":"done"})")), (NotificationPreview{"Corvane Chat", "done"}));
  // A user named plain "bot", without the colon, is treated as a person, and its senderName is
  // ignored.
  put("room:r1:signer-users", R"({"dev-b":"bot"})");
  EXPECT_EQ(of(push(R"({"kind":"message","text":"done","senderName":"Helper"})")),
            (NotificationPreview{"Corvane Chat", "done"}));
}

TEST_F(Preview, TheBodyIsCutTo300CodeUnits) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 code units
  struct Case {
    std::string text;
    std::string body;
  };
  // The third text has 299 + 2 = 301 units, and a cut at 300 would split the emoji's surrogate
  // pair, so the whole emoji goes and 299 remain. In the fourth, 298 + 2 is exactly 300: the emoji
  // stays and the "b" is dropped.
  const std::vector<Case> cases = {
      {std::string(400, 'a'), std::string(300, 'a')},
      {std::string(300, 'a'), std::string(300, 'a')},
      {std::string(299, 'a') + emoji, std::string(299, 'a')},
      {std::string(298, 'a') + emoji + "b", std::string(298, 'a') + emoji},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The text is pasted into the JSON unescaped, so the cases must hold no quotes, backslashes or
    // control characters.
    const auto shown = of(push(R"({"kind":"message","text":")" + cases[i].text + "\"}"));
    ASSERT_TRUE(shown.has_value()) << "case " << i;
    EXPECT_EQ(shown->body, cases[i].body) << "case " << i;
  }
}

TEST_F(Preview, WritesNothing) {
  // Taken after SetUp, whose own puts are thereby left out of the comparison.
  const std::size_t before = store.writes();
  EXPECT_TRUE(of(push(R"({"kind":"message","text":"hello"})")).has_value());
  EXPECT_EQ(store.writes(), before);
}

}  // namespace
}  // namespace corvane::chat::notify
