// The session object against the in-process service: opening (registration once, failures and
// what they keep), the synchronous methods, and the history-cache switch.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/chat_session.h"
#include "session/tests/session_fixture.h"

namespace corvane::session {
namespace {

using Native = ffi_types::NativeError;
using testing::HostSet;
using testing::SessionOnService;

// Both method and path must match exactly, so a GET on the same path or a longer path beginning
// with it isn't counted.
std::size_t posts_to(const testing::HostTransport& transport, const std::string& path) {
  std::size_t posts = 0;
  for (const testing::HostRequest& request : transport.requests()) {
    if (request.method == "POST" && request.path == path) ++posts;
  }
  return posts;
}

TEST(SessionOpen, RegistersOnAnEmptyStoreAndLoadsTheDeviceAfterwards) {
  SessionOnService f;
  auto first = f.opened();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(posts_to(*f.alice.transport, "/devices"), 1U);
  EXPECT_TRUE(f.alice.store->contains("device"));
  EXPECT_FALSE(first->device_id().empty());
  EXPECT_FALSE(first->org_id().empty());
  EXPECT_EQ(first->user_id(), "alice");

  // A second session over the same store, with a transport of its own.
  HostSet again = f.hosts_for("alice");
  // Sharing the store is what makes the second open find the "device" entry. Its separate
  // transport shows that this open sends nothing to /devices, and the count on the first transport
  // must stay at 1.
  again.store = f.alice.store;
  auto second = f.open(again);
  ASSERT_TRUE(second.has_value()) << second.error().reason;
  EXPECT_EQ(again.transport->count("/devices"), 0U);
  EXPECT_EQ((*second)->device_id(), first->device_id());
  EXPECT_EQ(posts_to(*f.alice.transport, "/devices"), 1U);
}

TEST(SessionOpen, AFailedOpenLetsGoOfTheFourHostObjects) {
  SessionOnService f;
  // Weak pointers observe the host objects without keeping them alive, so expired() below shows
  // whether anything else still owns them.
  std::weak_ptr<NativeTransport> transport;
  std::weak_ptr<NativeStore> store;
  std::weak_ptr<NativeEvents> events;
  std::weak_ptr<NativeUploads> uploads;
  {
    HostSet hosts = f.hosts_for("alice");
    hosts.transport->fail_fetches("/", {Native::Kind::Http, 0, "offline"});
    transport = hosts.transport;
    store = hosts.store;
    events = hosts.events;
    uploads = hosts.uploads;
    // Both `hosts` and the failed result go out of scope at the closing brace. After that, only a
    // reference left behind by the failed open could keep one of the four objects alive.
    auto session = f.open(hosts);
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error(), (Native{Native::Kind::Http, 0, "offline"}));
  }
  EXPECT_TRUE(transport.expired());
  EXPECT_TRUE(store.expired());
  EXPECT_TRUE(events.expired());
  EXPECT_TRUE(uploads.expired());
}

// A host failure reaches the application through open in its own case, except Crypto, which
// comes back as State; the reason is the host's.
TEST(SessionOpen, FailsWithTheHostsFailure) {
  struct Case {
    Native host;
    Native out;
  };
  // The rows agree with from_native() in to_core.cpp: Crypto with "tls" comes out as State with
  // "tls", while the other three kinds are unchanged. The last row shows that the kind is kept
  // even when a fetch reports Storage.
  const Case fetches[] = {
      {{Native::Kind::Crypto, 0, "tls"}, {Native::Kind::State, 0, "tls"}},
      {{Native::Kind::Http, 0, "offline"}, {Native::Kind::Http, 0, "offline"}},
      {{Native::Kind::Refused, 0, "blocked"}, {Native::Kind::Refused, 0, "blocked"}},
      {{Native::Kind::Storage, 0, "odd"}, {Native::Kind::Storage, 0, "odd"}},
  };
  for (std::size_t i = 0; i < std::size(fetches); ++i) {
    // Each case gets a fresh fixture, so neither the failure set on one transport nor anything
    // stored by one open can affect the next.
    SessionOnService f;
    f.alice.transport->fail_fetches("/org", fetches[i].host);
    auto session = f.open(f.alice);
    ASSERT_FALSE(session.has_value()) << "case " << i;
    EXPECT_EQ(session.error(), fetches[i].out) << "case " << i;
  }
}

TEST(SessionOpen, GivesTheStoresOwnReasonWhenRegistrationCannotBeKept) {
  SessionOnService f;
  // Writes fail from the start, so registration can't be saved. The open must pass on the store's
  // error unchanged and leave no partial entry behind.
  f.alice.store->fail_writes({Native::Kind::Storage, 0, "disk"});
  auto session = f.open(f.alice);
  ASSERT_FALSE(session.has_value());
  EXPECT_EQ(session.error(), (Native{Native::Kind::Storage, 0, "disk"}));
  EXPECT_EQ(f.alice.store->size(), 0U);
}

TEST(SessionQueue, RefusesTextThatIsNotJsonAndQueuesNothing) {
  SessionOnService f;
  auto session = f.opened();
  ASSERT_NE(session, nullptr);
  // Opening has already written entries such as "device", so the check compares with this count
  // and not with zero.
  const std::size_t stored = f.alice.store->size();
  // The three texts are an unfinished object, nothing at all, and a complete object followed by a
  // stray x. The last shows that the whole text must be JSON, not just its beginning.
  for (const std::string_view text : {"{", "", "{\"kind\":\"message\",\"text\":\"a\"} x"}) {
    auto queued = session->queue("room-1", text);
    ASSERT_FALSE(queued.has_value()) << text;
    EXPECT_EQ(queued.error(), (Native{Native::Kind::State, 0, "payload isn't JSON"})) << text;
  }
  EXPECT_TRUE(session->outbox(std::nullopt).empty());
  EXPECT_EQ(f.alice.store->size(), stored);
}

TEST(SessionQueue, KeepsMessagesPerRoomWithTheirPayloadSorted) {
  SessionOnService f;
  auto session = f.opened();
  ASSERT_NE(session, nullptr);
  auto first = session->queue("room-1", R"({"text": "one", "kind": "message"})");
  ASSERT_TRUE(first.has_value()) << first.error().reason;
  EXPECT_EQ(first->room, "room-1");
  // The spaces in the input are gone and "kind" now precedes "text", so the stored form doesn't
  // depend on how the caller wrote the JSON.
  EXPECT_EQ(first->payload_json, R"({"kind":"message","text":"one"})");
  EXPECT_EQ(first->queued_at, f.test.clock().now_ms());
  auto second = session->queue("room-2", R"({"kind":"message","text":"two"})");
  ASSERT_TRUE(second.has_value()) << second.error().reason;

  // Without a room, the outbox lists every room's messages in the order they were queued. With a
  // room it filters, and a room with nothing queued gives an empty list, not an error.
  EXPECT_EQ(session->outbox(std::nullopt), (std::vector{*first, *second}));
  EXPECT_EQ(session->outbox("room-2"), (std::vector{*second}));
  EXPECT_TRUE(session->outbox("room-3").empty());

  // A payload that does not pass the checks is the chat client's refusal.
  auto refused = session->queue("room-1", R"({"kind":"message"})");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, Native::Kind::Refused);

  // Discarding works once: the second call with the same id finds nothing and returns false. The
  // final outbox holds only the second message, so the refused payload wasn't queued either.
  EXPECT_EQ(session->discard_queued(first->msg_id), true);
  EXPECT_EQ(session->discard_queued(first->msg_id), false);
  EXPECT_EQ(session->outbox(std::nullopt), (std::vector{*second}));
}

TEST(SessionQueue, GivesTheStoresFailureAsStorage) {
  SessionOnService f;
  auto session = f.opened();
  ASSERT_NE(session, nullptr);
  // Set only after opening, because opening writes the device to the store and would itself fail
  // if writes were already failing.
  f.alice.store->fail_writes({Native::Kind::Storage, 0, "disk"});
  auto queued = session->queue("room-1", R"({"kind":"message","text":"a"})");
  ASSERT_FALSE(queued.has_value());
  EXPECT_EQ(queued.error(), (Native{Native::Kind::Storage, 0, "disk"}));
}

TEST(SessionLinking, ShowsNoDigitsWhileNoLinkIsPending) {
  SessionOnService f;
  auto session = f.opened();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->link_digits(), std::nullopt);
}

TEST(SessionRecoveryCode, GivesAFreshRecoveryKeyEachTime) {
  SessionOnService f;
  auto session = f.opened();
  ASSERT_NE(session, nullptr);
  const keys::SecretText first = session->new_recovery_code();
  const keys::SecretText second = session->new_recovery_code();
  EXPECT_FALSE(first.empty());
  EXPECT_NE(first, second);
}

TEST(SessionHistoryCache, AnswersEmptyWhenTheSessionKeepsNoCache) {
  SessionOnService f;
  auto session = f.opened(false);
  ASSERT_NE(session, nullptr);
  // The switch given when opening must reach the chat client, since the session's cached reads
  // depend on it.
  EXPECT_FALSE(session->client()->cache_history());
  // room-1 is never set up in this test, yet both cached reads must succeed with empty values
  // instead of reporting an unknown room.
  auto page = f.run(ChatSession::cached_page(session, "room-1", std::nullopt, 50));
  ASSERT_TRUE(page.has_value()) << page.error().reason;
  EXPECT_EQ(*page, ffi_types::CachedPage{});
  auto history = f.run(ChatSession::cached_history(session, "room-1"));
  ASSERT_TRUE(history.has_value()) << history.error().reason;
  EXPECT_TRUE(history->messages.empty());
  EXPECT_EQ(history->up_to, 0U);
}

TEST(SessionSocket, ReportsNoConnectionBeforeTheSocketOpens) {
  SessionOnService f;
  auto session = f.opened();
  ASSERT_NE(session, nullptr);
  EXPECT_FALSE(session->connected());
  EXPECT_FALSE(session->set_status("away"));
  // A close without an earlier open must not produce a status event, so the event list stays
  // empty.
  session->on_close();
  EXPECT_TRUE(f.alice.events->events().empty());
  // Nothing has been queued, so flushing without a connection finishes with a count of 0.
  EXPECT_EQ(f.run(ChatSession::flush_outbox(session)), 0U);
}

}  // namespace
}  // namespace corvane::session
