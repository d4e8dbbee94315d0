// The body posted with a commit.
#include "chat/commit_body.h"

#include <gtest/gtest.h>

#include "json/write.h"

namespace corvane::chat {
namespace {

// Fills CommitBodyParts by hand, turns it into JSON and compares the whole text, so key names, key
// order, unpadded base64url and left-out optional keys are all held fixed. envelope_json_value is
// also run alone, on a list that already has an entry.
TEST(CommitBodyJson, ACommitThatAddsNoDeviceCarriesEmptyListsAndNoOptionalKeys) {
  CommitBodyParts body;
  body.commit = {0x01, 0x02};
  // 0xfb 0xff splits into the six-bit values 62, 63 and 60, written -_8 in base64url; plain base64
  // would give +/8=.
  body.group_info = {0xfb, 0xff};
  EXPECT_EQ(json::json_text(commit_body_json(body)),
            R"({"commit":"AQI","envelopes":[],"groupInfo":"-_8","keyRecords":[]})");
}

TEST(CommitBodyJson, TheFirstCommitOfANewRoomCarriesEveryKeyInByteOrder) {
  CommitBodyParts body;
  body.commit = {0x01};
  body.group_info = {0x02};
  body.group_info0 = crypto::Bytes{0x03};
  body.welcome = crypto::Bytes{0x04};
  body.key_records = {{0x05}, {0x06}};
  body.envelopes = {{"bob", 2, 7, {0x07}}, {"amy", 1, 7, {}}};
  EXPECT_EQ(json::json_text(commit_body_json(body)),
            R"({"commit":"AQ","envelopes":[{"generation":7,"sealed":"Bw","user":"bob","version":2},)"
            R"({"generation":7,"sealed":"","user":"amy","version":1}],"groupInfo":"Ag","groupInfo0":"Aw",)"
            R"("keyRecords":["BQ","Bg"],"welcome":"BA"})");
}

TEST(EnvelopeJsonValue, AppendsOneEnvelopeObject) {
  json::Value::Array list = {json::Value("kept")};
  // The largest 64-bit version must come out digit for digit, which a detour through a double
  // would round.
  envelope_json_value({"u", 18446744073709551615u, 0, {0xff}}, list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(json::json_text(list),
            R"(["kept",{"generation":0,"sealed":"_w","user":"u","version":18446744073709551615}])");
}

}  // namespace
}  // namespace corvane::chat
