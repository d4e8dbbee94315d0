// The clients' host interfaces over the application's: answers pass unchanged whatever their
// status, host failures keep their case (Crypto becomes State), and listed keys come sorted.
#include "session/adapters.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account/testing/fake_account_transport.h"
#include "async/testing/test_loop.h"
#include "session/testing/native_fakes.h"

namespace corvane::session {
namespace {

using account::AccountError;
using Native = ffi_types::NativeError;
using testing::HostStore;
using testing::HostTransport;

// Drives a task to its end on a fresh TestLoop and hands back what it returned. The check is an
// EXPECT because gtest's ASSERT macros need a function returning void; a task that never becomes
// ready is therefore reported, and take() still runs after it. A task that waits for the test to
// advance a fake sleep can't be run this way.
template <class T>
T run(async::Task<T> task) {
  async::testing::TestLoop loop;
  auto future = loop.spawn(std::move(task));
  EXPECT_TRUE(loop.run_until_ready(future));
  return std::move(future.take().value());
}

// The host's failures, and what the clients make of them.
struct FailureCase {
  Native host;
  AccountError client;
};
// Http has two rows because its status must survive both as 0 and as 409. The other kinds carry
// status 0, and their client errors are built from the reason alone. The last row is the one where
// the case changes: Crypto with "tls" arrives as state("tls").
const FailureCase kFailures[] = {
    {{Native::Kind::Http, 0, "offline"}, AccountError::http(0, "offline")},
    {{Native::Kind::Http, 409, "taken"}, AccountError::http(409, "taken")},
    {{Native::Kind::Refused, 0, "no"}, AccountError::refused("no")},
    {{Native::Kind::Storage, 0, "disk"}, AccountError::storage("disk")},
    {{Native::Kind::State, 0, "odd"}, AccountError::state("odd")},
    {{Native::Kind::Crypto, 0, "tls"}, AccountError::state("tls")},
};

// Member order matters: initialisers run in declaration order, so fake must exist before host
// wraps it, and host before adapter takes it. The fake is shared, which lets a test script answers
// on it that the adapter then receives.
struct TransportFixture {
  std::shared_ptr<account::testing::FakeAccountTransport> fake =
      std::make_shared<account::testing::FakeAccountTransport>();
  std::shared_ptr<HostTransport> host = std::make_shared<HostTransport>(fake);
  TransportAdapter adapter{host};
};

TEST(TransportAdapter, TakesAnyStatusAsAnAnswer) {
  TransportFixture f;
  f.fake->fake().script(async::testing::HttpAnswer{503, "busy"});
  auto answer = run(f.adapter.fetch("GET", "/org", std::nullopt));
  // There are two levels of outcome: has_value() says the host got an answer, ok() judges the
  // answer's status. A 503 passes the first and fails the second.
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->status, 503);
  EXPECT_EQ(answer->text(), "busy");
  EXPECT_FALSE(answer->ok());
}

TEST(TransportAdapter, GivesTheHostsFailureInTheClientsCase) {
  for (std::size_t i = 0; i < std::size(kFailures); ++i) {
    // A new fixture for each row keeps one row's injected failure out of the next.
    TransportFixture f;
    // The fetch asks for "/devices", so "/" takes effect here by matching part of the path, not
    // the whole of it.
    f.host->fail_fetches("/", kFailures[i].host);
    auto answer = run(f.adapter.fetch("POST", "/devices", "{}"));
    ASSERT_FALSE(answer.has_value()) << "case " << i;
    EXPECT_EQ(answer.error(), kFailures[i].client) << "case " << i;
  }
}

TEST(TransportAdapter, TakesTimeAndSleepsFromTheHost) {
  TransportFixture f;
  f.fake->fake().set_now_ms(1'234);
  EXPECT_EQ(f.adapter.now(), 1'234);
  async::testing::TestLoop loop;
  // Spawned by hand instead of through run(), because the sleep can't end until the test advances
  // it below.
  auto sleep = loop.spawn(f.adapter.sleep(500));
  loop.run_until_idle();
  EXPECT_FALSE(sleep.ready());
  // The first run of the loop got the task as far as asking the host to sleep; the 500 must reach
  // the host unchanged.
  EXPECT_EQ(f.fake->fake().pending_sleeps(), std::vector<std::uint64_t>{500});
  f.fake->fake().advance_sleeps(500);
  // Advancing the fake clock isn't the last step: the loop runs again so that the task can finish
  // before ready() is asked.
  loop.run_until_idle();
  EXPECT_TRUE(sleep.ready());
}

TEST(StoreAdapter, KeepsTheHostsFailureCaseForWrites) {
  for (std::size_t i = 0; i < std::size(kFailures); ++i) {
    auto host = std::make_shared<HostStore>();
    // Stored before fail_writes, since the same put afterwards would be refused. The later put
    // tries "w", so reading back "v" shows that neither the put nor the remove took effect.
    ASSERT_TRUE(host->put("k", crypto::SecretBytes(crypto::as_bytes("v"))).has_value());
    host->fail_writes(kFailures[i].host);
    StoreAdapter store(host);
    auto put = store.put("k", crypto::SecretBytes(crypto::as_bytes("w")));
    ASSERT_FALSE(put.has_value()) << "case " << i;
    EXPECT_EQ(put.error(), kFailures[i].client) << "case " << i;
    auto removed = store.remove("k");
    ASSERT_FALSE(removed.has_value()) << "case " << i;
    EXPECT_EQ(removed.error(), kFailures[i].client) << "case " << i;
    // Nothing changed.
    auto value = store.get("k");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->expose(), crypto::Bytes({'v'}));
  }
  // The client's message() adds the "storage: " prefix itself, which is why the reasons in
  // kFailures are bare.
  EXPECT_EQ(AccountError::storage("disk").message(), "storage: disk");
}

TEST(StoreAdapter, PassesValuesThroughAndRemoves) {
  auto host = std::make_shared<HostStore>();
  StoreAdapter store(host);
  EXPECT_FALSE(store.get("device").has_value());
  ASSERT_TRUE(store.put("device", crypto::SecretBytes(crypto::as_bytes("abc"))).has_value());
  EXPECT_EQ(store.get("device")->expose(), crypto::Bytes({'a', 'b', 'c'}));
  ASSERT_TRUE(store.remove("device").has_value());
  // Asked of the host directly, to show that the removal went through the adapter.
  EXPECT_FALSE(host->contains("device"));
  // Removing a key that is already gone counts as success, so callers may repeat a removal.
  EXPECT_TRUE(store.remove("device").has_value());
}

// A host that lists whatever it was told to, in that order.
class ListingStore final : public NativeStore {
 public:
  explicit ListingStore(std::vector<std::string> keys) : keys_(std::move(keys)) {}
  std::optional<crypto::SecretBytes> get(std::string) override { return std::nullopt; }
  NativeResult<void> put(std::string, crypto::SecretBytes) override { return {}; }
  NativeResult<void> remove(std::string) override { return {}; }
  // Ignores the prefix when answering, so filtering, sorting and dropping repeats are left to the
  // adapter. The prefix is recorded to show that the adapter still passes it on.
  std::vector<std::string> list(std::string prefix) override {
    last_prefix = std::move(prefix);
    return keys_;
  }
  std::string last_prefix;

 private:
  std::vector<std::string> keys_;
};

// Seven keys go in and five come out: the second "...10:b" is dropped as a duplicate and "other:1"
// for lacking the prefix. Bytes compare as unsigned, so '0' (0x30) comes before 'Z' (0x5a), and
// 0xc3 comes last. Zero-padded numbers of equal width thus sort by value, "...0f" before "...10".
TEST(StoreAdapter, ListsInAscendingByteOrderWhateverTheHostGives) {
  auto host = std::make_shared<ListingStore>(
      std::vector<std::string>{"outbox:0000000000000010:b", "outbox:000000000000000f:a", "outbox:Z",
                               "outbox:0000000000000010:a", "outbox:\xc3\xa9", "outbox:0000000000000010:b", "other:1"});
  StoreAdapter store(host);
  EXPECT_EQ(store.list("outbox:"),
            (std::vector<std::string>{"outbox:000000000000000f:a", "outbox:0000000000000010:a",
                                      "outbox:0000000000000010:b", "outbox:Z", "outbox:\xc3\xa9"}));
  EXPECT_EQ(host->last_prefix, "outbox:");
}

TEST(UploadsAdapter, GivesAnswersAndWrapsHostFailuresAsAccountErrors) {
  auto fake = std::make_shared<account::testing::FakeAccountTransport>();
  auto host = std::make_shared<testing::HostUploads>(fake);
  UploadsAdapter uploads(host);
  fake->fake().script(async::testing::HttpAnswer{413, R"({"message":"too big"})"});
  auto answer = run(uploads.upload("/rooms/r/files", crypto::Bytes{1, 2, 3}));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->status, 413);
  EXPECT_EQ(fake->fake().requests().back().method, "POST");

  // Scripts a failure to get any answer, where the 413 above was an answer. It reaches the caller
  // as a chat::Error of kind Account holding state("offline").
  fake->fake().script(std::unexpected(async::testing::HttpFailure{"offline"}));
  auto failed = run(uploads.upload("/rooms/r/files", crypto::Bytes{}));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), chat::Error::Kind::Account);
  EXPECT_EQ(failed.error(), chat::Error(AccountError::state("offline")));
}

TEST(EventsAdapter, HandsTheHostTheConvertedEvent) {
  auto host = std::make_shared<testing::HostEvents>();
  EventsAdapter events(host);
  events.event({chat::ClientEvent::Recheck{"r", 5}});
  events.event({chat::ClientEvent::Devices{}});
  // Compares the whole list, so order and count are checked along with the fields, for one event
  // that has fields and one that has none.
  EXPECT_EQ(host->events(), (std::vector<ffi_types::ChatEvent>{{ffi_types::ChatEvent::Recheck{"r", 5}},
                                                               {ffi_types::ChatEvent::Devices{}}}));
}

TEST(SocketAdapter, SendsEachFrameToTheHost) {
  auto host = std::make_shared<testing::HostSocket>();
  SocketAdapter socket(host);
  socket.send("a");
  socket.send("b");
  // Two sends give two frames in the order sent, neither joined nor reordered.
  EXPECT_EQ(host->sent(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace corvane::session
