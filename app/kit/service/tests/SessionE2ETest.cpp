// Two people talking through their chat sessions over corvane-devservice: each signs in through
// the browser, opens a session on a device store of its own (registering the device) and keeps the
// real chat socket open. Alice makes a room with Bob; they talk both ways over the sockets, the
// sockets come back after the service drops them, and a restart of the service keeps the room.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kit/service/tests/ServiceE2EFixture.h"

namespace corvane::app::kit::e2e {
namespace {

using namespace std::chrono_literals;
using async::testing::pumpUntil;

std::string textMessage(const std::string& text) { return R"({"kind":"message","text":")" + text + "\"}"; }

// The people's messages among the payloads, leaving out the room's own (its "room-state").
std::vector<std::string> spoken(const std::vector<std::string>& payloads) {
  std::vector<std::string> messages;
  for (const auto& payload : payloads) {
    if (payload.starts_with(R"({"kind":"message")")) messages.push_back(payload);
  }
  return messages;
}

std::vector<std::string> spoken(const std::vector<bridge::ChatMessage>& history) {
  std::vector<std::string> payloads;
  for (const auto& message : history) payloads.push_back(message.payloadJson.value_or(""));
  return spoken(payloads);
}

class SessionE2E : public ServiceE2E {
 protected:
  void SetUp() override {
    ServiceE2E::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    trustTheService();
    signIn(alice, "alice");
    signIn(bob, "bob");
    ASSERT_TRUE(openChat(alice, "alice"));
    ASSERT_TRUE(openChat(bob, "bob"));
    room = run(alice.session->createRoom("direct", R"([{"userId":"bob"}])", std::nullopt, std::nullopt));
    // Bob hears of the room over his socket and joins by its Welcome.
    ASSERT_TRUE(pumpUntil([this] { return bob.events->toldOfRoom(room); }));
  }

  bridge::SentMessage say(Person& who, const std::string& text) {
    return run(who.session->send(room, textMessage(text)));
  }
  // True once the message has arrived in the person's events.
  bool arrives(Person& who, const std::string& text) {
    return pumpUntil(
        [&] {
          const auto payloads = who.events->payloads(room);
          return std::find(payloads.begin(), payloads.end(), textMessage(text)) != payloads.end();
        },
        30s);
  }
  bool bothConnected(std::chrono::seconds limit) {
    return pumpUntil([this] { return alice.session->connected() && bob.session->connected(); }, limit);
  }

  std::string room;
};

TEST_F(SessionE2E, RegisteredDevicesTalkBothWaysOverTheirSockets) {
  EXPECT_FALSE(alice.session->deviceId().empty());
  EXPECT_NE(alice.session->deviceId(), bob.session->deviceId());
  EXPECT_EQ(alice.session->userId(), "alice");
  EXPECT_EQ(bob.session->userId(), "bob");
  EXPECT_EQ(alice.session->orgId(), bob.session->orgId());
  EXPECT_NE(run(bob.session->listRooms()).find("\"roomId\":\"" + room + "\""), std::string::npos);

  const bridge::SentMessage hi = say(alice, "hi");
  ASSERT_TRUE(arrives(bob, "hi"));
  const bridge::SentMessage hello = say(bob, "hello");
  ASSERT_TRUE(arrives(alice, "hello"));
  EXPECT_LT(hi.seq, hello.seq);

  const std::optional<bridge::ChatMessage> arrived = bob.events->message(hi.msgId);
  ASSERT_TRUE(arrived.has_value());
  EXPECT_EQ(arrived->seq, hi.seq);
  EXPECT_EQ(arrived->user, "alice");
  EXPECT_EQ(arrived->sender, alice.session->deviceId());
  // Neither hears its own message as an arrival.
  EXPECT_EQ(spoken(alice.events->payloads(room)), std::vector<std::string>{textMessage("hello")});
  EXPECT_EQ(spoken(bob.events->payloads(room)), std::vector<std::string>{textMessage("hi")});

  for (Person* who : {&alice, &bob}) {
    EXPECT_EQ(spoken(run(who->session->history(room, 0))),
              (std::vector<std::string>{textMessage("hi"), textMessage("hello")}));
  }
  // The service never saw a readable message.
  for (const auto& [url, status] : http->log()) EXPECT_EQ(url.find("hello"), std::string::npos) << url;
}

TEST_F(SessionE2E, ADroppedSocketComesBackAfterTwoSecondsAndSendsWhatWasQueued) {
  const std::size_t connectsBefore = alice.sockets->made().size();
  const auto dropped = Clock::now();
  control("/control/drop-sockets");
  ASSERT_TRUE(pumpUntil([this] { return !alice.session->connected(); }));

  // Queued while the socket is down: the core sends it once the socket is back.
  const bridge::QueuedMessage queued = alice.session->queue(room, textMessage("while away"));
  EXPECT_EQ(alice.session->outbox(std::nullopt), std::vector<bridge::QueuedMessage>{queued});

  ASSERT_TRUE(pumpUntil([&] { return alice.sockets->made().size() > connectsBefore; }));
  const auto firstTry = alice.sockets->made()[connectsBefore];
  EXPECT_GE(firstTry - dropped, 1900ms) << "reconnected before the first back-off delay";
  ASSERT_TRUE(bothConnected(30s));
  EXPECT_EQ(alice.sockets->made().size(), connectsBefore + 1) << "the first try should have been enough";
  EXPECT_TRUE(pumpUntil([this] { return alice.socket->attempt() == 0; })) << "an open resets the back-off";

  ASSERT_TRUE(pumpUntil([&] { return alice.events->outbox(queued.msgId).has_value(); }));
  const bridge::ChatEvent::Outbox sent = *alice.events->outbox(queued.msgId);
  EXPECT_TRUE(sent.seq.has_value());
  EXPECT_EQ(sent.failed, std::nullopt);
  EXPECT_TRUE(alice.session->outbox(std::nullopt).empty());
  EXPECT_EQ(spoken(run(bob.session->history(room, 0))), std::vector<std::string>{textMessage("while away")});

  // The sockets carry messages again, both ways.
  say(bob, "welcome back");
  EXPECT_TRUE(arrives(alice, "welcome back"));
}

TEST_F(SessionE2E, ARestartOfTheServiceKeepsTheRoomAndItsRecords) {
  say(alice, "before");
  ASSERT_TRUE(arrives(bob, "before"));
  say(bob, "the restart");
  ASSERT_TRUE(arrives(alice, "the restart"));

  const int port = service.port();
  service.stop();
  ASSERT_TRUE(pumpUntil([this] { return !alice.session->connected() && !bob.session->connected(); }));
  base = service.start(port);
  // Back-off: 2, 4, then 8 s; the service is up again well before the third try.
  ASSERT_TRUE(bothConnected(60s));

  const std::size_t requestsBefore = http->log().size();
  EXPECT_NE(run(bob.session->listRooms()).find("\"roomId\":\"" + room + "\""), std::string::npos);
  EXPECT_EQ(spoken(run(bob.session->history(room, 0))),
            (std::vector<std::string>{textMessage("before"), textMessage("the restart")}));
  const auto log = http->log();
  EXPECT_TRUE(std::any_of(log.begin() + static_cast<std::ptrdiff_t>(requestsBefore), log.end(),
                          [this](const auto& entry) { return entry.first.find(room) != std::string::npos; }))
      << "the earlier records were read from the restarted service";

  say(alice, "after");
  EXPECT_TRUE(arrives(bob, "after"));
}

}  // namespace
}  // namespace corvane::app::kit::e2e
