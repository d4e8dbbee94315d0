// Room list, people and members: strict decoding, where one bad element fails the whole list.
#include "app/model/values/RoomSummary.h"

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/tests/SameDecoding.h"
#include "app/model/values/RecordJson.h"

namespace corvane::app::model {
namespace {

// A room as the core writes it, with `extra` spliced in at the end.
std::string room(const std::string& extra = "") {
  // The extra text lands right after the last member, so it must bring its own leading comma. With
  // none given, the room is complete and carries every member the summary keeps, plus some it does
  // not.
  return R"({"roomId":"r1","orgId":"o","type":"group","historyMode":"full","state":"active","linkedRef":null,)"
         R"("role":"owner","epoch":3,"lastSeq":40,"lastRecordSeq":38,"readSeq":12,"proposals":null)" +
         extra + "}";
}

TEST(RoomSummaryDecode, ReadsTheCoreRoomList) {
  const auto rooms = decodeRoomSummaries("[" + room() + "]");
  ASSERT_TRUE(rooms.has_value()) << rooms.error().message;
  ASSERT_EQ(rooms->size(), 1u);
  // The values go by position: epoch 3, lastSeq 40, lastRecordSeq 38, readSeq 12. The room's
  // orgId, linkedRef and proposals have no place in the expected value, so members the summary
  // does not keep must not make the list fail.
  EXPECT_EQ((*rooms)[0], (RoomSummary{"r1", RoomType::group, "full", "active", "owner", 3, 40, 38, 12}));

  // An optional member may be null, as role and readSeq are here, or left out, as lastRecordSeq
  // is; both read as no value. The lastSeq is 2^64 - 1, the largest unsigned 64-bit number, which
  // a detour through a double would round up to 2^64.
  const auto sparse =
      decodeRoomSummaries(R"([{"roomId":"r","type":"dm","historyMode":"full","state":"active","role":null,"epoch":0,)"
                          R"("lastSeq":18446744073709551615,"readSeq":null}])");
  ASSERT_TRUE(sparse.has_value()) << sparse.error().message;
  EXPECT_EQ((*sparse)[0], (RoomSummary{"r", RoomType::dm, "full", "active", std::nullopt, 0, 18446744073709551615u,
                                       std::nullopt, std::nullopt}));
  // A list without rooms is a good answer and must stay distinct from a failure.
  EXPECT_TRUE(decodeRoomSummaries("[]").has_value());
}

TEST(RoomSummaryDecode, OneBadRoomFailsTheList) {
  const std::string good = room();
  // Apart from the final null, each row is a room with one thing wrong. Numbers are judged by how
  // they are written as well as by value: 1e2 equals 100 and is still refused.
  // 18446744073709551616 is 2^64, one more than the largest lastSeq accepted above, so it must
  // fail and not wrap to 0.
  const std::string bad[] = {
      R"({"roomId":"r","type":"dm","state":"active","epoch":0,"lastSeq":0})",                    // no historyMode
      R"({"roomId":"r","type":"dm","historyMode":"full","state":null,"epoch":0,"lastSeq":0})",   // state null
      R"({"roomId":"r","type":"dm","historyMode":"full","state":"a","epoch":-1,"lastSeq":0})",   // negative
      R"({"roomId":"r","type":"dm","historyMode":"full","state":"a","epoch":0,"lastSeq":1.5})",  // fraction
      R"({"roomId":"r","type":"dm","historyMode":"full","state":"a","epoch":0,"lastSeq":"4"})",  // digits text
      R"({"roomId":"r","type":"dm","historyMode":"full","state":"a","epoch":0,"lastSeq":1,"readSeq":1e2})",
      R"({"roomId":"r","type":"dm","historyMode":"full","state":"a","epoch":0,"lastSeq":18446744073709551616})",
      R"({"roomId":"r","type":"dm","historyMode":"full","state":"a","role":5,"epoch":0,"lastSeq":1})",
      R"(null)",
  };
  // The good room comes first, so a decoder that skipped bad entries or returned what it had read
  // so far would give a list of one room and be caught here.
  for (const std::string& entry : bad) {
    EXPECT_FALSE(decodeRoomSummaries("[" + good + "," + entry + "]").has_value()) << entry;
  }
  EXPECT_FALSE(decodeRoomSummaries(good).has_value());  // an object, not a list
}

void expectListReadAsTheDocument(const std::string& text) {
  testing::expectSameDecoding(text, decodeRoomSummaries(text),
                              strict::decodeText<std::vector<RoomSummary>>(text, records::readRoomList));
}

// Lists of rooms made at random from members well and badly typed, null, repeated, unknown, big
// and small numbers, with JSON's whitespace between: each reads exactly as its whole document
// does, whichever reader takes it (the plain shape's own or the document's): the same rooms, or
// the same first failure.
TEST(RoomSummaryDecode, ReadsAsItsWholeDocumentWould) {
  const std::vector<std::string> members = {
      R"("roomId":"r1")", R"("roomId":"")", R"("roomId":null)", R"("roomId":7)", R"("roomId":"r\u0032")",
      R"("type":"group")", R"("type":"dm")", R"("type":"elsewhere")", R"("type":true)", R"("historyMode":"full")",
      R"("historyMode":"since-join")", R"("state":"active")", R"("state":[])", R"("role":"owner")", R"("role":null)",
      R"("role":1)", R"("epoch":0)", R"("epoch":3)", R"("epoch":-1)", R"("epoch":1.0)", R"("epoch":1e3)",
      R"("epoch":"3")", R"("epoch":01)", R"("epoch":9999999999999999999)", R"("epoch":18446744073709551615)",
      R"("epoch":18446744073709551616)", R"("lastSeq":40)", R"("lastSeq":null)", R"("lastSeq":false)",
      R"("lastRecordSeq":38)", R"("lastRecordSeq":null)", R"("lastRecordSeq":-0)", R"("readSeq":12)",
      R"("readSeq":"12")", R"("orgId":"o")", R"("linkedRef":null)", R"("proposals":null)",
      R"("proposals":[{"x":1}])", R"("name":"caf\u00e9")", "\"name\":\"caf\xc3\xa9\"", R"("n":-5)", R"("f":true)",
  };
  // These are the members a room cannot do without, kept without braces so that more can be
  // appended. A picked member such as "epoch":3 therefore repeats a key that is already there,
  // which is how the lists come to hold duplicates.
  const std::string whole = R"("roomId":"r","type":"group","historyMode":"full","state":"active","epoch":1,"lastSeq":2)";
  const std::string spaces[] = {"", " ", "\n\t", "\r\n  "};
  std::mt19937 random(85);  // fixed: the same lists every run
  std::uniform_int_distribution<std::size_t> pick(0, members.size() - 1);
  // Both bounds are inclusive, giving 0 to 3. The same range indexes the four entries of spaces
  // and sets the number of rooms and of added members, so shortening spaces without lowering the
  // bound would read past its end.
  std::uniform_int_distribution<std::size_t> few(0, 3);
  for (int round = 0; round < 3000; ++round) {
    const std::string& gap = spaces[few(random)];
    std::string text = gap + "[";
    // The count is drawn once, in the loop's first part, and then held; drawing it in the
    // condition would change the limit on each pass. A draw of 0 leaves an empty list.
    for (std::size_t rooms = few(random), at = 0; at < rooms; ++at) {
      // Mostly whole rooms with a member or two more, so that most lists read.
      std::string room = "{" + gap + whole;
      for (std::size_t n = few(random), m = 0; m < n; ++m) room += "," + gap + members[pick(random)] + gap;
      text += (at == 0 ? "" : ",") + room + "}";
    }
    expectListReadAsTheDocument(text + "]" + gap);
    // A fatal assertion inside the helper returns from the helper alone, so without this check the
    // remaining rounds would go on after it.
    if (HasFatalFailure()) return;
  }
  // Shapes the random lists cannot produce: a document that is no list, a trailing comma, text
  // after the end, a missing comma between rooms, a null element, a raw control byte inside a
  // string and an empty text. Each element has to be a std::string, or the braced list has no
  // single type to loop over.
  for (const std::string& text :
       {std::string("[]"), std::string(" [ ] "), std::string("{}"), std::string("[{}]"), std::string("[1]"),
        std::string("[") + "{" + whole + "}", "[{" + whole + "},]", "[{" + whole + "}] x", "[{" + whole + ",}]",
        "[{" + whole + "}{" + whole + "}]", "[{" + whole + "},null]", "[{" + whole + "}]\n",
        "[{" + whole + "," + R"("roomId":null})" + "]", std::string("[{\"roomId\":\"r\x01\"}]"), std::string("")}) {
    expectListReadAsTheDocument(text);
  }
}

TEST(RoomSummaryEquality, EveryFieldCounts) {
  // By position, epoch is 1, lastSeq 2, lastRecordSeq has no value and readSeq is 5.
  const RoomSummary a{"r", RoomType::dm, "full", "active", std::nullopt, 1, 2, std::nullopt, 5};
  RoomSummary b = a;
  b.readSeq = 6;
  EXPECT_NE(a, b);
  // No read mark must also differ from a read mark of 5, so the comparison has to look at presence
  // as well as at the number.
  b.readSeq = std::nullopt;
  EXPECT_NE(a, b);
}

TEST(PeopleDecode, Table) {
  struct Case {
    std::string json;
    bool ok;
    // Compared only when the row is expected to read; the 0 in failing rows is never looked at.
    std::size_t count;
  };
  // A person needs only a userId, and a null name is accepted, but the people member itself may be
  // neither absent nor null. An avatar of 2.0 is refused for its form, and 9223372036854775808 is
  // 2^63, one past the signed 64-bit range.
  const Case cases[] = {
      {R"({"people":[]})", true, 0},
      {R"({"people":[{"userId":"u1","name":"Ann","avatar":3,"assistant":"helper"},{"userId":"u2","name":null}]})", true,
       2},
      {R"({})", false, 0},
      {R"({"people":null})", false, 0},
      {R"({"people":[{"name":"Ann"}]})", false, 0},
      {R"({"people":[{"userId":"u1"},{"userId":"u2","avatar":"3"}]})", false, 0},
      {R"({"people":[{"userId":"u1","avatar":2.0}]})", false, 0},
      {R"({"people":[{"userId":"u1","avatar":9223372036854775808}]})", false, 0},
      {R"({"people":{}})", false, 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto people = decodePeople(cases[i].json);
    ASSERT_EQ(people.has_value(), cases[i].ok) << "case " << i;
    if (people) {
      EXPECT_EQ(people->people.size(), cases[i].count) << "case " << i;
    }
  }
  // An avatar is a signed number, so -2 is kept as it is; the absent name and assistant read as no
  // value.
  const auto people = decodePeople(R"({"people":[{"userId":"u1","avatar":-2}]})");
  ASSERT_TRUE(people.has_value());
  EXPECT_EQ(people->people[0], (Person{"u1", std::nullopt, -2, std::nullopt}));
}

TEST(RoomMembersDecode, Table) {
  const auto members = decodeRoomMembers(R"({"members":[{"userId":"u1","role":"owner","extra":1}]})");
  ASSERT_TRUE(members.has_value());
  EXPECT_EQ(members->members, (std::vector<RoomMember>{{"u1", "owner"}}));
  // A member's role has to be a string, whereas a room's role may be null. The first text puts a
  // good member before the bad one, so the list must fail as a whole and not come back shortened.
  const char* failures[] = {
      R"({"members":[{"userId":"u1","role":"owner"},{"userId":"u2"}]})",
      R"({"members":[{"role":"owner"}]})",
      R"({"members":[{"userId":"u1","role":null}]})",
      R"({})",
      R"([])",
  };
  for (const char* json : failures) EXPECT_FALSE(decodeRoomMembers(json).has_value()) << json;
}

}  // namespace
}  // namespace corvane::app::model
