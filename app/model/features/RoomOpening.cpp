/*
 * Brings a room's log forward from the service and backward from the device's cache. `open` reads
 * only rooms whose load is settled, from the position recorded for them, and queues the rest;
 * `loadOlder` pages back from the log's first line. The shared histories may change while either
 * waits for the session, so both copy the position they need before the wait and look the room up
 * again after it.
 */
#include "app/model/features/RoomOpening.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "app/model/DeferredCall.h"
#include "app/model/ModelLog.h"

namespace corvane::app::model {

namespace {

constexpr std::uint32_t kOlderPageSize = 150;

bool loadIsSettled(RoomLoad::Status status) {
  return status == RoomLoad::Status::done || status == RoomLoad::Status::cached;
}

Instant nowOn(const kit::KitClock& clock) { return std::chrono::time_point_cast<Instant::duration>(clock.now()); }

}  // namespace

async::Task<Done> RoomOpening::open(std::string room) {
  ++begun_;
  const std::shared_ptr<SessionScope> scope = access_.scope;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  if (!session) co_return std::unexpected(Failure::cancelled());
  const auto& loads = histories_.loads.get();
  const auto record = loads.find(room);
  if (record == loads.end() || !loadIsSettled(record->second.status)) {
    loader_.enqueue(room);
    co_return Done{};
  }
  const std::uint64_t after = record->second.after;

  Outcome<std::vector<bridge::ChatMessage>> messages = co_await asOutcome(
      scope->guard(deferredCall([&session, &room, &after] { return session->history(room, after); })));
  if (!messages) {
    // A failure not meant to be shown goes back without a printed line and without handing the
    // room to the loader.
    if (!messages.error().shown()) co_return std::unexpected(std::move(messages.error()));
    printChatLine("load " + room + ": " + messages.error().message);
    loader_.enqueue(room);
    co_return std::unexpected(std::move(messages.error()));
  }

  histories_.merge(room, *messages, nowOn(*clock_));

  // `at` below would throw for a record removed during the wait.
  if (!histories_.loads.get().contains(room)) co_return Done{};
  std::uint64_t newest = 0;
  bool unreadable = false;
  for (const bridge::ChatMessage& message : *messages) {
    newest = std::max(newest, message.seq);
    // Its number still moves the position on: from 40, with 41 readable and 42 not, `after`
    // becomes 42 and a settled status partial, so the next opening goes to the loader.
    if (!message.payloadJson) unreadable = true;
  }
  histories_.loads.edit([&room, newest, unreadable](std::map<std::string, RoomLoad>& all) {
    RoomLoad& load = all.at(room);
    // An empty answer leaves `newest` at 0, and the maximum keeps the position from going back.
    load.after = std::max(load.after, newest);
    load.head = std::max(load.head, load.after);
    // A load queued or started during the read keeps its status: the loader owns it now.
    if (unreadable && loadIsSettled(load.status)) load.status = RoomLoad::Status::partial;
  });
  co_return Done{};
}

async::Task<Done> RoomOpening::loadOlder(std::string room) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  if (!session) co_return std::unexpected(Failure::cancelled());
  const auto& logs = histories_.logs.get();
  const auto found = logs.find(room);
  if (found == logs.end() || !found->second.more) co_return Done{};
  const auto& seqs = found->second.bySeq();
  if (seqs.empty()) co_return Done{};
  const std::uint64_t oldest = seqs.front();

  Outcome<bridge::CachedPage> page = co_await asOutcome(scope->guard(
      deferredCall([&session, &room, &oldest] { return session->cachedPage(room, oldest, kOlderPageSize); })));
  if (!page) co_return std::unexpected(std::move(page.error()));
  // A log that a reset cleared meanwhile belongs to no session any more: the page is dropped.
  if (!histories_.logs.get().contains(room)) co_return Done{};
  const RoomHistories::Page older{room, page->messages, page->more};
  // The span only points at `older`, which therefore has to live until the merge returns.
  histories_.mergePages(std::span<const RoomHistories::Page>(&older, 1), nowOn(*clock_));
  co_return Done{};
}

}  // namespace corvane::app::model
