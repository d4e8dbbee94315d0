// Reading a room's log from the service page by page: commits made since the reader's epoch are
// applied, messages of every epoch open, the cache keeps them and drops what the service no longer
// offers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devservice/tests/chat_e2e_fixture.h"

namespace corvane::devservice::testing {
namespace {

// Two clients share room r1 on the in-process service: Alice fills the log and Bob reads it back.
// Set-up founds the group and joins Bob, which already puts one commit in the log, so the first
// message is record 2. After that `say` appends a sealed message and `rotate` a commit, and the
// tests set page size, oldest record, empty pages or commit time at the service. They then compare
// what Bob's `history` returns with the cache, the requests the service saw and his engine's
// epoch.
class ChatHistoryE2e : public ChatOnService, public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service().add_room({"r1", {"alice", "bob"}, "full"}));
    // The fixture's deque holds each device through a unique_ptr, so these pointers stay valid
    // when further devices are opened.
    alice = &device("alice");
    bob = &device("bob");
    // Bob's device must be open by now, because founding claims a key package for him and the join
    // needs the Welcome queued on his client.
    ASSERT_TRUE(found(*alice, "r1", {"bob"}));
    ASSERT_EQ(join(*bob, "r1"), chat::Result<bool>(true));
  }

  // Alice's message in her room's current epoch, logged at the service as sent.
  std::uint64_t say(const std::string& text) {
    chat::RoomLock held = lock(*alice, "r1");
    // The id comes from the text, "one" giving "m-one", so messages in one test need different
    // texts. The text also goes into the JSON unescaped, so it must hold no quotes or backslashes.
    const std::string msg_id = "m-" + text;
    const std::string payload = R"({"kind":"message","text":")" + text + R"("})";
    auto sealed = held.engine().encrypt(msg_id, crypto::as_bytes(payload));
    EXPECT_TRUE(sealed) << sealed.error();
    // Written straight into the service's log rather than through Alice's `send_message`; the
    // result is the record's sequence number.
    return service().log_message("r1", {sealed->first, alice->id(), "alice", msg_id, sealed->second}).value();
  }

  void rotate() {
    chat::RoomLock held = lock(*alice, "r1");
    ASSERT_EQ(drive(alice->client->commit_room(held.room, {}, true)), chat::Result<bool>(true));
  }

  static std::vector<std::string> texts(const std::vector<chat::DecryptedMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& message : messages) {
      const json::Value* text = message.payload ? message.payload->find("text") : nullptr;
      // A message without a readable text still takes its place as "?", so a failed decryption
      // shows up in the comparison instead of shortening the list.
      out.push_back(text && text->as_text() ? *text->as_text() : "?");
    }
    return out;
  }

  ChatDevice* alice = nullptr;
  ChatDevice* bob = nullptr;
};

TEST_F(ChatHistoryE2e, ADeviceBehindReadsEveryEpochPageByPage) {
  service().set_record_page_size(2);
  say("one");
  rotate();
  say("two");
  rotate();
  say("three");
  // The founding commit, three messages and two rotations make six records.
  ASSERT_EQ(service().room("r1")->log_size, 6u);

  auto messages = drive(bob->client->history("r1", 0));
  ASSERT_TRUE(messages) << messages.error();
  EXPECT_EQ(texts(*messages), (std::vector<std::string>{"one", "two", "three"}));
  // Bob's room followed alice's two commits from the log.
  EXPECT_EQ(lock(*bob, "r1").engine().epoch().value(), service().room("r1")->epoch);
  // Six records at two a page take three requests, after 0, 2 and 4, each made once.
  for (const char* path : {"/rooms/r1/records?after=0", "/rooms/r1/records?after=2", "/rooms/r1/records?after=4"}) {
    EXPECT_EQ(service().count("GET", path), 1u) << path;
  }

  auto page = drive(bob->client->cached_page("r1", std::nullopt, 10));
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(texts(page->messages), (std::vector<std::string>{"one", "two", "three"}));
  // The mark counts commits too: three messages, but the log was read up to record 6.
  EXPECT_EQ(page->up_to, 6u);
  EXPECT_FALSE(page->more);

  // Nothing new after the mark.
  auto again = drive(bob->client->history("r1", page->up_to));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

TEST_F(ChatHistoryE2e, WhatTheServiceNoLongerOffersLeavesTheCache) {
  const std::uint64_t first = say("old");
  say("kept");
  // This first reading puts "old" into the cache, so that there is something to drop.
  ASSERT_TRUE(drive(bob->client->history("r1", 0)));
  // "old" is record 2, so the log now begins at record 3, which is "kept".
  service().set_oldest_seq("r1", first + 1);

  auto messages = drive(bob->client->history("r1", 0));
  ASSERT_TRUE(messages) << messages.error();
  EXPECT_EQ(texts(*messages), std::vector<std::string>{"kept"});
  auto cached = drive(bob->client->cached_history("r1"));
  ASSERT_TRUE(cached);
  EXPECT_EQ(texts(cached->messages), std::vector<std::string>{"kept"});
}

TEST_F(ChatHistoryE2e, EmptyPagesWithoutEndStopTheReadingAndFreeTheRoom) {
  say("one");
  // More empty pages than one reading may take, each with a cursor one further.
  service().set_empty_pages("r1", 1'000);
  const auto reading = drive(bob->client->history("r1", 0));
  ASSERT_FALSE(reading.has_value());
  EXPECT_EQ(reading.error().message(), "history unavailable (no records in 100 pages)");
  std::size_t pages = 0;
  for (const SeenRequest& seen : service().requests()) {
    if (seen.path.starts_with("/rooms/r1/records")) ++pages;
  }
  EXPECT_EQ(pages, 100u);
  // The room's lock was let go: a send goes through.
  auto payload = json::parse_json_value(R"({"kind":"message","text":"hi"})");
  ASSERT_TRUE(payload);
  const auto sent = drive(bob->client->send_message("r1", std::move(*payload)));
  EXPECT_TRUE(sent.has_value()) << sent.error();
}

TEST_F(ChatHistoryE2e, ALongLogIsReadInBoundedStepsThatGoOnWhereTheLastStopped) {
  // With one record a page, 100 pages cover the founding commit and m0 to m98. The second reading
  // goes on after record 100 and brings m99 to m109.
  service().set_record_page_size(1);
  std::vector<std::string> said;
  for (int i = 0; i < 110; ++i) {
    said.push_back("m" + std::to_string(i));
    say(said.back());
  }
  auto first = drive(bob->client->history("r1", 0));
  ASSERT_TRUE(first) << first.error();
  EXPECT_LT(first->size(), said.size()) << "one reading reads 100 pages at most";
  ASSERT_FALSE(first->empty());
  auto rest = drive(bob->client->history("r1", first->back().seq));
  ASSERT_TRUE(rest) << rest.error();
  std::vector<std::string> read = texts(*first);
  for (const std::string& text : texts(*rest)) read.push_back(text);
  EXPECT_EQ(read, said);
}

TEST_F(ChatHistoryE2e, ACommitIsAppliedNoLaterThanNowAndNoEarlierThanTheEpochBegan) {
  struct Case {
    const char* name;
    std::int64_t offset_ms;
  };
  const std::vector<Case> cases = {
      {"a month ahead", 30 * kDay},
      {"a year behind", -365 * kDay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test.clock().advance_clock(kDay);
    // The temporary lock ends with this statement, leaving the room free for the reading below.
    const std::optional<std::int64_t> began = lock(*bob, "r1").engine().room().keys().epoch_at;
    ASSERT_TRUE(began.has_value());
    service().set_commit_at_offset(c.offset_ms);
    rotate();
    service().set_commit_at_offset(0);
    const auto reading = drive(bob->client->history("r1", 0));
    ASSERT_TRUE(reading) << reading.error();
    chat::RoomLock held = lock(*bob, "r1");
    // Without this check a commit that was never applied would pass, since an unchanged `epoch_at`
    // equals `began` and meets both bounds.
    ASSERT_EQ(held.engine().epoch().value(), service().room("r1")->epoch);
    const std::optional<std::int64_t> applied = held.engine().room().keys().epoch_at;
    ASSERT_TRUE(applied.has_value());
    EXPECT_LE(*applied, test.clock().now_ms());
    EXPECT_GE(*applied, *began);
  }
}

}  // namespace
}  // namespace corvane::devservice::testing
