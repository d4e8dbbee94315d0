// A service that sends frames faster than the client works them off: past the queue's bound the
// client drops its socket and asks for a new one, and the service sends what was dropped again.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/room_queues.h"
#include "devservice/tests/chat_send_fixture.h"

namespace corvane::devservice::testing {
namespace {

using chat::ClientEvent;

class ChatFloodE2e : public ChatSendE2e {
 protected:
  // Frames for "r1" that are worthless but for their size, past the queue's bound in all.
  void flood_bob() {
    const std::string frame = R"({"type":"caught-up","room":"r1","pad":")" + std::string(1 << 20, 'x') + "\"}";
    const std::size_t count = chat::RoomQueues::kMaxQueuedBytes / frame.size() + 1;
    for (std::size_t i = 0; i < count; ++i) service().push(*bob->link->id(), frame);
    pump();
  }

  // How many times each message reached Bob, by message id.
  std::map<std::string, int> bobs_messages(const std::vector<ClientEvent>& reported) {
    std::map<std::string, int> seen;
    for (const ClientEvent& event : reported) {
      if (const auto* message = std::get_if<ClientEvent::Message>(&event.value)) ++seen[message->message.msg_id];
    }
    return seen;
  }
};

TEST_F(ChatFloodE2e, FramesPastTheBoundDropTheSocketAndEveryRecordArrivesOnceAfterReconnecting) {
  const std::string first = send_from_alice("worked off before the flood");
  drive(bob->client->process());
  ASSERT_EQ(bobs_messages(bob->events->take()), (std::map<std::string, int>{{first, 1}}));
  const std::string second = send_from_alice("queued");
  const std::string third = send_from_alice("queued too");
  ASSERT_EQ(records(*bob).size(), 2U);
  const std::uint64_t second_seq = records(*bob)[0].seq;

  flood_bob();
  const std::vector<ClientEvent> dropped = bob->events->take();
  ASSERT_GE(dropped.size(), 2U);
  EXPECT_EQ(dropped[dropped.size() - 2], (ClientEvent{ClientEvent::Status{false}}));
  EXPECT_EQ(dropped.back(), (ClientEvent{ClientEvent::Reconnect{}}));
  EXPECT_FALSE(bob->client->connected());
  EXPECT_TRUE(bob->client->queued("r1").empty());

  // Until the application has closed the socket, what still comes on it is not kept.
  const std::string fourth = send_from_alice("sent while the socket was being dropped");
  EXPECT_TRUE(bob->client->queued("r1").empty());

  // The application does what the event asks: closes its socket and opens a new one.
  bob->link->close();
  auto socket = bob->link->open(drive(bob->client->connect_query()));
  ASSERT_TRUE(socket.has_value());
  const auto opened = drive(bob->client->on_open(*socket, false));
  ASSERT_TRUE(opened.has_value()) << opened.error();
  std::optional<json::Value> hello;
  for (const std::string& text : service().frames_from(*bob->link->id())) {
    auto frame = json::parse_json_value(text);
    if (frame && frame->find_text("type") && *frame->find_text("type") == "hello") hello = std::move(*frame);
  }
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ(json::to_json(*hello->find("cursors")), R"({"r1":)" + std::to_string(second_seq - 1) + "}");

  drive(bob->client->process());
  EXPECT_EQ(bobs_messages(bob->events->take()), (std::map<std::string, int>{{second, 1}, {third, 1}, {fourth, 1}}));

  // The next socket asks for nothing again.
  bob->link->close();
  socket = bob->link->open(drive(bob->client->connect_query()));
  ASSERT_TRUE(socket.has_value());
  ASSERT_TRUE(drive(bob->client->on_open(*socket, false)).has_value());
  drive(bob->client->process());
  EXPECT_TRUE(bobs_messages(bob->events->take()).empty());
}

}  // namespace
}  // namespace corvane::devservice::testing
