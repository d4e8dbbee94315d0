#pragma once

// Two people on the service through their sessions alone: Alice and Bob, each on a connected
// device, in a direct room Alice made through her session; Bob's session has taken the Welcome.
#include <gtest/gtest.h>

#include <string>

#include "session/tests/session_fixture.h"

namespace corvane::session::testing {

class SessionRoomE2e : public SessionOnService, public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(a.device, nullptr);
    ASSERT_NE(b.device, nullptr);
    auto made =
        drive(ChatSession::create_room(a.session, "direct", R"([{"userId":"bob"}])", std::nullopt, std::nullopt));
    ASSERT_TRUE(made.has_value()) << made.error().reason;
    room = *made;
    drive(ChatSession::process(b.session));
  }

  SessionDevice& a = connected("alice");
  SessionDevice& b = connected("bob");
  std::string room;
};

}  // namespace corvane::session::testing
