// A room made for a person whose device holds key packages but is not connected: once the device
// connects, it joins by the Welcome the service kept for it before it opens the room's log, so it
// reads the messages sent before, whether the replay is processed first or the history is read
// first, in every history mode.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "session/tests/session_fixture.h"

namespace corvane::session::testing {
namespace {

class SessionOfflineJoinE2e : public SessionOnService, public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(a.device, nullptr);
    ASSERT_NE(b.device, nullptr);
  }

  // Bob's device goes away; Alice makes a direct room with him in `mode` and says two things in
  // it; Bob's device connects again, its replay queued but not yet processed. The room's id.
  std::string talk_while_bob_is_away(const std::optional<std::string>& mode) {
    disconnect(b);
    auto made = drive(ChatSession::create_room(a.session, "direct", R"([{"userId":"bob"}])", mode, std::nullopt));
    EXPECT_TRUE(made.has_value()) << made.error().reason;
    if (!made) return {};
    for (const char* text : {"one", "two"}) {
      auto sent = drive(ChatSession::send(a.session, *made, std::string(R"({"kind":"message","text":")") + text + "\"}"));
      EXPECT_TRUE(sent.has_value()) << (sent ? "" : sent.error().reason);
    }
    deliver();
    reconnect(b);
    return *made;
  }
  // The texts of the room's message events the device's host was handed, in order.
  static std::vector<std::string> told_in(const SessionDevice& who, const std::string& room) {
    std::vector<ffi_types::ChatMessage> messages;
    for (auto& event : events_of<ffi_types::ChatEvent::Message>(who.hosts)) {
      if (event.message.room == room) messages.push_back(std::move(event.message));
    }
    return texts(messages);
  }
  std::vector<std::string> history_of(SessionDevice& who, const std::string& room) {
    auto history = drive(ChatSession::history(who.session, room, 0));
    EXPECT_TRUE(history.has_value()) << (history ? "" : history.error().reason);
    return history ? texts(*history) : std::vector<std::string>{"(failed)"};
  }
  std::vector<std::string> cached_of(SessionDevice& who, const std::string& room) {
    auto cached = drive(ChatSession::cached_history(who.session, room));
    EXPECT_TRUE(cached.has_value()) << (cached ? "" : cached.error().reason);
    return cached ? texts(cached->messages) : std::vector<std::string>{"(failed)"};
  }
  // Bob's device is in the group by the founding commit's Welcome: no commit of its own.
  void expect_joined_by_welcome(const std::string& room) {
    const std::optional<devservice::RoomView> view = service().room(room);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->epoch, 1u);
    EXPECT_TRUE(drive(b.client()->lock_room(room)).value().engine().in_group());
  }

  SessionDevice& a = connected("alice");
  SessionDevice& b = connected("bob");
};

const std::optional<std::string> kOfflineJoinModes[] = {std::nullopt, "full", "from-join"};

TEST_F(SessionOfflineJoinE2e, TheReplayedLogIsReadAfterJoiningByTheKeptWelcome) {
  for (const std::optional<std::string>& mode : kOfflineJoinModes) {
    SCOPED_TRACE(mode.value_or("(default)"));
    const std::string room = talk_while_bob_is_away(mode);
    ASSERT_FALSE(room.empty());
    deliver();
    EXPECT_EQ(told_in(b, room), (std::vector<std::string>{"one", "two"}));
    ASSERT_NO_FATAL_FAILURE(expect_joined_by_welcome(room));
    EXPECT_EQ(history_of(b, room), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(cached_of(b, room), (std::vector<std::string>{"one", "two"}));
  }
}

TEST_F(SessionOfflineJoinE2e, AHistoryReadBeforeTheReplayJoinsFirstAndCachesReadableMessages) {
  for (const std::optional<std::string>& mode : kOfflineJoinModes) {
    SCOPED_TRACE(mode.value_or("(default)"));
    const std::string room = talk_while_bob_is_away(mode);
    ASSERT_FALSE(room.empty());
    EXPECT_EQ(history_of(b, room), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(cached_of(b, room), (std::vector<std::string>{"one", "two"}));
    ASSERT_NO_FATAL_FAILURE(expect_joined_by_welcome(room));
    // The replay processed afterwards reads the same.
    deliver();
    EXPECT_EQ(told_in(b, room), (std::vector<std::string>{"one", "two"}));
  }
}

}  // namespace
}  // namespace corvane::session::testing
