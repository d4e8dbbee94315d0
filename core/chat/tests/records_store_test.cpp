// The stored device and the decrypted history cache.
#include "chat/records_store.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/read.h"
#include "json/write.h"

namespace corvane::chat {
namespace {

// Compact text with its keys in the order the writer uses. The round trip tests compare whole
// strings, so a change of order or spacing here makes them fail.
const std::string kCert =
    R"({"v":1,"product":"corvane","org":"o","user":"u","device":"d","kind":"user","signatureKey":"k",)"
    R"("issuedAt":"2024-01-01T00:00:00Z","expiresAt":"2025-01-01T00:00:00Z"})";
const std::string kDevice =
    R"({"id":"d","user":"u","seed":"c2VlZA","certificate":{"cert":)" + kCert + R"(,"sig":"s"}})";

// Copies the secret bytes into an ordinary string so that they can be compared with the expected
// text.
std::string text_of(const crypto::SecretBytes& secret) { return {secret.begin(), secret.end()}; }

// Both writers must give the same text. They differ in what holds it: to_json_secret returns
// secret bytes, which text_of has to copy out, and to_json returns a plain string.
TEST(StoredDeviceJson, WritesItsFieldsAndTheCertificateInTableOrder) {
  const auto device = json::read<StoredDevice>(kDevice);
  ASSERT_TRUE(device.has_value()) << device.error().message();
  EXPECT_EQ(device->id, "d");
  EXPECT_EQ(text_of(device->seed), "c2VlZA");
  EXPECT_EQ(device->certificate.cert.org, "o");
  EXPECT_EQ(text_of(json::to_json_secret(*device)), kDevice);
  EXPECT_EQ(json::to_json(*device), kDevice);
}

TEST(StoredDeviceJson, AnUnknownKeyIsReadButNotWrittenBack) {
  std::string text = kDevice;
  // Position 1 is just after the opening brace, so the unknown key becomes the first one and the
  // reader has to step over a nested value before it reaches a known key.
  text.insert(1, R"("later":{"x":[1,2]},)");
  const auto device = json::read<StoredDevice>(text);
  ASSERT_TRUE(device.has_value()) << device.error().message();
  EXPECT_EQ(text_of(json::to_json_secret(*device)), kDevice);
}

// A null seed is refused for its type and not as missing, because the key is there. A refusal
// inside the certificate comes out as the refusal of the whole device. In the last row "device" is
// skipped as an unknown key, so it is id that is reported missing.
TEST(StoredDeviceJson, RefusesAValueMissingAnyPart) {
  const struct {
    std::string text;
    const char* refusal;
  } cases[] = {
      {R"({"id":"d","user":"u","certificate":{"cert":)" + kCert + R"(,"sig":"s"}})", "missing field `seed`"},
      {R"({"id":"d","user":"u","seed":null,"certificate":{"cert":)" + kCert + R"(,"sig":"s"}})",
       "invalid type: null, expected a string"},
      {R"({"id":"d","user":"u","seed":"x","certificate":{"cert":)" + kCert + "}}", "missing field `sig`"},
      // The device id has one spelling only.
      {R"({"device":"d","user":"u","seed":"x","certificate":{"cert":)" + kCert + R"(,"sig":"s"}})",
       "missing field `id`"},
  };
  for (const auto& c : cases) {
    const auto device = json::read<StoredDevice>(c.text);
    ASSERT_FALSE(device.has_value()) << c.text;
    EXPECT_EQ(device.error().description, c.refusal) << c.text;
  }
}

// Left open without a closing brace, so that each test can add its own payload or none.
const std::string kEntryStart = R"({"room":"r","seq":5,"epoch":2,"sender":"d","user":"u","msgId":"m","at":"t")";

// Reading and writing again turns a missing payload into an explicit null. The two inputs can't be
// told apart afterwards, and both outputs are the same text.
TEST(DecryptedMessageJson, AMissingOrNullPayloadIsAbsentAndWrittenAsNull) {
  const std::string texts[] = {kEntryStart + "}", kEntryStart + R"(,"payload":null})"};
  for (const std::string& text : texts) {
    const auto entry = json::read<DecryptedMessage>(text);
    ASSERT_TRUE(entry.has_value()) << text << ": " << entry.error().message();
    EXPECT_FALSE(entry->payload.has_value()) << text;
    EXPECT_EQ(json::to_json(*entry), kEntryStart + R"(,"payload":null})");
  }
}

// The payload is held as a parsed value and not as its original text, so its keys come back
// sorted: text, kind becomes kind, text. The entry's own fields keep their fixed order, with
// payload last.
TEST(DecryptedMessageJson, KeepsAPayloadOfAnyFormAndWritesItWithSortedKeys) {
  const auto entry = json::read<DecryptedMessage>(kEntryStart + R"(,"payload":{"text":"hi","kind":[1,false]}})");
  ASSERT_TRUE(entry.has_value()) << entry.error().message();
  ASSERT_TRUE(entry->payload.has_value());
  EXPECT_EQ(json::json_text(*entry->payload), R"({"kind":[1,false],"text":"hi"})");
  EXPECT_EQ(json::to_json(*entry), kEntryStart + R"(,"payload":{"kind":[1,false],"text":"hi"}})");
  EXPECT_EQ(json::read<DecryptedMessage>(kEntryStart + R"(,"payload":"x"})").value().payload, json::Value("x"));
}

TEST(DecryptedMessageJson, OneBadEntryRefusesTheWholeCachedArray) {
  const std::string good = kEntryStart + "}";
  EXPECT_EQ(json::read<std::vector<DecryptedMessage>>("[" + good + "," + good + "]").value().size(), 2u);

  std::string without_msg_id = good;
  // The erased text is 12 characters long: the comma, 7 for the quoted key, the colon and 3 for
  // the quoted value. If the text were not found, erase would throw, so the test can't go on with
  // an unchanged entry.
  without_msg_id.erase(without_msg_id.find(R"(,"msgId":"m")"), 12);
  const auto cached = json::read<std::vector<DecryptedMessage>>("[" + good + "," + without_msg_id + "]");
  ASSERT_FALSE(cached.has_value());
  EXPECT_EQ(cached.error().description, "missing field `msgId`");
}

}  // namespace
}  // namespace corvane::chat
