// Message kinds and room types: every known word decodes to its value and writes back its spelling;
// an unknown word keeps its text through a payload or a room list, byte for byte.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/model/values/MessageKind.h"
#include "app/model/values/Payload.h"
#include "app/model/values/RoomSummary.h"
#include "app/model/values/RoomType.h"

namespace corvane::app::model {
namespace {

struct KnownKind {
  std::string_view text;
  MessageKind::Value value;
};

constexpr KnownKind kKnownKinds[] = {
    {"message", MessageKind::message},
    {"edit", MessageKind::edit},
    {"delete", MessageKind::deletion},
    {"reaction", MessageKind::reaction},
    {"room-state", MessageKind::roomState},
    {"system", MessageKind::system},
    {"poll", MessageKind::poll},
    {"vote", MessageKind::vote},
    {"ack", MessageKind::ack},
};

struct KnownType {
  std::string_view text;
  RoomType::Value value;
};

constexpr KnownType kKnownTypes[] = {
    {"dm", RoomType::dm}, {"group", RoomType::group}, {"channel", RoomType::channel}, {"linked", RoomType::linked}};

// Near misses of known words and words of another client: each must stay as it came.
constexpr std::string_view kUnknownWords[] = {"sticker",    "Message", "DM",       "message ", " dm",
                                              "room_state", "deleted", "réaction", "",         "poll-v2"};

std::string roomListWithType(std::string_view type) {
  return R"([{"roomId":"r","type":")" + std::string(type) +
         R"(","historyMode":"full","state":"active","epoch":0,"lastSeq":0}])";
}

TEST(MessageKindWords, EveryKnownKindDecodesAndWritesItsSpelling) {
  std::set<MessageKind::Value> covered;
  for (const KnownKind& known : kKnownKinds) {
    const MessageKind fromText = MessageKind::fromText(known.text);
    EXPECT_EQ(fromText.value(), known.value) << known.text;
    EXPECT_EQ(fromText, MessageKind(known.value)) << known.text;
    EXPECT_EQ(MessageKind(known.value).text(), known.text);

    const std::string json = R"({"kind":")" + std::string(known.text) + R"("})";
    const auto payload = decodePayload(json);
    ASSERT_TRUE(payload.has_value()) << json << ": " << payload.error().message;
    EXPECT_EQ(payload->kind.value(), known.value) << json;
    EXPECT_EQ((Payload{.kind = known.value}).json(), json);
    covered.insert(known.value);
  }
  // A value added to the enumeration without a row here fails this count.
  EXPECT_EQ(covered.size(), static_cast<std::size_t>(MessageKind::other));
}

TEST(RoomTypeWords, EveryKnownTypeDecodesAndWritesItsSpelling) {
  std::set<RoomType::Value> covered;
  for (const KnownType& known : kKnownTypes) {
    const RoomType fromText = RoomType::fromText(known.text);
    EXPECT_EQ(fromText.value(), known.value) << known.text;
    EXPECT_EQ(fromText, RoomType(known.value)) << known.text;
    EXPECT_EQ(RoomType(known.value).text(), known.text);

    const auto rooms = decodeRoomSummaries(roomListWithType(known.text));
    ASSERT_TRUE(rooms.has_value()) << known.text << ": " << rooms.error().message;
    EXPECT_EQ(rooms->at(0).type.value(), known.value) << known.text;
    covered.insert(known.value);
  }
  EXPECT_EQ(covered.size(), static_cast<std::size_t>(RoomType::other));
}

TEST(MessageKindWords, AnUnknownKindKeepsItsTextThroughAPayload) {
  for (const std::string_view word : kUnknownWords) {
    const MessageKind kind = MessageKind::fromText(word);
    EXPECT_EQ(kind.value(), MessageKind::other) << word;
    EXPECT_EQ(kind.text(), word);

    // Keys in the writer's order, so the written text must equal the read one exactly.
    const std::string json = R"({"kind":")" + std::string(word) + R"(","text":"hi","target":"m1"})";
    const auto payload = decodePayload(json);
    ASSERT_TRUE(payload.has_value()) << json << ": " << payload.error().message;
    EXPECT_EQ(payload->kind, kind) << word;
    EXPECT_EQ(payload->json(), json);
  }
}

TEST(RoomTypeWords, AnUnknownTypeKeepsItsTextThroughTheRoomList) {
  for (const std::string_view word : kUnknownWords) {
    const RoomType type = RoomType::fromText(word);
    EXPECT_EQ(type.value(), RoomType::other) << word;
    EXPECT_EQ(type.text(), word);

    const auto rooms = decodeRoomSummaries(roomListWithType(word));
    ASSERT_TRUE(rooms.has_value()) << word << ": " << rooms.error().message;
    EXPECT_EQ(rooms->at(0).type, type) << word;
    EXPECT_EQ(rooms->at(0).type.text(), word);
  }
}

TEST(WireWordEquality, UnknownWordsDifferByTheirText) {
  EXPECT_NE(MessageKind::fromText("sticker"), MessageKind::fromText("poll-v2"));
  EXPECT_NE(MessageKind::fromText("sticker"), MessageKind(MessageKind::other));
  EXPECT_EQ(MessageKind::fromText("sticker"), MessageKind::other);  // still of the unknown value
  EXPECT_NE(MessageKind::fromText("message"), MessageKind::fromText("Message"));
  EXPECT_NE(RoomType::fromText("linked-v2"), RoomType(RoomType::linked));
  // A payload or room whose word was never set writes an empty one, as it did as text.
  EXPECT_EQ(Payload{}.json(), R"({"kind":""})");
  EXPECT_EQ(RoomSummary{}.type.text(), "");
}

}  // namespace
}  // namespace corvane::app::model
