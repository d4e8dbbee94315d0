// Reading incoming frames once into their kinds: every kind the client reads, room frames whose
// members are missing or of the wrong type, frames without what the client needs, unknown kinds,
// and the replay point each room frame leaves.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/frames.h"
#include "json/read.h"

namespace corvane::chat {
namespace {

// Gives frame texts to parse_frame and compares the whole typed result, then checks welcome_of and
// replay_point_of on values built directly. Reading goes in stages: the text must be one object
// with a text type, the type picks the kind, a room frame needs a usable room, and then its
// members are read. A failure at each stage has its own result, from nothing at all to
// UnusableFrame and MalformedRoomFrame. This helper dereferences the parse result, so it must be
// given valid JSON.
json::Value json_of_frame_text(const std::string& text) { return *json::parse_json_value(text); }

// The room name is fixed, so the texts compared through this helper must say r1 as well.
ForRoomFrame in_room_r1(RoomFrame frame) { return ForRoomFrame{"r1", std::move(frame)}; }

const std::string kFullRecord =
    R"({"type":"record","room":"r1","seq":7,"epoch":2,"sender":"d1","user":"alice","msgId":"m1",)"
    R"("at":"2026-11-03T00:00:00.000Z","record":"AAAA"})";

TEST(FramesReading, EachKindReadsIntoItsOwnType) {
  // An ack keeps its whole JSON beside the id. An error frame holds two texts: the refusal, where
  // the trailing space and newline are trimmed, and the message as it was sent. Without a code the
  // refusal says internal; with a message that is not text, the refusal is the code alone and the
  // message becomes "error". An id of 4 is not text and counts as absent.
  const struct {
    std::string text;
    Frame expected;
  } cases[] = {
      {kFullRecord, in_room_r1(RecordFrame{7, 2, "d1", "alice", "m1", "2026-11-03T00:00:00.000Z", "AAAA"})},
      {R"({"type":"commit","room":"r1","epoch":3,"commit":"Yw","keyRecords":["k1","k2"],"sender":"d2","seq":9})",
       in_room_r1(CommitFrame{3, "Yw", {"k1", "k2"}, "d2", 9})},
      {R"({"type":"commit","room":"r1","epoch":3,"commit":"Yw"})",
       in_room_r1(CommitFrame{3, "Yw", {}, std::nullopt, std::nullopt})},
      {R"({"type":"proposal","room":"r1","proposal":"UA","delayMs":5000})", in_room_r1(ProposalFrame{"UA", 5000})},
      {R"({"type":"proposal","room":"r1","proposal":"UA"})", in_room_r1(ProposalFrame{"UA", std::nullopt})},
      {R"({"type":"welcome","room":"r1","welcome":"Vw","epochBase":4,"ratchetTree":"VA"})",
       in_room_r1(WelcomeFrame{"Vw", 4, "VA"})},
      {R"({"type":"welcome","room":"r1"})", in_room_r1(WelcomeFrame{std::nullopt, 0, std::nullopt})},
      {R"({"type":"fetch-more","room":"r1","fromSeq":40})", in_room_r1(FetchMoreFrame{40})},
      {R"({"type":"caught-up","room":"r1"})", in_room_r1(CaughtUpFrame{})},
      {R"({"type":"ack","id":"c3","seq":5})",
       AckFrame{"c3", json_of_frame_text(R"({"type":"ack","id":"c3","seq":5})")}},
      {R"({"type":"ack"})", AckFrame{std::nullopt, json_of_frame_text(R"({"type":"ack"})")}},
      {R"({"type":"error","id":"c1","code":"stale-epoch","message":"try again \n"})",
       ErrorFrame{"c1", Error::refused("code:stale-epoch try again"), "try again \n"}},
      {R"({"type":"error","id":4,"message":"odd id"})",
       ErrorFrame{std::nullopt, Error::refused("code:internal odd id"), "odd id"}},
      {R"({"type":"error","code":"rate-limited","message":7})",
       ErrorFrame{std::nullopt, Error::refused("code:rate-limited"), "error"}},
      {R"({"type":"typing","room":"r1","user":"bob"})", TypingFrame{"r1", "bob"}},
      {R"({"type":"devices"})", DevicesFrame{}},
      {R"({"type":"presence","x":[1,{"b":2}]})",
       ApplicationFrame{json_of_frame_text(R"({"type":"presence","x":[1,{"b":2}]})")}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_frame(c.text), c.expected) << c.text;
}

// The room is known in these frames, so the failure is reported to that room with the frame's
// kind, and with its seq where that can be read.
TEST(FramesReading, RoomFramesWithMembersMissingOrOfTheWrongTypeAreMalformed) {
  // The seq survives a fault in another member: a record with the number 5 as its content still
  // gives 7. A seq of -7 is not an unsigned number and gives none. Required numbers are not
  // converted either, so an epoch of "2" or 1.5 makes the frame malformed.
  const struct {
    std::string text;
    MalformedRoomFrame expected;
  } cases[] = {
      {R"({"type":"record","room":"r1","seq":1})", {"record", 1}},
      {R"({"type":"record","room":"r1","seq":7,"epoch":2,"sender":"d1","user":"alice","msgId":"m1",)"
       R"("at":"2026-11-03T00:00:00.000Z","record":5})",
       {"record", 7}},
      {R"({"type":"record","room":"r1","seq":-7,"epoch":2,"sender":"d1","user":"alice","msgId":"m1",)"
       R"("at":"x","record":"AAAA"})",
       {"record", std::nullopt}},
      {R"({"type":"record","room":"r1","seq":7,"epoch":"2","sender":"d1","user":"alice","msgId":"m1",)"
       R"("at":"x","record":"AAAA"})",
       {"record", 7}},
      {R"({"type":"commit","room":"r1","seq":4})", {"commit", 4}},
      {R"({"type":"commit","room":"r1","epoch":3,"commit":null,"seq":4})", {"commit", 4}},
      {R"({"type":"commit","room":"r1","epoch":1.5,"commit":"Yw"})", {"commit", std::nullopt}},
      {R"({"type":"proposal","room":"r1","delayMs":5})", {"proposal", std::nullopt}},
      {R"({"type":"proposal","room":"r1","proposal":["UA"]})", {"proposal", std::nullopt}},
      {R"({"type":"fetch-more","room":"r1"})", {"fetch-more", std::nullopt}},
      {R"({"type":"fetch-more","room":"r1","fromSeq":"40"})", {"fetch-more", std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_frame(c.text), Frame{in_room_r1(c.expected)}) << c.text;
}

TEST(FramesReading, OptionalMembersOfTheWrongTypeCountAsAbsentAndKeyRecordsKeepTheirTexts) {
  // The same wrong types are forgiven where the member is optional. In keyRecords the number is
  // dropped and k1 stays; a keyRecords that is not a list reads as empty. A delayMs of -1 is
  // absent, and an epochBase of "4" falls back to 0, just as when it is missing.
  const struct {
    std::string text;
    RoomFrame expected;
  } cases[] = {
      {R"({"type":"commit","room":"r1","epoch":3,"commit":"Yw","keyRecords":["k1",2],"sender":7,"seq":"9"})",
       CommitFrame{3, "Yw", {"k1"}, std::nullopt, std::nullopt}},
      {R"({"type":"commit","room":"r1","epoch":3,"commit":"Yw","keyRecords":"k1"})",
       CommitFrame{3, "Yw", {}, std::nullopt, std::nullopt}},
      {R"({"type":"proposal","room":"r1","proposal":"UA","delayMs":-1})", ProposalFrame{"UA", std::nullopt}},
      {R"({"type":"welcome","room":"r1","welcome":1,"epochBase":"4","ratchetTree":[]})",
       WelcomeFrame{std::nullopt, 0, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_frame(c.text), Frame{in_room_r1(c.expected)}) << c.text;
}

TEST(FramesReading, KnownKindsWithoutWhatTheClientNeedsAndUnknownKindsAreKeptAsSuch) {
  // The room is checked before the other members: a record without a room is unusable, not
  // malformed, since there is no room to report it to. An empty room and a/b are refused as names.
  // A type the client does not read, such as send, is kept by its name even when its room is fine.
  const struct {
    std::string text;
    Frame expected;
  } cases[] = {
      {R"({"type":"typing","room":"r1"})", UnusableFrame{"typing"}},
      {R"({"type":"typing","user":"bob","room":3})", UnusableFrame{"typing"}},
      {R"({"type":"record","seq":1})", UnusableFrame{"record"}},
      {R"({"type":"caught-up","room":"a/b"})", UnusableFrame{"caught-up"}},
      {R"({"type":"commit","room":""})", UnusableFrame{"commit"}},
      {R"({"type":"fetch-more","room":7,"fromSeq":1})", UnusableFrame{"fetch-more"}},
      {R"({"type":"unknown","room":"r1"})", UnknownFrame{"unknown"}},
      {R"({"type":"send","room":"r1"})", UnknownFrame{"send"}},
      {R"({"type":""})", UnknownFrame{""}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_frame(c.text), c.expected) << c.text;
}

TEST(FramesReading, TextsThatAreNotOneObjectWithATextTypeReadAsNothing) {
  // The rows fail at different points: no JSON, not an object, no type, a type that is not text,
  // characters after the object, and an object that is not closed.
  for (const std::string text :
       {"", "[]", "{}", "\"ack\"", R"({"type":1})", R"({"type":null})", R"({"type":"ack"}x)", "{\"type\":\"ack\""}) {
    EXPECT_EQ(parse_frame(text), std::nullopt) << text;
  }
}

TEST(FramesReading, TheWaitingWelcomeRecordReadsAsAWelcomeFrame) {
  // No type member is needed here and the extra x is ignored. A value that is not an object gives
  // a welcome with nothing in it rather than an error.
  EXPECT_EQ(welcome_of(json_of_frame_text(R"({"welcome":"Vw","ratchetTree":"VA","epochBase":2,"x":1})")),
            (WelcomeFrame{"Vw", 2, "VA"}));
  EXPECT_EQ(welcome_of(json_of_frame_text("[]")), (WelcomeFrame{std::nullopt, 0, std::nullopt}));
}

TEST(FramesReplayPoints, RecordsAndCommitsReplayFromTheSeqBeforeThemAndFetchMoreFromItsOwn) {
  // The point is the last seq before the frame, so a replay from it brings the frame again: 7
  // gives 6. At 0 it stays 0, because an unsigned 0 - 1 would wrap to the largest number and skip
  // everything. Fetch-more already names its point, so 40 stays 40. A malformed frame with a seq
  // of 3 gives 2, like a readable one; frames without a seq give none.
  const struct {
    RoomFrame frame;
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {RecordFrame{7, 0, "", "", "", "", ""}, 6},
      {RecordFrame{0, 0, "", "", "", "", ""}, 0},
      {CommitFrame{1, "", {}, std::nullopt, 9}, 8},
      {CommitFrame{1, "", {}, std::nullopt, std::nullopt}, std::nullopt},
      {FetchMoreFrame{40}, 40},
      {MalformedRoomFrame{"record", 3}, 2},
      {MalformedRoomFrame{"commit", 0}, 0},
      {MalformedRoomFrame{"record", std::nullopt}, std::nullopt},
      {MalformedRoomFrame{"proposal", std::nullopt}, std::nullopt},
      {ProposalFrame{"UA", 5}, std::nullopt},
      {WelcomeFrame{"Vw", 3, std::nullopt}, std::nullopt},
      {CaughtUpFrame{}, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // These rows have no frame text to print, so a failure names its row by number, counted from
    // 0.
    EXPECT_EQ(replay_point_of(cases[i].frame), cases[i].expected) << "case " << i;
  }
}

}  // namespace
}  // namespace corvane::chat
