// The history cache: chunking and merging, pruning below the service's oldest seq, the upto mark,
// unreadable messages, the two readers, keys of rooms whose ids extend another's, caching off.
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/history.h"
#include "chat/tests/chat_fixture.h"

namespace corvane::chat {
namespace {
using testing::seqs;

// Checks the history cache through a ChatClient and through the raw keys and texts left in the
// store. A message goes to the chunk numbered seq / 200, and a mark beside the chunks says how far
// the room was read without a gap. Writing tests call cache() and then look at the store; reading
// tests plant chunks or write a run and then ask the client's readers. build() has to come before
// cache(), because the client pointer is null until then.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A message of `room`; `tag` goes into its msgId so a test can tell copies of one seq apart.
DecryptedMessage entry(std::uint64_t seq, bool readable, std::string tag = "m", std::string room = "room-1") {
  // A message counts as unreadable when its payload is absent; the other fields do not depend on
  // `readable`.
  std::optional<json::Value> payload;
  if (readable) payload = json::Value(json::Value::Object{{"kind", "message"}});
  return {std::move(room), seq, 1, "dev-2", "bob", std::move(tag), "2026-01-01T00:00:00.000Z", std::move(payload)};
}

// Both ends are included: run_of(1, 120) gives 120 messages. `last` has to stay below kMax, since
// with kMax the condition would hold for every seq and the loop would not end.
std::vector<DecryptedMessage> run_of(std::uint64_t first, std::uint64_t last) {
  std::vector<DecryptedMessage> out;
  for (std::uint64_t seq = first; seq <= last; ++seq) out.push_back(entry(seq, true));
  return out;
}

// Does not derive from ::testing::Test, so that a plain TEST can make one per table row, each with
// its own store and client.
struct CacheWorld : testing::ChatFixture {
  std::shared_ptr<ChatClient> client;

  void build() {
    store_device();
    client = opened();
  }

  // Writes past the cache, so a test can plant text that is no valid chunk or mark. A failed
  // assertion in here leaves just this helper: the calling test goes on.
  void put_text(const std::string& key, const std::string& text) {
    ASSERT_TRUE(store->put(key, crypto::SecretBytes(crypto::as_bytes(text))).has_value());
  }
  void put_chunk(const std::string& key, const std::vector<DecryptedMessage>& messages) {
    put_text(key, json::to_json(messages));
  }
  // An absent key gives nullopt, so one comparison covers both whether the key exists and what it
  // holds.
  std::optional<std::string> text(const std::string& key) {
    auto value = store->get(key);
    if (!value) return std::nullopt;
    return testing::text_of(*value);
  }
  std::optional<std::vector<DecryptedMessage>> chunk(const std::string& key) {
    auto value = store->get(key);
    if (!value) return std::nullopt;
    auto read = json::read<std::vector<DecryptedMessage>>(value->view());
    EXPECT_TRUE(read) << key << " does not read";
    if (!read) return std::nullopt;
    return std::move(*read);
  }
  // The seqs a chunk holds; none when the key is absent.
  std::optional<std::vector<std::uint64_t>> chunk_seqs(const std::string& key) {
    auto held = chunk(key);
    if (!held) return std::nullopt;
    return seqs(*held);
  }
  // `after` and `last_seq` bound the reading and bear on the upto mark; they do not filter
  // `messages`. `oldest` is the lowest seq to keep, and nullopt prunes nothing.
  Result<void> cache(const std::vector<DecryptedMessage>& messages, std::uint64_t after, std::uint64_t last_seq,
                     std::optional<std::uint64_t> oldest = std::nullopt, const std::string& room = "room-1") {
    return client->cache_messages(room, messages, after, last_seq, oldest);
  }
};

class HistoryCache : public CacheWorld, public ::testing::Test {
 protected:
  void SetUp() override { build(); }
};

TEST_F(HistoryCache, EachMessageGoesToTheChunkOfItsSequenceNumber) {
  // In whole numbers 401 / 200 is 2, 199 / 200 is 0 and 200 / 200 is 1. 199 and 200 are neighbours
  // on either side of a chunk boundary.
  ASSERT_TRUE(cache({entry(401, true), entry(199, true), entry(200, false)}, 0, 401));
  EXPECT_EQ(store->list("cache:room-1:c:"),
            (std::vector<std::string>{"cache:room-1:c:0", "cache:room-1:c:1", "cache:room-1:c:2"}));
  EXPECT_EQ(chunk("cache:room-1:c:0"), std::vector<DecryptedMessage>{entry(199, true)});
  EXPECT_EQ(chunk("cache:room-1:c:1"), std::vector<DecryptedMessage>{entry(200, false)});
  EXPECT_EQ(chunk("cache:room-1:c:2"), std::vector<DecryptedMessage>{entry(401, true)});
  // The stored form: members in their order, the payload null when absent.
  EXPECT_EQ(text("cache:room-1:c:1"),
            R"([{"room":"room-1","seq":200,"epoch":1,"sender":"dev-2","user":"bob","msgId":"m",)"
            R"("at":"2026-01-01T00:00:00.000Z","payload":null}])");
}

// A fresh copy replaces the held one unless it is unreadable and the held one readable. Copies
// already stored do not follow that rule among themselves: the unreadable second wins over the
// readable first, so the fresh unreadable copy can replace it. Fresh copies follow it one by one:
// a goes in, b loses to a, c replaces a.
TEST(HistoryCacheMerge, AReadableCopyReplacesAnythingAndAnUnreadableOneNeverAReadableOne) {
  const auto chunk_text = [](const std::vector<DecryptedMessage>& messages) { return json::to_json(messages); };
  const struct {
    const char* name;
    std::optional<std::string> stored;  // the chunk's text before
    std::vector<DecryptedMessage> fresh;
    std::vector<DecryptedMessage> expected;
  } cases[] = {
      {"unreadable over readable",
       chunk_text({entry(5, true, "old")}),
       {entry(5, false, "new")},
       {entry(5, true, "old")}},
      {"readable over readable", chunk_text({entry(5, true, "old")}), {entry(5, true, "new")}, {entry(5, true, "new")}},
      {"readable over unreadable",
       chunk_text({entry(5, false, "old")}),
       {entry(5, true, "new")},
       {entry(5, true, "new")}},
      {"unreadable over unreadable",
       chunk_text({entry(5, false, "old")}),
       {entry(5, false, "new")},
       {entry(5, false, "new")}},
      {"a chunk that is not JSON", "[{not json", {entry(7, true, "new")}, {entry(7, true, "new")}},
      {"no chunk yet",
       std::nullopt,
       {entry(7, false, "new"), entry(3, true, "new")},
       {entry(3, true, "new"), entry(7, false, "new")}},
      {"ascending seq",
       chunk_text({entry(9, true, "old"), entry(3, true, "old")}),
       {entry(6, false, "new")},
       {entry(3, true, "old"), entry(6, false, "new"), entry(9, true, "old")}},
      {"the later of two stored copies",
       chunk_text({entry(5, true, "first"), entry(5, false, "second")}),
       {entry(5, false, "new")},
       {entry(5, false, "new")}},
      {"two new copies in order",
       std::nullopt,
       {entry(5, true, "a"), entry(5, false, "b"), entry(5, true, "c")},
       {entry(5, true, "c")}},
  };
  for (const auto& row : cases) {
    CacheWorld world;
    world.build();
    if (row.stored) world.put_text("cache:room-1:c:0", *row.stored);
    ASSERT_TRUE(world.cache(row.fresh, 100, 100)) << row.name;
    EXPECT_EQ(world.chunk("cache:room-1:c:0"), row.expected) << row.name;
  }
}

TEST_F(HistoryCache, PruningDropsWhatLiesBelowTheOldestOfferedSeq) {
  // With 450 as the oldest seq, chunk 0 (0 to 199) and chunk 1 (200 to 399) lie wholly below it
  // and their keys go. Chunk 2 (400 to 599) straddles it and is written back without 420 and 449;
  // 450 itself is kept. Chunk 3 begins at 600 and is not touched.
  put_chunk("cache:room-1:c:0", {entry(10, true)});
  put_chunk("cache:room-1:c:1", {entry(210, true)});
  put_chunk("cache:room-1:c:2", {entry(420, true), entry(449, false), entry(450, true), entry(599, false)});
  put_text("cache:room-1:c:3", "not even JSON");
  put_chunk("cache:room-1:c:x", {entry(5, true)});
  ASSERT_TRUE(cache({}, 500, 500, 450));
  EXPECT_EQ(store->list("cache:room-1:c:"), (std::vector<std::string>{"cache:room-1:c:2", "cache:room-1:c:3"}));
  EXPECT_EQ(chunk_seqs("cache:room-1:c:2"), (std::vector<std::uint64_t>{450, 599}));
  EXPECT_EQ(text("cache:room-1:c:3"), "not even JSON");
}

TEST_F(HistoryCache, AKeyWhoseNumberDoesNotReadCountsAsChunkZeroWhenPruning) {
  put_chunk("cache:room-1:c:x", {entry(5, true), entry(150, true)});
  // Chunk 0 spans 0 to 199, so 100 falls inside it and the messages are sifted: 5 goes, 150 stays.
  // With 200 the whole span lies below, and the key itself is deleted.
  ASSERT_TRUE(cache({}, 0, 0, 100));
  EXPECT_EQ(chunk_seqs("cache:room-1:c:x"), std::vector<std::uint64_t>{150});
  ASSERT_TRUE(cache({}, 0, 0, 200));
  EXPECT_FALSE(store->get("cache:room-1:c:x"));
}

TEST_F(HistoryCache, ChunksAtTheEndOfTheNumberRangeAreNeverDeletedByAWrappedBound) {
  // 92233720368547758 · 200 fits in 64 bits, its end does not; the next chunk's start does not.
  put_chunk("cache:room-1:c:92233720368547758", {entry(kMax - 1, true), entry(kMax, true)});
  put_chunk("cache:room-1:c:92233720368547759", {entry(7, true)});
  put_chunk("cache:room-1:c:99999999999999999999", {entry(8, true)});
  // 92233720368547758 times 200 is 18446744073709551600, which leaves 16 seqs up to kMax. Adding
  // 200 for the end would wrap to 184, which looks as if it were below the oldest seq, and the
  // chunk would be deleted along with kMax. The next chunk's start would wrap to the same 184.
  ASSERT_TRUE(cache({}, 0, 0, kMax));
  EXPECT_EQ(chunk_seqs("cache:room-1:c:92233720368547758"), (std::vector<std::uint64_t>{kMax}));
  EXPECT_EQ(chunk_seqs("cache:room-1:c:92233720368547759"), std::vector<std::uint64_t>{7});
  // Too large to be a number: chunk 0, wholly below the oldest seq.
  EXPECT_FALSE(store->get("cache:room-1:c:99999999999999999999"));
  // A message in the last chunk goes to the key of its number.
  ASSERT_TRUE(cache({entry(kMax, false)}, 0, 0));
  EXPECT_EQ(chunk("cache:room-1:c:92233720368547758"), std::vector<DecryptedMessage>{entry(kMax, true)});
}

TEST_F(HistoryCache, TheUptoMarkMovesOnlyFromReadingsThatStartInsideIt) {
  // The rows share one store and build on each other. A reading moves the mark when it starts at
  // or below it and ends above it; a missing mark counts as 0. From 150 the mark goes from 180 to
  // 260. From 300 it stays, because a mark of 400 would claim 261 to 300, which were not read.
  const struct {
    std::uint64_t after;
    std::uint64_t last_seq;
    std::optional<std::string> mark;
  } runs[] = {{120, 180, std::nullopt}, {0, 180, "180"},   {150, 260, "260"},
              {300, 400, "260"},        {260, 260, "260"}, {260, 261, "261"}};
  for (const auto& run : runs) {
    ASSERT_TRUE(cache({}, run.after, run.last_seq));
    EXPECT_EQ(text("cache:room-1:upto"), run.mark) << run.after << ".." << run.last_seq;
  }
  // A mark that does not read counts as 0.
  put_text("cache:room-1:upto", "soon");
  ASSERT_TRUE(cache({}, 0, 12));
  EXPECT_EQ(text("cache:room-1:upto"), "12");
}

TEST_F(HistoryCache, AFailedWriteIsTheResultAndTheMarkStays) {
  put_text("cache:room-1:upto", "10");
  store->fail_writes(account::AccountError::state("disk full"));
  // Starting at 0 under a mark of 10 and ending at 20, this reading would move the mark if its
  // chunk were stored. Moved all the same, the mark would vouch for messages the cache lacks.
  auto cached = cache({entry(5, true)}, 0, 20);
  ASSERT_FALSE(cached);
  EXPECT_EQ(cached.error().kind(), Error::Kind::Account);
  store->allow_writes();
  EXPECT_FALSE(store->get("cache:room-1:c:0"));
  EXPECT_EQ(text("cache:room-1:upto"), "10");
}

TEST_F(HistoryCache, UnreadableMessagesAboveTheTriedMark) {
  EXPECT_EQ(client->first_unreadable("room-1"), std::nullopt);
  EXPECT_EQ(client->last_unreadable("room-1"), std::nullopt);
  put_chunk("cache:room-1:c:0", {entry(12, false), entry(57, false), entry(90, false), entry(120, true)});
  put_chunk("cache:room-1:c:1", {entry(230, true)});
  put_text("cache:room-1:c:2", "unreadable chunk");
  EXPECT_EQ(client->first_unreadable("room-1"), 12u);
  // The first search looks strictly above this mark: 50 hides 12 and gives 57, and 90 hides 90
  // itself. The last search does not go by the mark, so it answers 90 both times.
  put_text("cache:room-1:unreadable-tried", "50");
  EXPECT_EQ(client->first_unreadable("room-1"), 57u);
  EXPECT_EQ(client->last_unreadable("room-1"), 90u);
  put_text("cache:room-1:unreadable-tried", "90");
  EXPECT_EQ(client->first_unreadable("room-1"), std::nullopt);
  EXPECT_EQ(client->last_unreadable("room-1"), 90u);
}

// Room ids go into keys unchanged, so room "a" lists the chunks of room "a:c:1" and the marks of
// room "a:c" under its own chunk prefix.
TEST_F(HistoryCache, ARoomLeavesTheKeysOfRoomsWhoseIdsExtendItsOwn) {
  put_chunk("cache:a:c:0", {entry(3, true, "m", "a")});
  // After the prefix cache:a:c: this key goes on with 1:c:0. Taken for one of room a's, its
  // unreadable seq 4 would show up in the searches below.
  put_chunk("cache:a:c:1:c:0", {entry(4, false, "m", "a:c:1")});
  put_text("cache:a:c:upto", "7");
  put_text("cache:a:c:unreadable-tried", "3");
  const auto before = [this](const std::string& key) { return text(key); };
  const auto others = std::map<std::string, std::optional<std::string>>{
      {"cache:a:c:1:c:0", before("cache:a:c:1:c:0")},
      {"cache:a:c:upto", before("cache:a:c:upto")},
      {"cache:a:c:unreadable-tried", before("cache:a:c:unreadable-tried")}};

  EXPECT_EQ(client->first_unreadable("a"), std::nullopt);
  EXPECT_EQ(client->last_unreadable("a"), std::nullopt);
  EXPECT_EQ(seqs(run(client->cached_history("a")).value().messages), std::vector<std::uint64_t>{3});
  EXPECT_EQ(seqs(run(client->cached_page("a", std::nullopt, 10)).value().messages), std::vector<std::uint64_t>{3});

  // A suffix that is no number counts as chunk 0 when pruning, so with 1000 as the oldest seq the
  // three other keys would be deleted too if they passed for room a's.
  ASSERT_TRUE(cache({}, 0, 0, 1000, "a"));
  EXPECT_FALSE(store->get("cache:a:c:0"));
  for (const auto& [key, value] : others) EXPECT_EQ(text(key), value) << key;
}

TEST_F(HistoryCache, PagesGoBackFromTheNewestOldestFirst) {
  ASSERT_TRUE(cache(run_of(1, 120), 0, 120));
  const struct {
    // `before` is exclusive: 71 with a limit of 50 gives 21 to 70. Passing the first seq of one
    // page as the next `before` therefore leaves no gap and repeats nothing.
    std::optional<std::uint64_t> before;
    std::uint32_t limit;
    std::uint64_t first;
    std::uint64_t last;
    bool more;
  } pages[] = {{std::nullopt, 50, 71, 120, true},
               {71, 50, 21, 70, true},
               {21, 50, 1, 20, false},
               {std::nullopt, 120, 1, 120, false},
               {1, 50, 0, 0, false}};
  for (const auto& expected : pages) {
    auto page = run(client->cached_page("room-1", expected.before, expected.limit));
    ASSERT_TRUE(page) << page.error();
    std::vector<std::uint64_t> want;
    for (std::uint64_t seq = expected.first; expected.first != 0 && seq <= expected.last; ++seq) want.push_back(seq);
    EXPECT_EQ(seqs(page->messages), want) << expected.before.value_or(0);
    EXPECT_EQ(page->more, expected.more) << expected.before.value_or(0);
    EXPECT_EQ(page->up_to, 120u);
  }
}

TEST_F(HistoryCache, APageEndingWithAChunkHasMoreOnlyWhenAnotherChunkFollows) {
  // Chunk 0 gets 150 to 199 and chunk 1 gets 200 to 250, which is 51 messages. A limit of 51 uses
  // up chunk 1 exactly, so `more` has to come from the chunk below. The second page uses up chunk
  // 0, and nothing lies below that.
  ASSERT_TRUE(cache(run_of(150, 250), 0, 250));
  auto newest = run(client->cached_page("room-1", std::nullopt, 51));
  ASSERT_TRUE(newest);
  EXPECT_EQ(seqs(newest->messages).front(), 200u);
  EXPECT_TRUE(newest->more);
  auto below = run(client->cached_page("room-1", 200, 50));
  ASSERT_TRUE(below);
  EXPECT_EQ(seqs(below->messages).front(), 150u);
  EXPECT_EQ(below->messages.size(), 50u);
  EXPECT_FALSE(below->more);
}

TEST_F(HistoryCache, AChunkKeyWithoutANumberIsSkippedByPagesButReadWithTheWholeHistory) {
  put_chunk("cache:room-1:c:x", {entry(5, false)});
  put_chunk("cache:room-1:c:1", {entry(230, true), entry(210, true)});
  put_chunk("cache:room-1:c:0", {entry(7, true)});
  put_text("cache:room-1:upto", "230");
  auto page = run(client->cached_page("room-1", std::nullopt, 10));
  ASSERT_TRUE(page);
  // Chunk 1 was stored as 230, 210, so the reader sorts what it reads. Chunk x has no number to
  // place it in the walk from newest to oldest, and it does not count for `more` either.
  EXPECT_EQ(seqs(page->messages), (std::vector<std::uint64_t>{7, 210, 230}));
  EXPECT_FALSE(page->more);
  auto history = run(client->cached_history("room-1"));
  ASSERT_TRUE(history);
  EXPECT_EQ(seqs(history->messages), (std::vector<std::uint64_t>{5, 7, 210, 230}));
  EXPECT_EQ(history->up_to, 230u);
}

TEST_F(HistoryCache, ALimitOfZeroAnswersWithoutLookingTheRoomUp) {
  // The zero limit is answered before the room id is checked: the same invalid id with a limit of
  // 1 is refused.
  auto empty = run(client->cached_page("not a/room", std::nullopt, 0));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->messages.empty());
  EXPECT_FALSE(empty->more);
  EXPECT_EQ(run(client->cached_page("not a/room", std::nullopt, 1)).error().message(), "room id isn't valid");
  EXPECT_EQ(run(client->cached_history("not a/room")).error().message(), "room id isn't valid");
}

// The readers take the room's lock, so that a reading never meets a chunk half merged, but load
// none of the room's state: a thousand rooms' previews cost no thousand groups, and a room whose
// saved group does not load still shows what this device cached of it.
TEST_F(HistoryCache, TheReadersTakeTheRoomsLockButLoadNoRoomState) {
  ASSERT_TRUE(cache(run_of(1, 3), 0, 3));
  // Loading this room would fail on this text, so the readings below succeed because they do not
  // load it.
  put_text("room:room-1:core", "not a saved room");
  auto page = run(client->cached_page("room-1", std::nullopt, 10));
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(seqs(page->messages), (std::vector<std::uint64_t>{1, 2, 3}));
  auto history = run(client->cached_history("room-1"));
  ASSERT_TRUE(history) << history.error();
  EXPECT_EQ(history->up_to, 3u);
  EXPECT_EQ(client->engines().loaded_count(), 0u);


  // The room's other work holds its lock: the reading waits until it lets go.
  ASSERT_TRUE(cache(run_of(1, 2), 0, 2, std::nullopt, "room-2"));
  std::optional<Result<RoomLock>> working = run(client->lock_room("room-2"));
  ASSERT_TRUE(*working) << working->error();
  auto waiting = loop.spawn(client->cached_page("room-2", std::nullopt, 10));
  loop.run_until_idle();
  EXPECT_FALSE(waiting.ready());
  // Ends the lock by destroying it. The loop has to run once more before the waiting reading can
  // take the lock and finish.
  working.reset();
  loop.run_until_idle();
  ASSERT_TRUE(waiting.ready());
  auto taken = waiting.take();
  ASSERT_TRUE(taken.has_value());
  const Result<CachedPage>& held = *taken;
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(seqs(held->messages), (std::vector<std::uint64_t>{1, 2}));
}

TEST_F(HistoryCache, WithCachingOffBothReadersAreEmptyOverStoredKeys) {
  ASSERT_TRUE(cache(run_of(1, 5), 0, 5));
  // The last argument turns caching off. This client shares the store the first one just filled,
  // so its empty answers, and a mark of 0 instead of 5, come from the setting.
  auto off = run(ChatClient::open("corvane", transport, store, events, std::make_shared<testing::NoUploads>(), false));
  ASSERT_TRUE(off) << off.error();
  auto history = run((*off)->cached_history("room-1"));
  ASSERT_TRUE(history);
  EXPECT_TRUE(history->messages.empty());
  EXPECT_EQ(history->up_to, 0u);
  auto page = run((*off)->cached_page("room-1", std::nullopt, 10));
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->messages.empty());
  EXPECT_EQ(page->up_to, 0u);
  // Not even the room id is looked at.
  EXPECT_TRUE(run((*off)->cached_history("not a/room")));
}

TEST(HistoryCacheKeys, ChunkNumbersAndTheKeysThatBelongToARoom) {
  // A plus sign and leading zeros are read; a minus sign, a space or trailing text makes the
  // suffix unreadable. kMax still reads, and one more gives nullopt instead of wrapping to 0.
  const struct {
    std::string text;
    std::optional<std::uint64_t> number;
  } numbers[] = {{"0", 0},
                 {"+7", 7},
                 {"007", 7},
                 {"", std::nullopt},
                 {"+", std::nullopt},
                 {"-", std::nullopt},
                 {"-1", std::nullopt},
                 {"1a", std::nullopt},
                 {" 1", std::nullopt},
                 {"18446744073709551615", kMax},
                 {"18446744073709551616", std::nullopt}};
  for (const auto& row : numbers) EXPECT_EQ(history_cache::chunk_number(row.text), row.number) << row.text;

  // A suffix need not be a number to belong to the room: x is room a's, though chunk_number does
  // not read it. 1:c:0 and the two mark names are refused, as keys of longer room ids.
  const struct {
    std::string key;
    std::optional<std::string_view> suffix;
  } keys[] = {{"cache:a:c:0", "0"},
              {"cache:a:c:x", "x"},
              {"cache:a:c:", ""},
              {"cache:a:c:1:c:0", std::nullopt},
              {"cache:a:c:upto", std::nullopt},
              {"cache:a:c:unreadable-tried", std::nullopt},
              {"cache:b:c:0", std::nullopt}};
  for (const auto& row : keys) EXPECT_EQ(history_cache::own_chunk_suffix("a", row.key), row.suffix) << row.key;
}

}  // namespace
}  // namespace corvane::chat
