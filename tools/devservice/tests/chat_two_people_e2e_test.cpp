// Two people with two devices each on the service, at a time when records are opened only from
// devices linked to their people: the first catch-up founds their room, the other devices join
// from their Welcomes, messages go both ways, a restarted device reads its cache and then the
// rest, a refused commit changes nothing stored, and a founded room's mode is announced by the
// next history call, whichever room it names.
#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "devservice/tests/chat_e2e_fixture.h"

namespace corvane::devservice::testing {
namespace {

// 2026-11-03T00:00:00Z, from when the records of a device are opened only once its link is checked.
constexpr std::int64_t kLinksChecked = 1'793'664'000'000;

// What each message says: its "text", else its "kind"; "?" when it could not be read.
std::vector<std::string> says(const std::vector<chat::DecryptedMessage>& messages) {
  std::vector<std::string> out;
  for (const chat::DecryptedMessage& message : messages) {
    const json::Value* text = message.payload ? message.payload->find("text") : nullptr;
    const json::Value* kind = message.payload ? message.payload->find("kind") : nullptr;
    if (text && text->as_text()) {
      out.push_back(*text->as_text());
    } else if (kind && kind->as_text()) {
      out.push_back(*kind->as_text());
    } else {
      out.push_back("?");
    }
  }
  return out;
}

std::vector<std::uint64_t> seqs(const std::vector<chat::DecryptedMessage>& messages) {
  std::vector<std::uint64_t> out;
  for (const chat::DecryptedMessage& message : messages) out.push_back(message.seq);
  return out;
}

class ChatTwoPeopleE2e : public ChatOnService, public ::testing::Test {
 protected:
  void SetUp() override {
    test.clock().set_now_ms(kLinksChecked + kDay);
    ASSERT_TRUE(service().add_room({"r1", {"alice", "bob"}, "full"}));
    alice1 = &device("alice");
    alice2 = &linked_device(*alice1);
    bob1 = &device("bob");
    bob2 = &linked_device(*bob1);
  }

  void process(ChatDevice& device) {
    auto done = start(device.client->process());
    ASSERT_TRUE(done.ready());
  }

  bool in_group(ChatDevice& device, const std::string& room) { return lock(device, room).engine().in_group(); }

  // The first catch-up of Alice's first device founds r1; the other three join from their Welcomes.
  void found_and_join() {
    auto first = drive(alice1->client->history("r1", 0));
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(service().room("r1")->has_group);
    for (ChatDevice* other : {alice2, bob1, bob2}) {
      ASSERT_TRUE(queued<chat::WelcomeFrame>(*other, "r1").has_value()) << other->id();
      process(*other);
      ASSERT_TRUE(in_group(*other, "r1")) << other->id();
    }
    for (ChatDevice* each : everyone()) each->events->take();
  }

  // `text` sent by `from` to r1, acknowledged by the service.
  void say(ChatDevice& from, const std::string& text) {
    json::Value payload(json::Value::Object{{"kind", "message"}, {"text", text}});
    auto sent = drive(from.client->send_message("r1", std::move(payload)));
    ASSERT_TRUE(sent.has_value()) << sent.error();
  }

  // The messages the device was told of since the last look, in order.
  static std::vector<chat::DecryptedMessage> told(ChatDevice& device) {
    std::vector<chat::DecryptedMessage> out;
    for (chat::ClientEvent& event : device.events->take()) {
      if (auto* message = std::get_if<chat::ClientEvent::Message>(&event.value)) out.push_back(message->message);
    }
    return out;
  }

  std::vector<ChatDevice*> everyone() { return {alice1, alice2, bob1, bob2}; }

  ChatDevice* alice1 = nullptr;
  ChatDevice* alice2 = nullptr;
  ChatDevice* bob1 = nullptr;
  ChatDevice* bob2 = nullptr;
};

TEST_F(ChatTwoPeopleE2e, TheFirstCatchUpFoundsTheRoomWithEveryOtherDeviceAndAnnouncesItsMode) {
  ASSERT_NO_FATAL_FAILURE(found_and_join());
  const std::optional<RoomView> room = service().room("r1");
  ASSERT_TRUE(room.has_value());
  EXPECT_EQ(room->epoch, 1u);
  std::vector<std::string> in_group = room->devices;
  std::vector<std::string> expected;
  for (ChatDevice* each : everyone()) expected.push_back(each->id());
  std::sort(in_group.begin(), in_group.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(in_group, expected);
  // The founding commit, then the announcement of the room's mode.
  EXPECT_EQ(room->log_size, 2u);
  EXPECT_TRUE(alice1->client->membership().founded().empty());
  for (ChatDevice* each : everyone()) {
    auto read = drive(each->client->history("r1", 0));
    ASSERT_TRUE(read.has_value()) << each->id() << ": " << read.error();
    ASSERT_EQ(read->size(), 1u) << each->id();
    EXPECT_EQ((*read)[0].payload, json::Value(json::Value::Object{{"historyMode", "full"}, {"kind", "room-state"}}))
        << each->id();
  }
}

TEST_F(ChatTwoPeopleE2e, MessagesGoBothWaysAndEveryDeviceReadsEveryOne) {
  ASSERT_NO_FATAL_FAILURE(found_and_join());
  ASSERT_NO_FATAL_FAILURE(say(*alice1, "from alice"));
  ASSERT_NO_FATAL_FAILURE(say(*bob2, "from bob"));
  settle();

  // Live: each device is told of what the other devices sent.
  const struct {
    ChatDevice* device;
    std::vector<std::string> live;
  } expected[] = {
      {alice1, {"from bob"}},
      {alice2, {"from alice", "from bob"}},
      {bob1, {"from alice", "from bob"}},
      {bob2, {"from alice"}},
  };
  for (const auto& row : expected) {
    ASSERT_NO_FATAL_FAILURE(process(*row.device));
    EXPECT_EQ(says(told(*row.device)), row.live) << row.device->id();
  }

  // From the log: every device reads every message, its own included, with its payload.
  for (ChatDevice* each : everyone()) {
    auto read = drive(each->client->history("r1", 0));
    ASSERT_TRUE(read.has_value()) << each->id() << ": " << read.error();
    EXPECT_EQ(says(*read), (std::vector<std::string>{"room-state", "from alice", "from bob"})) << each->id();
    EXPECT_EQ((*read)[1].sender, alice1->id());
    EXPECT_EQ((*read)[2].sender, bob2->id());
    EXPECT_EQ((*read)[2].user, "bob");
  }
}

TEST_F(ChatTwoPeopleE2e, ARestartedDeviceReadsItsCacheThenWhatCameSinceWithoutAGap) {
  ASSERT_NO_FATAL_FAILURE(found_and_join());
  ASSERT_NO_FATAL_FAILURE(say(*alice1, "one"));
  ASSERT_NO_FATAL_FAILURE(say(*bob2, "two"));
  ASSERT_TRUE(drive(bob1->client->history("r1", 0)).has_value());

  bob1->link->close();
  ASSERT_NO_FATAL_FAILURE(say(*alice2, "three"));
  ASSERT_NO_FATAL_FAILURE(say(*bob2, "four"));
  ASSERT_NO_FATAL_FAILURE(restart(*bob1));

  auto page = drive(bob1->client->cached_page("r1", std::nullopt, 50));
  ASSERT_TRUE(page.has_value()) << page.error();
  EXPECT_EQ(says(page->messages), (std::vector<std::string>{"room-state", "one", "two"}));
  EXPECT_EQ(page->up_to, 4u);
  EXPECT_FALSE(page->more);

  auto since = drive(bob1->client->history("r1", page->up_to));
  ASSERT_TRUE(since.has_value()) << since.error();
  EXPECT_EQ(says(*since), (std::vector<std::string>{"three", "four"}));
  // Every message of the log once: the founding commit took seq 1.
  std::vector<std::uint64_t> all = seqs(page->messages);
  const std::vector<std::uint64_t> later = seqs(*since);
  all.insert(all.end(), later.begin(), later.end());
  EXPECT_EQ(all, (std::vector<std::uint64_t>{2, 3, 4, 5, 6}));
  EXPECT_EQ(service().room("r1")->log_size, 6u);

  auto cached = drive(bob1->client->cached_history("r1"));
  ASSERT_TRUE(cached.has_value()) << cached.error();
  EXPECT_EQ(seqs(cached->messages), all);
  EXPECT_EQ(cached->up_to, 6u);
}

// Bob's first device joins by external commit while the room is being founded: it read none of
// the log and its Welcome had not come, so it knew of no room key. The key its join makes is
// numbered above the founder's, both stay with the service, and a device that reads the room from
// its start later opens the first epoch's messages as well as the second's.
TEST_F(ChatTwoPeopleE2e, AJoinAsTheRoomIsFoundedLeavesTheFoundersRoomKeyReadable) {
  auto founded = drive(alice1->client->history("r1", 0));
  ASSERT_TRUE(founded.has_value()) << founded.error();
  ASSERT_NO_FATAL_FAILURE(say(*alice1, "first epoch"));
  {
    chat::RoomLock held = lock(*bob1, "r1");
    ASSERT_FALSE(held.engine().in_group());
    ASSERT_EQ(drive(bob1->client->rejoin(held.room, false, false)), chat::Result<bool>(true));
    EXPECT_EQ(held.engine().held_generations(), (std::vector<std::uint64_t>{0, 1}));
  }
  settle();
  ASSERT_NO_FATAL_FAILURE(process(*alice1));
  ASSERT_NO_FATAL_FAILURE(say(*alice1, "second epoch"));
  EXPECT_EQ(sealed_to("r1", 0), (std::vector<std::string>{"alice", "bob"}));
  EXPECT_EQ(sealed_to("r1", 1), (std::vector<std::string>{"alice", "bob"}));

  for (ChatDevice* reader : {alice2, bob2}) {
    auto read = drive(reader->client->history("r1", 0));
    ASSERT_TRUE(read.has_value()) << reader->id() << ": " << read.error();
    EXPECT_EQ(says(*read), (std::vector<std::string>{"room-state", "first epoch", "second epoch"})) << reader->id();
  }
}

TEST_F(ChatTwoPeopleE2e, ACommitTheServiceRefusesLeavesTheStoredRoomUnchanged) {
  ASSERT_NO_FATAL_FAILURE(found_and_join());
  ASSERT_NO_FATAL_FAILURE(say(*bob1, "before"));
  const std::optional<crypto::SecretBytes> before = alice1->store->get("room:r1:core");
  ASSERT_TRUE(before.has_value());

  service().refuse_next_frame("commit", "stale-epoch", "no");
  {
    chat::RoomLock held = lock(*alice1, "r1");
    EXPECT_EQ(drive(alice1->client->commit_room(held.room, {}, true)), chat::Result<bool>(false));
  }
  EXPECT_EQ(alice1->store->get("room:r1:core"), before);
  EXPECT_EQ(service().room("r1")->epoch, 1u);
  // The room goes on as before.
  ASSERT_NO_FATAL_FAILURE(say(*alice1, "after"));
  auto read = drive(bob2->client->history("r1", 0));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(says(*read), (std::vector<std::string>{"room-state", "before", "after"}));
}

// Alice's first device founds r2 by its membership check, so that r2's mode waits to be
// announced; then a history call for r1, whose reading works or fails.
class FoundedAnnouncementE2e : public ChatTwoPeopleE2e {
 protected:
  void announce_through_r1(bool reading_fails) {
    ASSERT_TRUE(service().add_room({"r2", {"alice", "bob"}, "from-join"}));
    {
      chat::RoomLock held = lock(*alice1, "r2");
      auto checked = start(alice1->client->ensure_joined(held.room, false));
      ASSERT_TRUE(checked.ready());
    }
    ASSERT_EQ(alice1->client->membership().founded(),
              (std::vector<std::pair<std::string, std::string>>{{"r2", "from-join"}}));
    ASSERT_EQ(service().room("r2")->log_size, 1u);

    if (reading_fails) service().fail_next("/rooms/r1/records", 403);
    auto read = drive(alice1->client->history("r1", 0));
    EXPECT_EQ(read.has_value(), !reading_fails);
    if (reading_fails && !read) {
      EXPECT_EQ(read.error().message(), "history unavailable (403)");
    }

    EXPECT_TRUE(alice1->client->membership().founded().empty());
    // The announcement reached r2 at the service: Bob, joining from his Welcome, reads it there.
    EXPECT_EQ(service().room("r2")->log_size, 2u);
    ASSERT_TRUE(queued<chat::WelcomeFrame>(*bob1, "r2").has_value());
    ASSERT_NO_FATAL_FAILURE(process(*bob1));
    ASSERT_TRUE(in_group(*bob1, "r2"));
    auto announced = drive(bob1->client->history("r2", 0));
    ASSERT_TRUE(announced.has_value()) << announced.error();
    ASSERT_EQ(announced->size(), 1u);
    EXPECT_EQ((*announced)[0].sender, alice1->id());
    EXPECT_EQ((*announced)[0].payload,
              json::Value(json::Value::Object{{"historyMode", "from-join"}, {"kind", "room-state"}}));

    // Nothing is announced twice.
    ASSERT_TRUE(drive(alice1->client->history("r1", 0)).has_value());
    EXPECT_EQ(service().room("r2")->log_size, 2u);
  }
};

TEST_F(FoundedAnnouncementE2e, AnotherRoomsFoundedModeIsAnnouncedWhenTheReadingWorks) { announce_through_r1(false); }

TEST_F(FoundedAnnouncementE2e, AnotherRoomsFoundedModeIsAnnouncedWhenTheReadingFails) { announce_through_r1(true); }

}  // namespace
}  // namespace corvane::devservice::testing
