// Sending messages against the service: the "send" frame and its answer, the record that reaches
// the other members, retries after a stale epoch or a lost connection, and the file notices.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/records_room.h"
#include "devservice/logic/utc_text.h"
#include "devservice/tests/chat_send_fixture.h"
#include "devservice/tests/service_helpers.h"

namespace corvane::devservice::testing {
namespace {

using ChatSend = ChatSendE2e;

// Sends messages through Alice's client and compares the frames she put on the socket, the
// service's log and epoch, and what reached Bob. Room r1 starts at epoch 1 with both of them in
// its group. Sends that have to wait are started without being finished, then moved on by passing
// the test clock's sleeps, so no real time goes by. Refusals and failures are planted in the
// service before the send that meets them. The last two tests hand raw frames to socket_request,
// which leaves out the client's own checks and retries and shows the service's rules alone.
TEST_F(ChatSend, AMessageReachesTheOtherMemberAsARecordItCanOpen) {
  const json::Value payload =
      json_of(R"({"kind":"message","text":"hi","mentions":["bob","carol"],"priority":"urgent","extra":1})");
  const auto sent = drive(alice->client->send_message("r1", payload));
  ASSERT_TRUE(sent.has_value()) << sent.error();
  // The new record is the last log entry, so its seq equals the size of the log.
  EXPECT_EQ(sent->seq, service().room("r1")->log_size);
  EXPECT_EQ(sent->msg_id.size(), 20u);

  const std::vector<json::Value> frames = sent_frames(*alice, "send");
  ASSERT_EQ(frames.size(), 1u);
  // The mentions and the priority also travel beside the record, as notify and urgent, where the
  // service can read them without opening it.
  EXPECT_EQ(json::to_json(*frames[0].find("notify")), R"(["bob","carol"])");
  EXPECT_EQ(json::to_json(*frames[0].find("urgent")), "true");

  const std::vector<chat::RecordFrame> got = records(*bob);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].seq, sent->seq);
  EXPECT_EQ(got[0].msg_id, sent->msg_id);
  EXPECT_EQ(got[0].sender, alice->id());
  EXPECT_EQ(got[0].user, "alice");
  EXPECT_EQ(got[0].at, utc_text(test.clock().now_ms()));
  EXPECT_EQ(got[0].epoch, 1u);
  // The sender isn't sent her own record; she learns of it from the answer to her frame.
  EXPECT_TRUE(records(*alice).empty());

  // open_record takes a log entry, so the frame Bob received live is copied into one field by
  // field.
  chat::LoggedRecord logged{got[0].seq,    "record",      got[0].epoch, got[0].sender, got[0].user,
                            got[0].msg_id, got[0].record, got[0].at,    std::nullopt};
  chat::RoomLock held = lock(*bob, "r1");
  const auto opened = drive(bob->client->open_record(held.room, logged));
  ASSERT_TRUE(opened.has_value()) << opened.error();
  ASSERT_TRUE(opened->payload.has_value());
  // The unknown field "extra" is gone, and the remaining keys come out in alphabetical order
  // whatever order they were given in.
  EXPECT_EQ(json::to_json(*opened->payload),
            R"({"kind":"message","mentions":["bob","carol"],"priority":"urgent","text":"hi"})");
}

TEST_F(ChatSend, AnAnswerWithoutSeqGivesZero) {
  // The service keeps its answer back, so that the test can give one of its own that has no seq.
  service().hold_next_frame("send");
  auto sending = start(alice->client->send_message("r1", text_message("hi")));
  ASSERT_FALSE(sending.ready());
  const std::vector<json::Value> frames = sent_frames(*alice, "send");
  ASSERT_EQ(frames.size(), 1u);
  // The ack has to name the id of the frame it answers, which is why the id is read from the frame
  // just sent.
  EXPECT_FALSE(alice->client->receive(R"({"type":"ack","id":")" + text_at(frames[0], "id") + "\"}"));
  settle();
  ASSERT_TRUE(sending.ready());
  const auto sent = sending.take().value();
  ASSERT_TRUE(sent.has_value()) << sent.error();
  // The send still succeeds. Zero can't be mistaken for a real position, since a logged record's
  // seq is the log size after it and so at least 1.
  EXPECT_EQ(sent->seq, 0u);
}

TEST_F(ChatSend, AStaleEpochIsTriedAgainAfterARejoinCheckThreeTimesInAll) {
  // With 2 refusals the third attempt gets through; with 3 that one is refused as well and its
  // error is returned. Both passes make 3 sends and 2 checks, as no check follows the last
  // attempt. The same client serves both passes, so the counts are taken as differences.
  for (const int refusals : {2, 3}) {
    const std::size_t asked_before = service().count("GET", "/rooms/r1/group-info");
    const std::size_t sends_before = sent_frames(*alice, "send").size();
    for (int i = 0; i < refusals; ++i) service().refuse_next_frame("send", "stale-epoch", "behind");
    const auto sent = drive(alice->client->send_message("r1", text_message("hi")));
    EXPECT_EQ(sent_frames(*alice, "send").size() - sends_before, 3u) << refusals;
    // A rejoin check before each retry; the room stays at the service's epoch, so none rejoins.
    EXPECT_EQ(service().count("GET", "/rooms/r1/group-info") - asked_before, 2u) << refusals;
    if (refusals == 2) {
      ASSERT_TRUE(sent.has_value()) << sent.error();
      EXPECT_EQ(sent->seq, service().room("r1")->log_size);
    } else {
      EXPECT_EQ(sent,
                chat::Result<chat::SentMessage>(std::unexpected(chat::Error::refused("code:stale-epoch behind"))));
    }
  }
  // The retries changed nothing in the group: a commit would have moved the epoch on.
  EXPECT_EQ(service().room("r1")->epoch, 1u);
}

TEST_F(ChatSend, OtherRefusalsAndARoomWithoutItsGroupAreNotTriedAgain) {
  service().refuse_next_frame("send", "not-member", "gone");
  EXPECT_EQ(drive(alice->client->send_message("r1", text_message("hi"))),
            chat::Result<chat::SentMessage>(std::unexpected(chat::Error::refused("code:not-member gone"))));
  EXPECT_EQ(sent_frames(*alice, "send").size(), 1u);

  // A message without text or files is turned down by the client itself, so the frame count below
  // stays at 1.
  EXPECT_EQ(drive(alice->client->send_message("r1", json_of(R"({"kind":"message"})"))),
            chat::Result<chat::SentMessage>(std::unexpected(chat::Error::refused("invalid message"))));
  EXPECT_EQ(sent_frames(*alice, "send").size(), 1u);

  // Carol's device has no group for r1, so there is no epoch key to seal with and the send ends
  // before a frame is made.
  ChatDevice& carol = device("carol");
  EXPECT_EQ(drive(carol.client->send_message("r1", text_message("hi"))),
            chat::Result<chat::SentMessage>(std::unexpected(chat::state("not in this room yet"))));
  EXPECT_TRUE(sent_frames(carol, "send").empty());
}

TEST_F(ChatSend, ALostConnectionIsWaitedForAndTheSameIdSent) {
  alice->link->close();
  alice->events->take();
  auto sending = start(alice->client->send_message("r1", text_message("hi")));
  ASSERT_FALSE(sending.ready());
  // The send looks for the connection again every 500 ms.
  EXPECT_EQ(test.clock().pending_sleeps(), std::vector<std::uint64_t>{500});
  reconnect(*alice);
  // Reconnecting alone doesn't wake the send; it goes on when the sleep it is in has ended.
  pass_sleeps(500);
  ASSERT_TRUE(sending.ready());
  const auto sent = sending.take().value();
  ASSERT_TRUE(sent.has_value()) << sent.error();
  const std::vector<chat::RecordFrame> got = records(*bob);
  ASSERT_EQ(got.size(), 1u);
  // Bob gets one record, under the id the caller was given, so the wait led to no second message.
  EXPECT_EQ(got[0].msg_id, sent->msg_id);

  // A socket that stays away fails the send with the attempt's error.
  alice->link->close();
  auto lost = start(alice->client->send_message("r1", text_message("again")));
  // Sixty sleeps of 500 ms make 30 seconds, by which time the client has given up waiting.
  pass_sleeps(500, 60);
  ASSERT_TRUE(lost.ready());
  EXPECT_EQ(lost.take().value(),
            chat::Result<chat::SentMessage>(std::unexpected(chat::state(std::string(chat::kNotConnected)))));
}

TEST_F(ChatSend, ACloseDuringTheWaitForAnIdleRoomEndsTheSend) {
  // Bob's message waits, unprocessed, in Alice's queue: the room is not idle.
  ASSERT_TRUE(drive(bob->client->send_message("r1", text_message("first"))).has_value());
  ASSERT_EQ(records(*alice).size(), 1u);
  // The stale epoch is what sends the client into the wait: before it checks for a rejoin, it lets
  // the room work off its queue, looking again every 20 ms.
  service().refuse_next_frame("send", "stale-epoch", "behind");
  const std::size_t asked = service().count("GET", "/rooms/r1/group-info");
  auto sending = start(alice->client->send_message("r1", text_message("hi")));
  pass_sleeps(20, 3);
  ASSERT_FALSE(sending.ready());
  EXPECT_EQ(test.clock().pending_sleeps(), std::vector<std::uint64_t>{20});

  alice->client->close();
  // The send notices the close only when its current sleep ends, so one more has to pass.
  pass_sleeps(20);
  ASSERT_TRUE(sending.ready());
  // The caller gets the refusal that led to the wait, not an error about the close.
  EXPECT_EQ(sending.take().value(),
            chat::Result<chat::SentMessage>(std::unexpected(chat::Error::refused("code:stale-epoch behind"))));
  // The close comes before the check, so the group info is never asked for.
  EXPECT_EQ(service().count("GET", "/rooms/r1/group-info"), asked);
}

TEST_F(ChatSend, ARoomThatNeverGoesIdleIsWaitedForThirtySecondsThenRejoinedAndTriedAgain) {
  // Bob's message waits, unprocessed, in Alice's queue for good: the room never goes idle.
  ASSERT_TRUE(drive(bob->client->send_message("r1", text_message("first"))).has_value());
  ASSERT_EQ(records(*alice).size(), 1u);
  service().refuse_next_frame("send", "stale-epoch", "behind");
  const std::size_t asked = service().count("GET", "/rooms/r1/group-info");
  const std::size_t sends = sent_frames(*alice, "send").size();
  auto sending = start(alice->client->send_message("r1", text_message("hi")));
  // 1,499 sleeps of 20 ms are 29,980 ms, just short of the limit, so the send must still be
  // waiting; the two below bring it to 30,020 ms.
  pass_sleeps(20, 1'499);
  ASSERT_FALSE(sending.ready());
  EXPECT_EQ(service().count("GET", "/rooms/r1/group-info"), asked);
  pass_sleeps(20, 2);
  ASSERT_TRUE(sending.ready());
  const auto sent = sending.take().value();
  ASSERT_TRUE(sent.has_value()) << sent.error();
  EXPECT_EQ(service().count("GET", "/rooms/r1/group-info"), asked + 1) << "the rejoin check ran";
  // One frame was refused and one was accepted after the check.
  EXPECT_EQ(sent_frames(*alice, "send").size(), sends + 2);
}

TEST_F(ChatSend, ADueSelfUpdateIsCommittedBeforeTheMessage) {
  // One past seven days, the smallest step that makes this test's update overdue.
  test.clock().advance_clock(7 * kDay + 1);
  const auto sent = drive(alice->client->send_message("r1", text_message("hi")));
  ASSERT_TRUE(sent.has_value()) << sent.error();
  EXPECT_EQ(service().room("r1")->epoch, 2u);
  const std::vector<json::Value> frames = sent_frames(*alice, "send");
  ASSERT_EQ(frames.size(), 1u);
  // The message has to be sealed after the commit: under epoch 1 the service would refuse it as
  // stale.
  EXPECT_EQ(number_at(frames[0], "epoch"), 2u);
  // Bob hears of the commit before the message.
  const std::vector<chat::RoomFrame> queued = bob->client->queued("r1");
  // Frames from earlier may still be queued for Bob, so only the last two are looked at.
  ASSERT_GE(queued.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<chat::CommitFrame>(queued[queued.size() - 2]));
  EXPECT_TRUE(std::holds_alternative<chat::RecordFrame>(queued.back()));

  // Once done, the next message needs no update.
  ASSERT_TRUE(drive(alice->client->send_message("r1", text_message("again"))).has_value());
  EXPECT_EQ(service().room("r1")->epoch, 2u);
}

TEST_F(ChatSend, FileNoticesThatFailOrCannotGoIntoAPathLeaveTheMessageSent) {
  const auto file = [](const std::string& id) {
    return R"({"fileId":")" + id + R"(","key":"k","sha256":"s","name":"n","size":1,"type":"t"})";
  };
  // The notices are posted once the message itself has been accepted, so neither status may turn
  // the send into a failure.
  service().fail_next("/rooms/r1/files/f1/sent", 500);
  service().fail_next("/rooms/r1/files/f2/sent", 503);
  const auto both_failed = drive(alice->client->send_message(
      "r1", json_of(R"({"kind":"message","text":"","files":[)" + file("f1") + "," + file("f2") + "]}")));
  ASSERT_TRUE(both_failed.has_value()) << both_failed.error();
  EXPECT_EQ(service().count("POST", "/rooms/r1/files/f1/sent"), 1u);
  // The failed notice for f1 doesn't keep the one for f2 from being tried.
  EXPECT_EQ(service().count("POST", "/rooms/r1/files/f2/sent"), 1u);

  // An id with a slash would change which path the request names, so its notice is left out, while
  // f3 in the same message still gets its own.
  const auto skipped = drive(alice->client->send_message(
      "r1", json_of(R"({"kind":"message","text":"","files":[)" + file("a/b") + "," + file("f3") + "]}")));
  ASSERT_TRUE(skipped.has_value()) << skipped.error();
  EXPECT_EQ(service().count("POST", "/rooms/r1/files/f3/sent"), 1u);
  for (const SeenRequest& request : service().requests()) {
    EXPECT_EQ(request.path.find("a/b"), std::string::npos) << request.path;
  }
  const auto token = service().sign_in("alice");
  // Asked of the service directly: f3 was marked as sent, but f1 was not, because the planted 500
  // was given in place of handling the notice.
  const HttpResponse marked = service().handle("GET", "/rooms/r1/files/f3/sent", bearer(*token), std::nullopt);
  EXPECT_EQ(marked.body, R"({"sent":true})");
  const HttpResponse unmarked = service().handle("GET", "/rooms/r1/files/f1/sent", bearer(*token), std::nullopt);
  EXPECT_EQ(unmarked.body, R"({"sent":false})");
}

}  // namespace
}  // namespace corvane::devservice::testing

namespace corvane::devservice::testing {
namespace {

TEST_F(ChatSend, TheServiceTakesASendOnlyForTheRoomsEpochFromAMember) {
  const auto frame = [](std::uint64_t epoch, const std::string& record) {
    return json::Value(
        json::Value::Object{{"type", "send"}, {"room", "r1"}, {"epoch", epoch}, {"msgId", "m1"}, {"record", record}});
  };
  const std::size_t log_before = service().room("r1")->log_size;
  // Epoch 2 is ahead of the room's 1 and is refused as stale all the same: the service wants the
  // exact epoch, not merely one that isn't older.
  EXPECT_EQ(drive(alice->client->socket_request(frame(2, "UkVD"))),
            chat::Result<json::Value>(std::unexpected(chat::Error::refused("code:stale-epoch stale epoch"))));
  EXPECT_EQ(drive(alice->client->socket_request(frame(1, "not base64url!"))),
            chat::Result<json::Value>(std::unexpected(chat::Error::refused("code:bad-frame malformed send"))));
  ChatDevice& dave = device("dave");
  // Dave's epoch and record are ones the service accepts from Alice below, so membership is the
  // only ground for refusing him.
  EXPECT_EQ(
      drive(dave.client->socket_request(frame(1, "UkVD"))),
      chat::Result<json::Value>(std::unexpected(chat::Error::refused("code:not-member not a member of this room"))));
  EXPECT_EQ(service().room("r1")->log_size, log_before);
  EXPECT_TRUE(records(*bob).empty());

  // The odd 234 ms make the milliseconds visible in the record's time, which is the service's
  // clock at the moment it took the frame.
  test.clock().advance_clock(1'234);
  const auto taken = drive(alice->client->socket_request(frame(1, "UkVD")));
  ASSERT_TRUE(taken.has_value()) << taken.error();
  EXPECT_EQ(number_at(*taken, "seq"), log_before + 1);
  const std::vector<chat::RecordFrame> got = records(*bob);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].at, utc_text(test.clock().now_ms()));
  EXPECT_TRUE(got[0].at.ends_with(".234Z")) << got[0].at;
  // The service passes the record on as it came; it doesn't have to be one that opens.
  EXPECT_EQ(got[0].record, "UkVD");
}

TEST_F(ChatSend, ASendRepeatedUnderItsMessageIdGetsTheLoggedSeqAndLogsNothing) {
  const auto frame = [](std::uint64_t epoch, const std::string& msg_id, const std::string& record) {
    return json::Value(
        json::Value::Object{{"type", "send"}, {"room", "r1"}, {"epoch", epoch}, {"msgId", msg_id}, {"record", record}});
  };
  // A refused send is reported here and gives 0, which no logged record has, so the caller's
  // comparison fails too.
  const auto seq_of = [this](ChatDevice& from, const json::Value& sent) -> std::uint64_t {
    const auto answer = drive(from.client->socket_request(sent));
    EXPECT_TRUE(answer.has_value()) << answer.error();
    return answer ? number_at(*answer, "seq") : 0;
  };
  const std::size_t log_before = service().room("r1")->log_size;
  const std::uint64_t first = seq_of(*alice, frame(1, "m1", "UkVD"));
  EXPECT_EQ(first, log_before + 1);
  ASSERT_EQ(records(*bob).size(), 1u);

  // Its answer lost, Alice sends m1 again, as it is now (another record, another epoch even): the
  // first seq comes back, nothing is logged and Bob gets nothing more.
  EXPECT_EQ(seq_of(*alice, frame(1, "m1", "UkVD")), first);
  // Epoch 7 would be stale for a new message, so the service must look the id up before it checks
  // the epoch. Otherwise a client whose answer was lost could be refused for a message already
  // logged.
  EXPECT_EQ(seq_of(*alice, frame(7, "m1", "QUJD")), first);
  EXPECT_EQ(service().room("r1")->log_size, log_before + 1);
  EXPECT_EQ(records(*bob).size(), 1u);

  // The id is the device's: Bob's m1 and Alice's m2 are messages of their own.
  EXPECT_EQ(seq_of(*bob, frame(1, "m1", "UkVD")), first + 1);
  EXPECT_EQ(seq_of(*alice, frame(1, "m2", "UkVD")), first + 2);
  EXPECT_EQ(service().room("r1")->log_size, log_before + 3);
  // A send the service refused logged nothing, so it is not remembered either.
  EXPECT_EQ(drive(alice->client->socket_request(frame(2, "m3", "UkVD"))),
            chat::Result<json::Value>(std::unexpected(chat::Error::refused("code:stale-epoch stale epoch"))));
  // The refusal took no number either: m3 follows directly on m2.
  EXPECT_EQ(seq_of(*alice, frame(1, "m3", "UkVD")), first + 3);
}

}  // namespace
}  // namespace corvane::devservice::testing
