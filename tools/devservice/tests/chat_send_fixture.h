#pragma once

// Alice and Bob in room "r1" on the in-process service, both in its group and connected, for the
// tests of sending and of the outbox.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "devservice/tests/chat_e2e_fixture.h"
#include "json/read.h"

namespace corvane::devservice::testing {

class ChatSendE2e : public ChatOnService, public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service().add_room({"r1", {"alice", "bob", "carol"}, "full"}));
    alice = &device("alice");
    bob = &device("bob");
    ASSERT_TRUE(found(*alice, "r1", {"bob"}));
    ASSERT_EQ(join(*bob, "r1"), chat::Result<bool>(true));
    alice->events->take();
    bob->events->take();
  }

  static json::Value json_of(std::string_view text) { return json::parse_json_value(text).value(); }
  static json::Value text_message(const std::string& text) {
    return json_of(R"({"kind":"message","text":")" + text + "\"}");
  }

  // The frames of `type` that the device sent on its current socket.
  std::vector<json::Value> sent_frames(ChatDevice& device, const std::string& type) {
    std::vector<json::Value> out;
    for (const std::string& text : service().frames_from(*device.link->id())) {
      auto frame = json::parse_json_value(text);
      const json::Value* kind = frame ? frame->find("type") : nullptr;
      if (kind && kind->as_text() && *kind->as_text() == type) out.push_back(std::move(*frame));
    }
    return out;
  }

  // The "record" frames queued for the device in "r1", oldest first.
  std::vector<chat::RecordFrame> records(ChatDevice& device) {
    std::vector<chat::RecordFrame> out;
    for (const chat::RoomFrame& frame : device.client->queued("r1")) {
      if (const auto* record = std::get_if<chat::RecordFrame>(&frame)) out.push_back(*record);
    }
    return out;
  }

  static std::string text_at(const json::Value& frame, std::string_view key) {
    const json::Value* member = frame.find(key);
    return member && member->as_text() ? *member->as_text() : std::string();
  }
  static std::uint64_t number_at(const json::Value& frame, std::string_view key) {
    const json::Value* member = frame.find(key);
    return member && member->as_unsigned() ? *member->as_unsigned() : 0;
  }

  // Lets every sleep pending now end, and what follows run; `times` rounds.
  void pass_sleeps(std::uint64_t ms, int times = 1) {
    for (int i = 0; i < times; ++i) {
      test.clock().advance_sleeps(ms);
      settle();
    }
  }

  // Alice sends a message; its record reaches Bob's queue. Its message id.
  std::string send_from_alice(const std::string& text) {
    const auto sent = drive(alice->client->send_message("r1", text_message(text)));
    EXPECT_TRUE(sent.has_value()) << sent.error();
    settle();
    return sent ? sent->msg_id : std::string();
  }

  void reconnect(ChatDevice& device) {
    ASSERT_TRUE(device.link->connect(drive(device.client->connect_query())).has_value());
  }

  ChatDevice* alice = nullptr;
  ChatDevice* bob = nullptr;
};

}  // namespace corvane::devservice::testing
