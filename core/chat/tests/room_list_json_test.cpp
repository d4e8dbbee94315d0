// The room list handed to the application.
#include "chat/room_list_json.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/read.h"

namespace corvane::chat {
namespace {

// Compares the exact text that room_summaries_json writes with literals, so key order, nulls and
// list order are all checked. bare fills the required values, with epoch 3 and lastSeq 9, and
// leaves the optional ones empty; tests set what they need on top. The last test also reads:
// service text goes through json::read, is written, and must read back as an equal list.
RoomSummary bare(std::string id) {
  return {std::move(id), "o", "group", "shared",     "active",     std::nullopt,
          std::nullopt,  3,   9,       std::nullopt, std::nullopt, std::nullopt};
}

TEST(RoomSummariesJson, AnEmptyListIsAnEmptyArray) { EXPECT_EQ(room_summaries_json({}), "[]"); }

TEST(RoomSummariesJson, AbsentValuesAreNullExceptLastRecordSeqWhichIsLeftOut) {
  const std::vector<RoomSummary> rooms = {bare("r")};
  // lastSeq is followed directly by readSeq: an empty last_record_seq writes no key, while the
  // other empty values are written as null.
  EXPECT_EQ(room_summaries_json(rooms),
            R"([{"roomId":"r","orgId":"o","type":"group","historyMode":"shared","state":"active",)"
            R"("linkedRef":null,"role":null,"epoch":3,"lastSeq":9,"readSeq":null,"proposals":null}])");
}

TEST(RoomSummariesJson, WritesEveryValueInTableOrderAndKeepsTheListOrder) {
  RoomSummary full = bare("b");
  full.linked_ref = "l";
  full.role = "owner";
  full.last_record_seq = 0;  // zero is a value, not an absence
  full.read_seq = 8;
  full.proposals = 1;
  // The ids run against alphabetical order, so sorting by id would show here.
  const std::vector<RoomSummary> rooms = {full, bare("a")};
  EXPECT_EQ(room_summaries_json(rooms),
            R"([{"roomId":"b","orgId":"o","type":"group","historyMode":"shared","state":"active",)"
            R"("linkedRef":"l","role":"owner","epoch":3,"lastSeq":9,"lastRecordSeq":0,"readSeq":8,"proposals":1},)"
            R"({"roomId":"a","orgId":"o","type":"group","historyMode":"shared","state":"active",)"
            R"("linkedRef":null,"role":null,"epoch":3,"lastSeq":9,"readSeq":null,"proposals":null}])");
}

TEST(RoomSummariesJson, ASummaryReadFromTheServiceKeepsEveryValue) {
  const std::string service =
      R"([{"proposals":2,"name":"ignored","lastSeq":9,"epoch":3,"state":"s","historyMode":"h","type":"t",)"
      R"("orgId":"o","roomId":"r","role":null,"readSeq":4}])";
  const auto rooms = json::read<std::vector<RoomSummary>>(service);
  ASSERT_TRUE(rooms.has_value()) << rooms.error().message();
  const std::string written = room_summaries_json(*rooms);
  EXPECT_EQ(written,
            R"([{"roomId":"r","orgId":"o","type":"t","historyMode":"h","state":"s","linkedRef":null,"role":null,)"
            R"("epoch":3,"lastSeq":9,"readSeq":4,"proposals":2}])");
  // linkedRef is now an explicit null where the service's text had no key, so equality also shows
  // that both read as the same empty value.
  EXPECT_EQ(json::read<std::vector<RoomSummary>>(written).value(), *rooms);
}

}  // namespace
}  // namespace corvane::chat
