#include "app/model/features/Refresh.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <cstdio>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/async/Run.h"
#include "app/kit/service/APIPath.h"
#include "app/model/DeferredCall.h"
#include "app/model/ModelLog.h"
#include "app/model/Notices.h"
#include "app/model/IgnoringAnswer.h"
#include "app/model/PoolWork.h"
#include "app/model/values/ReadMarks.h"

namespace corvane::app::model {

namespace {

// The newest cached messages that seed a room's log.
constexpr std::uint32_t kSeedPageSize = 150;

// The refresh ends with the failure (its line is printed once it is known whether it is tried again).
Done endedBy(Failure failure) { return std::unexpected(std::move(failure)); }

// What a room list this client cannot decode is said as, rather than in the decoder's words.
constexpr const char* kUndecodableList = "Your conversations couldn't be loaded. Try again.";

// Failed attempts in a row counted at most this far: the wait stopped growing long before.
constexpr int kMostRetriesCounted = 1000;

std::string pushRegistrationBody(const std::string& token) {
  const nlohmann::json body = {
      {"kind", "apns"}, {"token", token}, {"environment", "production"}, {"bundleId", "com.corvane.chat.mac"}};
  return body.dump();
}

std::string_view bodyText(const kit::Bytes& body) { return {reinterpret_cast<const char*>(body.data()), body.size()}; }

// One job of the pool is started for this many rooms to seed: enough jobs that every thread of the
// pool takes part, however many it has. The rooms themselves are handed out one at a time.
constexpr std::size_t kSeedRoomsPerJob = 16;
// The rooms seeded before the list shows, in its order: more than a tall window's first screen
// holds, so that the rows in view show their names and previews from the first frame, while the
// rest of a long list is seeded behind it. Their jobs go to the pool first, two rooms a job, so
// that every thread takes part in them before any takes a room of the rest.
constexpr std::size_t kFirstScreenRooms = 24;
constexpr std::size_t kFirstScreenRoomsPerJob = 2;

// Kept in a deque: a log made from a page points into it, and a page read later moves no other.
using SeedPages = std::deque<std::pair<std::string, bridge::CachedPage>>;

// The listed rooms to seed, taken one at a time by whichever job comes next: a job whose thread is
// held up (the machine busy with other work) keeps at most one room from the others, instead of a
// share of them while the rest of the pool waits.
struct SeedRooms {
  explicit SeedRooms(std::vector<std::string> listed) : rooms(std::move(listed)) {}
  // The position of the next room nobody took yet; none once all are taken.
  std::optional<std::size_t> take() {
    // A job stops at its first miss: the count passes the rooms by at most the number of jobs.
    const std::size_t at = next.fetch_add(1, std::memory_order_relaxed);
    if (at >= rooms.size()) return std::nullopt;
    return at;
  }
  const std::vector<std::string> rooms;
  std::atomic<std::size_t> next = 0;
};

// What one job seeded: the pages it read, a log of its own made from each (pointing into it) with
// the room's place in the list, and the reach of each page that holds its room's whole cache.
struct SeedShare {
  std::shared_ptr<const SeedPages> pages;
  std::vector<RoomHistories::SeedLog> logs;
  std::vector<std::size_t> listedAt;
  std::vector<std::pair<std::string, HistoryReach>> wholeCaches;
};

// Reads the cached pages of the rooms it takes and merges each into a seed log; run on the pool,
// where the core opens the rooms, reads the device store and decodes the lines for the thread that
// polls it, with the session's token.
async::Task<SeedShare> seedShare(std::shared_ptr<bridge::ChatSessionProtocol> session,
                                 std::shared_ptr<SeedRooms> rooms, Instant now) {
  auto pages = std::make_shared<SeedPages>();
  SeedShare share;
  while (const std::optional<std::size_t> at = rooms->take()) {
    // The session ended: no more of its rooms are read.
    co_await async::checkCancellation();
    const std::string& room = rooms->rooms[*at];
    std::optional<bridge::CachedPage> page;
    try {
      page.emplace(co_await session->cachedPage(room, std::nullopt, kSeedPageSize));
    } catch (const async::CancelledError&) {
      throw;
    } catch (...) {
      // A page that could not be read leaves this room unseeded; the others still are.
    }
    if (!page) continue;
    const auto& [name, kept] = pages->emplace_back(room, std::move(*page));
    share.logs.push_back(RoomHistories::makeSeedLog(name, kept.messages, kept.more, now));
    share.listedAt.push_back(*at);
    if (!kept.more) share.wholeCaches.emplace_back(name, historyReach(kept.messages, kept.upTo));
  }
  share.pages = std::move(pages);
  co_return share;
}

using SeedRun = StartedOnPool<SeedShare>;

// The seeding of the listed rooms not seeded yet: the first screen's rooms, and the rest behind
// them, whose ids `later` holds (sorted).
struct Seeding {
  std::shared_ptr<SeedRun> firstScreen;
  std::shared_ptr<SeedRun> rest;
  std::vector<std::string> later;
};

// The room list read, and the seeding of its rooms not seeded when it was read, begun on the
// pool as soon as the list is decoded there: the pages are read while the main thread goes on.
struct ReadList {
  Decoded<std::vector<RoomSummary>> rooms;
  Seeding seeding;
};

// The jobs that seed `rooms`, about `perJob` rooms a job.
std::shared_ptr<SeedRun> seedRun(async::Executor& pool, const std::shared_ptr<bridge::ChatSessionProtocol>& session,
                                 std::vector<std::string> rooms, std::size_t perJob, Instant now,
                                 const async::CancellationToken& token) {
  const std::size_t jobs = (rooms.size() + perJob - 1) / perJob;
  const auto shared = std::make_shared<SeedRooms>(std::move(rooms));
  std::vector<async::Task<SeedShare>> shares;
  shares.reserve(jobs);
  for (std::size_t job = 0; job < jobs; ++job) shares.push_back(seedShare(session, shared, now));
  return std::make_shared<SeedRun>(pool, std::move(shares), token);
}

// Starts the seeding of the listed rooms not in `seeded` (sorted), in the list's order: the first
// screen's rooms, then the rest.
Seeding startSeeding(async::Executor& pool, const std::shared_ptr<bridge::ChatSessionProtocol>& session,
                     const std::vector<RoomSummary>& listed, const std::vector<std::string>& seeded, Instant now,
                     const async::CancellationToken& token) {
  std::vector<std::string> first;
  std::vector<std::string> rest;
  first.reserve(std::min(listed.size(), kFirstScreenRooms));
  for (const RoomSummary& summary : listed) {
    if (std::binary_search(seeded.begin(), seeded.end(), summary.roomId)) continue;
    (first.size() < kFirstScreenRooms ? first : rest).push_back(summary.roomId);
  }
  Seeding seeding;
  seeding.later = rest;
  std::sort(seeding.later.begin(), seeding.later.end());
  // Posted first, so that the pool's threads take the first screen's rooms before any other.
  seeding.firstScreen = seedRun(pool, session, std::move(first), kFirstScreenRoomsPerJob, now, token);
  seeding.rest = seedRun(pool, session, std::move(rest), kSeedRoomsPerJob, now, token);
  return seeding;
}

// The seed logs of the shares in the order of their rooms, whichever job made them, without the
// rooms deleted here since `removalsAtRead`; and the reach of each page that held its room's whole
// cache.
struct PlacedSeeds {
  std::vector<RoomHistories::SeedLog> seeds;
  std::unordered_map<std::string, HistoryReach> wholeCaches;
};

PlacedSeeds placeSeeds(std::vector<SeedShare>& made, const RoomDirectory& directory, std::size_t removalsAtRead) {
  std::size_t seeded = 0;
  std::size_t places = 0;
  for (const SeedShare& share : made) {
    seeded += share.logs.size();
    for (const std::size_t at : share.listedAt) places = std::max(places, at + 1);
  }
  std::vector<RoomHistories::SeedLog*> inListOrder(places, nullptr);
  PlacedSeeds placed;
  placed.wholeCaches.reserve(seeded);
  for (SeedShare& share : made) {
    for (std::size_t each = 0; each < share.logs.size(); ++each) inListOrder[share.listedAt[each]] = &share.logs[each];
    for (auto& [room, reach] : share.wholeCaches) placed.wholeCaches.emplace(std::move(room), reach);
  }
  placed.seeds.reserve(seeded);
  for (RoomHistories::SeedLog* seed : inListOrder) {
    if (seed != nullptr && !directory.removedSince(removalsAtRead, seed->room)) placed.seeds.push_back(std::move(*seed));
  }
  return placed;
}

// The summaries of `rooms` whose ids are (or are not, with `in` false) in `ids` (sorted).
std::vector<RoomSummary> roomsWhoseIds(const std::vector<RoomSummary>& rooms, const std::vector<std::string>& ids,
                                       bool in) {
  std::vector<RoomSummary> chosen;
  for (const RoomSummary& room : rooms) {
    if (std::binary_search(ids.begin(), ids.end(), room.roomId) == in) chosen.push_back(room);
  }
  return chosen;
}

}  // namespace

async::Task<Done> Refresh::run() {
  ++begun_;
  const std::shared_ptr<SessionScope> scope = access_.scope;
  const std::shared_ptr<Retries> retries = retries_;
  const std::uint64_t endedBefore = retries->ended;
  Done done = co_await attempt();
  // Cancelled: the session ended (and its retries with it), or there was none.
  if (done || done.error().shown()) noteAttempt(scope, retries, endedBefore, done);
  co_return done;
}

void Refresh::noteAttempt(const std::shared_ptr<SessionScope>& scope, const std::shared_ptr<Retries>& retries,
                          std::uint64_t endedBefore, const Done& done) {
  // Another attempt ended while this one ran: what this one met was met already.
  const bool overlapped = retries->ended != endedBefore;
  ++retries->ended;
  if (!done && retriesRefresh(done.error()) && overlapped && retries->failures == 0) {
    // The one that ended first read the list, or failed for good: nothing is left to try again.
    printChatLine("refresh: " + done.error().message);
    return;
  }
  if (done || !retriesRefresh(done.error())) {
    if (!done) {
      printChatLine("refresh: " + done.error().message);
      // Nothing reads the list again by itself: the person is told why it is not there, instead of
      // being told it is still being read.
      Notices& notices = parts_.notices;
      if (notices.roomsUnread.get()) {
        notices.roomListFailure.set(done.error().kind == Failure::Kind::decoding ? std::string(kUndecodableList)
                                                                                  : done.error().message);
        notices.roomsUnread.set(false);
      }
    }
    // A retry still waiting ends: nothing is left for it to read again.
    retries->failures = 0;
    retries->wait->wake();
    return;
  }
  if (!overlapped) retries->failures = std::min(retries->failures + 1, kMostRetriesCounted);
  const std::chrono::milliseconds delay = openingRetryDelay(retries->failures);
  printChatLine("refresh: " + done.error().message + " (trying again in " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(delay).count()) + " s)");
  if (retries->running) return;
  retries->running = true;
  scope->spawn(*services_.main, retrying(scope, retries), scope->token());
}

async::Task<void> Refresh::retrying(std::shared_ptr<SessionScope> scope, std::shared_ptr<Retries> retries) {
  while (retries->failures > 0) {
    const Done waited = co_await asOutcome(scope->guard(RetryWait::wait(
        retries->wait, services_.timers, openingRetryDelay(retries->failures), scope->token())));
    // The session ended: so did its retries.
    if (!waited) co_return;
    // Another refresh succeeded meanwhile, or failed for good.
    if (retries->failures == 0) break;
    ++begun_;
    const std::uint64_t endedBefore = retries->ended;
    const Done done = co_await attempt();
    if (!done && !done.error().shown()) co_return;
    noteAttempt(scope, retries, endedBefore, done);
  }
  retries->running = false;
}

void Refresh::retryNow() { retries_->wait->wake(); }

void Refresh::spawnInScope(async::Task<void> task) {
  const std::shared_ptr<SessionScope>& scope = access_.scope;
  scope->spawn(*services_.main, std::move(task), scope->token());
}

Instant Refresh::now() const { return std::chrono::time_point_cast<Instant::duration>(services_.clock->now()); }

async::Task<Done> Refresh::attempt() {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  if (!session) co_return std::unexpected(Failure::cancelled());
  const std::shared_ptr<kit::ChatTransport> transport = access_.transport;

  Outcome<bridge::KeysNeed> keys =
      co_await asOutcome(scope->guard(deferredCall([&session] { return session->need(); })));
  if (!keys) co_return endedBy(std::move(keys.error()));
  reloads_.noteKeys(*keys);

  // A room deleted here while this refresh goes on is still in a list read before the deletion;
  // one listed here from what came for it meanwhile may not be in it yet.
  const std::size_t removalsAtRead = parts_.directory.removalsSoFar();
  const std::size_t placeholdersAtRead = parts_.directory.placeholdersSoFar();
  Outcome<std::string> roomList =
      co_await asOutcome(scope->guard(deferredCall([&session] { return session->listRooms(); })));
  if (!roomList) co_return endedBy(std::move(roomList.error()));
  // Decoded on the pool (a list of a thousand rooms takes a while), where the seeding of the rooms
  // not seeded yet then begins at once, beside the people, preferences and flags read here.
  const Instant now = this->now();
  // A room whose log an event made before its cached page was read is seeded too: the page goes
  // under the lines that came live.
  const std::set<std::string>& seededSoFar = parts_.histories.cacheSeeded;
  std::vector<std::string> seededRooms(seededSoFar.begin(), seededSoFar.end());
  // Made before the await: GCC 12 destroys a lambda's moved captures twice inside one.
  std::function<ReadList()> read = [list = std::move(*roomList), seededRooms = std::move(seededRooms), session,
                                    pool = services_.pool, token = scope->token(), now] {
    ReadList answer{decodeRoomSummaries(list), {}};
    if (answer.rooms) answer.seeding = startSeeding(*pool, session, *answer.rooms, seededRooms, now, token);
    return answer;
  };
  Outcome<ReadList> rooms = co_await asOutcome(scope->guard(onPool<ReadList>(services_.pool, std::move(read))));
  if (!rooms) co_return endedBy(std::move(rooms.error()));
  if (!rooms->rooms) {
    co_return endedBy(Failure{Failure::Kind::decoding, std::move(rooms->rooms.error().message), {}, {}});
  }
  // Ending before it is awaited cancels the seeding.
  const Seeding seeding = std::move(rooms->seeding);
  // The list is shown once the people and its first screen's cached logs are in, so that its first
  // frame has the names this device knows; a refresh that ends before them still shows it.
  std::vector<RoomSummary> listed = std::move(*rooms->rooms);
  RoomDirectory& directory = parts_.directory;
  Notices& notices = parts_.notices;
  const auto showRooms = [&directory, &notices, &listed, removalsAtRead, placeholdersAtRead] {
    std::vector<RoomSummary> shown = directory.withPlaceholdersSince(
        placeholdersAtRead, directory.withoutRoomsRemovedSince(removalsAtRead, std::move(listed)));
    directory.rooms.set(keepReadMarks(std::move(shown), directory.rooms.get()));
    notices.roomsUnread.set(false);
    notices.roomListFailure.set(std::nullopt);
  };

  if (!transport) {
    showRooms();
    co_return endedBy(Failure::of(std::make_exception_ptr(bridge::NativeError::state("Not open"))));
  }
  Outcome<kit::HTTPResponse> peopleAnswer = co_await asOutcome(scope->guard(
      deferredCall([&transport] { return transport->send("GET", "/people", std::nullopt, "application/json"); })));
  if (!peopleAnswer) {
    if (peopleAnswer.error().shown()) showRooms();
    co_return endedBy(std::move(peopleAnswer.error()));
  }
  // Whatever the status: an error body does not decode, and the people stay as they were.
  if (Decoded<People> people = decodePeople(bodyText(peopleAnswer->body))) {
    std::map<std::string, Person> byUser;
    for (Person& person : people->people) byUser.emplace(person.userId, std::move(person));  // the first one stays
    directory.people.set(std::move(byUser));
    parts_.presence.forgetUnknownPresence(directory);
  }

  // Their failures keep what is shown; only the end of the session ends the refresh here.
  if (Done prefs = co_await asOutcome(scope->guard(ignoringAnswer(reloads_.preferences.load()))); !prefs) co_return std::move(prefs);
  if (Done flags = co_await asOutcome(scope->guard(ignoringAnswer(reloads_.followUps.load()))); !flags) co_return std::move(flags);

  // A log from the device's cache for each listed room not seeded when the list was read: the
  // pages are read and merged on the pool, in shares of rooms (with hundreds of rooms, reading,
  // decoding and merging them is most of the opening's work); the logs then join the logs as they
  // are now, in one change: lines that events merged meanwhile stay, and a room deleted here
  // meanwhile gets no log back. The list shows once its first screen's rooms are in; the rest
  // join it as they come.
  Outcome<std::vector<SeedShare>> first = co_await asOutcome(scope->guard(seeding.firstScreen->results()));
  if (!first) {
    if (first.error().shown()) showRooms();
    co_return endedBy(std::move(first.error()));
  }
  PlacedSeeds placed = placeSeeds(*first, directory, removalsAtRead);
  parts_.histories.addSeedLogs(std::move(placed.seeds), now);
  releaseOnPool(services_.pool, std::move(*first));
  showRooms();

  // A room whose seed page held its whole cache is not read again by the loader; the rooms still
  // being seeded show as loading, and are handed to it with their pages.
  reloads_.loader.holdForSeeding(roomsWhoseIds(directory.rooms.get(), seeding.later, true));
  reloads_.loader.noteRoomHeads(roomsWhoseIds(directory.rooms.get(), seeding.later, false), placed.wholeCaches);
  for (const std::string& room : directory.directRoomsWithoutMembers()) {
    spawnInScope(ignoringAnswer(reloads_.membership.load(room)));
  }

  Outcome<std::vector<SeedShare>> rest = co_await asOutcome(scope->guard(seeding.rest->results()));
  if (!rest) co_return endedBy(std::move(rest.error()));
  placed = placeSeeds(*rest, directory, removalsAtRead);
  parts_.histories.addSeedLogs(std::move(placed.seeds), now);
  releaseOnPool(services_.pool, std::move(*rest));
  reloads_.loader.noteRoomHeads(roomsWhoseIds(directory.rooms.get(), seeding.later, true), placed.wholeCaches);
  co_return Done{};
}

async::Task<Done> Refresh::checkKeys() {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  if (!session) co_return std::unexpected(Failure::cancelled());
  Outcome<bridge::KeysNeed> keys =
      co_await asOutcome(scope->guard(deferredCall([&session] { return session->need(); })));
  // A failed read keeps the keys as they are.
  if (!keys && !keys.error().shown()) co_return std::unexpected(std::move(keys.error()));
  if (keys) reloads_.noteKeys(*keys);
  if (parts_.account.keys.get() == bridge::KeysNeed::link) co_return Done{};
  co_return co_await run();
}

void Refresh::becameActive() {
  if (parts_.phase.get() != AppPhase::ready) return;
  if (parts_.socket) parts_.socket->start();
  spawnInScope(ignoringAnswer(reloads_.followUps.load()));
}

void Refresh::socketOpened() {
  retryNow();
  if (openedBefore_) spawnInScope(ignoringAnswer(run()));
  openedBefore_ = true;
}

async::Task<std::string> Refresh::answerSecurityAlert(SecurityAlert alert) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  if (!session) throw bridge::NativeError::state("Not open");
  if (alert.kind == "admin-recovery-pending" && alert.request) {
    bool ended = false;
    try {
      co_await scope->guard(deferredCall([&session, &alert] { return session->cancelRecovery(*alert.request); }));
    } catch (const async::CancelledError&) {
      ended = true;
    } catch (...) {
      // The lockdown runs whether the request could be cancelled or not.
    }
    // No account is locked down from a session of the past.
    if (ended) throw bridge::NativeError::state("Not open");
  }
  // The new recovery key goes only to the caller, who shows it once; it is never printed.
  co_return co_await session->lockdown(alert.device);
}

async::Task<Done> Refresh::registerPush(std::string token) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  const std::shared_ptr<kit::ChatTransport> transport = access_.transport;
  if (!session || !transport) co_return std::unexpected(Failure::cancelled());
  // An id that would leave its segment fails before anything is sent.
  std::optional<Failure> badPath;
  std::string path;
  try {
    path = kit::apiPath("/devices/{}/push", {session->deviceId()});
  } catch (...) {
    badPath = Failure::of(std::current_exception());
  }
  const std::string body = pushRegistrationBody(token);
  Outcome<kit::HTTPResponse> sent = std::unexpected(badPath.value_or(Failure::cancelled()));
  if (!badPath) {
    // A refused registration goes unnoticed: the status is not read.
    sent = co_await asOutcome(scope->guard(deferredCall([&transport, &path, &body] {
      return transport->send("PUT", path, bridge::Bytes(body.begin(), body.end()), "application/json");
    })));
  }
  if (sent) co_return Done{};
  if (sent.error().shown()) {
    std::printf("push registration failed: %s\n", sent.error().message.c_str());
    std::fflush(stdout);
  }
  co_return std::unexpected(std::move(sent.error()));
}

}  // namespace corvane::app::model
