// Reading a room's log from the service page by page: commits made since the reader's epoch are
// applied, messages of every epoch open, the cache keeps them and drops what the service no longer
// offers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devservice/tests/chat_e2e_fixture.h"

namespace corvane::devservice::testing {
namespace {

class ChatHistoryE2e : public ChatOnService, public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service().add_room({"r1", {"alice", "bob"}, "full"}));
    alice = &device("alice");
    bob = &device("bob");
    ASSERT_TRUE(found(*alice, "r1", {"bob"}));
    ASSERT_EQ(join(*bob, "r1"), chat::Result<bool>(true));
  }

  // Alice's message in her room's current epoch, logged at the service as sent.
  std::uint64_t say(const std::string& text) {
    chat::RoomLock held = lock(*alice, "r1");
    const std::string msg_id = "m-" + text;
    const std::string payload = R"({"kind":"message","text":")" + text + R"("})";
    auto sealed = held.engine().encrypt(msg_id, crypto::as_bytes(payload));
    EXPECT_TRUE(sealed) << sealed.error();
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
  ASSERT_EQ(service().room("r1")->log_size, 6u);

  auto messages = drive(bob->client->history("r1", 0));
  ASSERT_TRUE(messages) << messages.error();
  EXPECT_EQ(texts(*messages), (std::vector<std::string>{"one", "two", "three"}));
  // Bob's room followed alice's two commits from the log.
  EXPECT_EQ(lock(*bob, "r1").engine().epoch().value(), service().room("r1")->epoch);
  for (const char* path : {"/rooms/r1/records?after=0", "/rooms/r1/records?after=2", "/rooms/r1/records?after=4"}) {
    EXPECT_EQ(service().count("GET", path), 1u) << path;
  }

  auto page = drive(bob->client->cached_page("r1", std::nullopt, 10));
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(texts(page->messages), (std::vector<std::string>{"one", "two", "three"}));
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
  ASSERT_TRUE(drive(bob->client->history("r1", 0)));
  service().set_oldest_seq("r1", first + 1);

  auto messages = drive(bob->client->history("r1", 0));
  ASSERT_TRUE(messages) << messages.error();
  EXPECT_EQ(texts(*messages), std::vector<std::string>{"kept"});
  auto cached = drive(bob->client->cached_history("r1"));
  ASSERT_TRUE(cached);
  EXPECT_EQ(texts(cached->messages), std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace corvane::devservice::testing
