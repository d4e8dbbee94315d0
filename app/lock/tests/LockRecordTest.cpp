/*
 * Pins down the stored form of the lock settings: which texts decodeLockRecord accepts, what the
 * fields hold afterwards, and what encodeLockRecord writes. A text is either read as a whole or
 * refused with an empty optional. The later tests send records through both functions, so a change
 * to one that the other does not follow shows up here.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/lock/LockRecord.h"

namespace corvane::app::lock {
namespace {

struct RecordCase {
  const char* name;
  std::string text;
  bool reads;
};

TEST(LockRecord, ReadsWhatThePartAllowsAndNothingElse) {
  const std::string big = [] {
    // Exactly 4 KiB of record, padded with an unknown key.
    const std::string head = R"({"enabled":true,"method":"pin","delay":0,"failures":0,"pad":")";
    // The 2 leaves room for the closing quote and brace, so the whole text is kLockRecordMaxBytes
    // long.
    return head + std::string(kLockRecordMaxBytes - head.size() - 2, 'x') + "\"}";
  }();
  // Most refused texts differ from a readable one in a single point. The four basic fields are
  // required in their own types, while unknown keys are skipped. Both counts must fit a signed
  // 32-bit integer, so 2147483647 reads and 2147483648 does not. A pin record reads without salt
  // or hash, so its users cannot take those for granted. The space after the full-size record
  // would be harmless JSON; only the size limit refuses it. The byte 0xff never occurs in UTF-8,
  // and it is refused even under an unknown key.
  const RecordCase cases[] = {
      {"example", R"({"enabled":true,"method":"biometric","delay":300,"failures":0})", true},
      {"no failures", R"({"enabled":true,"method":"biometric","delay":300})", false},
      {"no enabled", R"({"method":"pin","delay":0,"failures":0})", false},
      {"method touch", R"({"enabled":true,"method":"touch","delay":0,"failures":0})", false},
      {"method number", R"({"enabled":true,"method":1,"delay":0,"failures":0})", false},
      {"enabled as text", R"({"enabled":"true","method":"pin","delay":0,"failures":0})", false},
      {"delay 1.5", R"({"enabled":true,"method":"pin","delay":1.5,"failures":0})", false},
      {"delay -1", R"({"enabled":true,"method":"pin","delay":-1,"failures":0})", false},
      {"delay 2^31", R"({"enabled":true,"method":"pin","delay":2147483648,"failures":0})", false},
      {"delay 2^31-1", R"({"enabled":true,"method":"pin","delay":2147483647,"failures":0})", true},
      {"failures 2^31", R"({"enabled":true,"method":"pin","delay":0,"failures":2147483648})", false},
      {"failures 12", R"({"enabled":true,"method":"pin","delay":0,"failures":12})", true},
      {"unknown key", R"({"enabled":false,"method":"pin","delay":0,"failures":0,"colour":"red"})", true},
      {"fractional waitUntil", R"({"enabled":true,"method":"pin","delay":0,"failures":5,"waitUntil":800000000.25})",
       true},
      {"waitUntil as text", R"({"enabled":true,"method":"pin","delay":0,"failures":5,"waitUntil":"soon"})", false},
      {"waitUntil out of any era", R"({"enabled":true,"method":"pin","delay":0,"failures":5,"waitUntil":1e300})",
       false},
      {"salt as number", R"({"enabled":true,"method":"pin","delay":0,"failures":0,"salt":5})", false},
      {"an array", R"([true,"pin",0,0])", false},
      {"not JSON", "enabled=true", false},
      {"empty", "", false},
      {"4 KiB", big, true},
      {"4 KiB + 1", big + " ", false},
      {"not UTF-8", "{\"enabled\":true,\"method\":\"pin\",\"delay\":0,\"failures\":0,\"x\":\"\xff\"}", false},
  };
  for (const RecordCase& each : cases) {
    EXPECT_EQ(decodeLockRecord(each.text).has_value(), each.reads) << each.name;
  }
}

TEST(LockRecord, ReadsTheExampleAsWritten) {
  const std::optional<Stored> stored =
      decodeLockRecord(R"({"enabled":true,"method":"biometric","delay":300,"failures":0})");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->enabled);
  EXPECT_EQ(stored->method, Method::biometric);
  EXPECT_EQ(stored->delay, 300);
  EXPECT_EQ(stored->failures, 0);
  EXPECT_FALSE(stored->salt);
  EXPECT_FALSE(stored->hash);
  EXPECT_FALSE(stored->waitUntil);
}

TEST(LockRecord, DatesCountSecondsFrom2001AndSurviveARoundTrip) {
  // The quarter second is exact in binary, so it passes through the double unchanged. The hash is
  // only two bytes long and the record still reads.
  const std::optional<Stored> stored =
      decodeLockRecord(R"({"enabled":true,"method":"pin","delay":60,"failures":5,"waitUntil":800000000.25,)"
                       R"("salt":"AAECAwQFBgcICQoLDA0ODw==","hash":"abc="})");
  ASSERT_TRUE(stored && stored->waitUntil);
  // The clock counts from 1970 and the record from 2001, which is 978307200 s later: 800000000.25
  // in the record becomes 1778307200.25 on the clock.
  EXPECT_DOUBLE_EQ(stored->waitUntil->time_since_epoch().count(), 978307200.0 + 800000000.25);
  EXPECT_DOUBLE_EQ(referenceSeconds(*stored->waitUntil), 800000000.25);

  const std::string written = encodeLockRecord(*stored);
  EXPECT_EQ(decodeLockRecord(written), stored) << written;
  // The round trip alone would miss an error that encoding and decoding share, so the written salt
  // is also compared as text.
  EXPECT_NE(written.find(R"("salt":"AAECAwQFBgcICQoLDA0ODw==")"), std::string::npos) << written;
}

TEST(LockRecord, TheDefaultRecordLeavesTheOptionalFieldsOut) {
  // Comparing the whole string also fixes the key order and the lack of spaces.
  EXPECT_EQ(encodeLockRecord(Stored{}), R"({"enabled":false,"method":"pin","delay":0,"failures":0})");
  EXPECT_EQ(decodeLockRecord(encodeLockRecord(Stored{})), Stored{});
}

}  // namespace
}  // namespace corvane::app::lock
