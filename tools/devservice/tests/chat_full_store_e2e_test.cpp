// A device store that refuses writes (a full disk) while frames arrive: what arrived is reported
// all the same, the room's cursor stays where it was, and the next socket asks for the frames
// again from before the first one whose work could not be kept, so that nothing is lost once the
// store takes writes again.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/store_access.h"
#include "devservice/tests/chat_send_fixture.h"

namespace corvane::devservice::testing {
namespace {

using chat::ClientEvent;

class ChatFullStoreE2e : public ChatSendE2e {
 protected:
  // The readable messages reported, by message id, and the error texts, in order.
  struct Reported {
    std::map<std::string, int> messages;
    std::vector<std::string> errors;
  };
  static Reported reported(const std::vector<ClientEvent>& events) {
    Reported out;
    for (const ClientEvent& event : events) {
      if (const auto* message = std::get_if<ClientEvent::Message>(&event.value)) {
        if (message->message.payload) ++out.messages[message->message.msg_id];
      } else if (const auto* error = std::get_if<ClientEvent::Error>(&event.value)) {
        out.errors.push_back(error->text);
      }
    }
    return out;
  }

  std::optional<std::uint64_t> bobs_cursor() { return chat::stored::read_number(*bob->store, "room:r1:cursor"); }

  // Bob's socket closes and opens again; the "hello" it sent.
  json::Value reopen_bob() {
    bob->link->close();
    auto socket = bob->link->open(drive(bob->client->connect_query()));
    EXPECT_TRUE(socket.has_value());
    const auto opened = drive(bob->client->on_open(*socket, false));
    EXPECT_TRUE(opened.has_value()) << opened.error();
    std::vector<json::Value> hellos = sent_frames(*bob, "hello");
    EXPECT_EQ(hellos.size(), 1u);
    return hellos.empty() ? json::Value() : hellos.back();
  }
};

TEST_F(ChatFullStoreE2e, WhatArrivesWhileTheStoreIsFullIsShownAndTheNextSocketAsksForItAgain) {
  const std::string before = send_from_alice("before");
  drive(bob->client->process());
  ASSERT_EQ(reported(bob->events->take()).messages, (std::map<std::string, int>{{before, 1}}));
  const std::optional<std::uint64_t> saved = bobs_cursor();
  ASSERT_TRUE(saved.has_value());

  bob->store->fail_writes(account::AccountError::storage("The disk is full."));
  const std::string first = send_from_alice("while full");
  const std::string second = send_from_alice("still full");
  drive(bob->client->process());
  const Reported full = reported(bob->events->take());
  EXPECT_EQ(full.messages, (std::map<std::string, int>{{first, 1}, {second, 1}}));
  EXPECT_EQ(full.errors, (std::vector<std::string>{"storage: The disk is full.", "storage: The disk is full."}));
  EXPECT_EQ(bobs_cursor(), saved);

  // Space again: the next socket's hello names the room from before the first unsaved record.
  bob->store->allow_writes();
  const json::Value hello = reopen_bob();
  const json::Value* cursors = hello.find("cursors");
  ASSERT_NE(cursors, nullptr);
  EXPECT_EQ(json::to_json(*cursors), R"({"r1":)" + std::to_string(*saved) + "}");
  drive(bob->client->process());
  const Reported again = reported(bob->events->take());
  EXPECT_EQ(again.messages, (std::map<std::string, int>{{first, 1}, {second, 1}}));
  EXPECT_TRUE(again.errors.empty());
  EXPECT_EQ(bobs_cursor(), *saved + 2);

  // Kept now: the socket after that brings nothing again.
  reopen_bob();
  drive(bob->client->process());
  EXPECT_TRUE(reported(bob->events->take()).messages.empty());
}

}  // namespace
}  // namespace corvane::devservice::testing
