// Re-reading the account's state in bulk, and the application's own life: refresh, the keys
// check, becoming active, the answer to a security alert and the push registration. Each re-checks
// the session generation after every wait: what an earlier session read never enters this one.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <span>

#include "app/async/Run.h"
#include "app/kit/service/APIPath.h"
#include "app/kit/service/UserMessage.h"
#include "app/model/AppModel.h"
#include "app/model/ModelLog.h"
#include "app/model/ReadMarks.h"

namespace corvane::app::model {

namespace {

// The newest cached messages that seed a room's log.
constexpr std::uint32_t kSeedPageSize = 150;
// Away longer than this, the socket is made anew and the state re-read.
constexpr auto kAwayThreshold = std::chrono::seconds(20);

void printRefreshFailure(const std::string& sentence) {
  printChatLine("refresh: " + sentence);
}

std::string pushRegistrationBody(const std::string& token) {
  const nlohmann::json body = {
      {"kind", "apns"}, {"token", token}, {"environment", "production"}, {"bundleId", "com.corvane.chat.mac"}};
  return body.dump();
}

}  // namespace

async::Task<void> AppModel::refresh() { return runRefresh(anchor_); }

async::Task<void> AppModel::checkKeys() { return runCheckKeys(anchor_); }

async::Task<std::string> AppModel::respondToSecurityAlert(SecurityAlert alert) {
  return runSecurityAnswer(anchor_, std::move(alert));
}

async::Task<void> AppModel::registerPush(std::string token) { return runRegisterPush(anchor_, std::move(token)); }

async::Task<void> AppModel::runRefresh(std::weak_ptr<ModelAnchor> anchor) {
  AppModel* model = alive(anchor);
  if (!model) co_return;
  ++model->started_.refreshes;
  if (!model->session_) co_return;
  const std::uint64_t generation = model->sessionGeneration_;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = model->session_;
  const std::shared_ptr<kit::ChatTransport> transport = model->transport_;
  const auto current = [&anchor, generation](AppModel*& now) {
    now = alive(anchor);
    return now != nullptr && now->sessionGeneration_ == generation;
  };

  std::optional<bridge::KeysNeed> keys;
  std::exception_ptr failure;
  try {
    keys = co_await session->need();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!current(model)) co_return;
  if (failure) {
    printRefreshFailure(kit::userMessage(failure));
    co_return;
  }
  model->account_.keys.set(*keys);

  std::string roomList;
  try {
    roomList = co_await session->listRooms();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!current(model)) co_return;
  if (failure) {
    printRefreshFailure(kit::userMessage(failure));
    co_return;
  }
  Decoded<std::vector<RoomSummary>> rooms = decodeRoomSummaries(roomList);
  if (!rooms) {
    printRefreshFailure(rooms.error().message);
    co_return;
  }
  model->directory_.rooms.set(keepReadMarks(std::move(*rooms), model->directory_.rooms.get()));

  std::optional<kit::HTTPResponse> peopleAnswer;
  try {
    if (!transport) throw bridge::NativeError::state("Not open");
    peopleAnswer = co_await transport->send("GET", "/people", std::nullopt, "application/json");
  } catch (...) {
    failure = std::current_exception();
  }
  if (!current(model)) co_return;
  if (failure) {
    printRefreshFailure(kit::userMessage(failure));
    co_return;
  }
  // Whatever the status: an error body does not decode, and the people stay as they were.
  const auto& body = peopleAnswer->body;
  if (Decoded<People> people =
          decodePeople(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()))) {
    std::map<std::string, Person> byUser;
    for (Person& person : people->people) byUser.emplace(person.userId, std::move(person));  // the first one stays
    model->directory_.people.set(std::move(byUser));
    model->presence_.forgetUnknownPresence(model->directory_);
  }

  co_await model->loadPrefs();
  if (!current(model)) co_return;
  co_await model->loadFlags();
  if (!current(model)) co_return;

  // A log from the device's cache for each room that has none when its turn comes, all seeded in
  // one change once every page is read.
  const std::vector<RoomSummary> listed = model->rooms();
  std::vector<std::pair<std::string, bridge::CachedPage>> seeds;
  for (const RoomSummary& summary : listed) {
    if (model->histories_.logs.get().count(summary.roomId) != 0) continue;
    std::optional<bridge::CachedPage> page;
    try {
      page = co_await session->cachedPage(summary.roomId, std::nullopt, kSeedPageSize);
    } catch (...) {
      page.reset();  // this room is not seeded; the others still are
    }
    if (!current(model)) co_return;
    if (page) seeds.emplace_back(summary.roomId, std::move(*page));
  }
  // Into the logs as they are now: lines that events merged meanwhile stay.
  std::vector<RoomHistories::Page> pages;
  pages.reserve(seeds.size());
  for (const auto& [room, page] : seeds) pages.push_back({room, page.messages, page.more});
  model->histories_.mergePages(pages, model->now());

  model->noteRoomHeads(model->rooms());

  for (const std::string& room : model->directory_.directRoomsWithoutMembers()) {
    async::spawnDetached(*model->services_.main, model->loadMembers(room));
  }
}

async::Task<void> AppModel::runCheckKeys(std::weak_ptr<ModelAnchor> anchor) {
  AppModel* model = alive(anchor);
  if (!model || !model->session_) co_return;
  const std::uint64_t generation = model->sessionGeneration_;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = model->session_;
  std::optional<bridge::KeysNeed> keys;
  try {
    keys = co_await session->need();
  } catch (...) {
    keys.reset();  // the keys stay as they are
  }
  model = alive(anchor);
  if (!model || model->sessionGeneration_ != generation) co_return;
  if (keys) model->account_.keys.set(*keys);
  if (model->keys() == bridge::KeysNeed::link) co_return;
  co_await runRefresh(anchor);
}

void AppModel::didBecomeActive() {
  const bool away = backgroundedAt && now() - *backgroundedAt > kAwayThreshold;
  backgroundedAt.reset();
  if (phase() != Phase::ready) return;
  if (away) {
    // A stopped socket never opens again: a new one for the same session takes its place.
    if (socket_) socket_->stop();
    if (session_) {
      socket_ = services_.makeSocket(session_, transport_);
      socket_->start();
    }
    async::spawnDetached(*services_.main, refresh());
  } else if (socket_) {
    socket_->start();
  }
  async::spawnDetached(*services_.main, loadFlags());
}

async::Task<std::string> AppModel::runSecurityAnswer(std::weak_ptr<ModelAnchor> anchor, SecurityAlert alert) {
  AppModel* model = alive(anchor);
  if (!model || !model->session_) throw bridge::NativeError::state("Not open");
  const std::uint64_t generation = model->sessionGeneration_;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = model->session_;
  if (alert.kind == "admin-recovery-pending" && alert.request) {
    try {
      co_await session->cancelRecovery(*alert.request);
    } catch (...) {
      // The lockdown runs whether the request could be cancelled or not.
    }
    model = alive(anchor);
    // The session was closed meanwhile: no account is locked down from a session of the past.
    if (!model || model->sessionGeneration_ != generation) throw bridge::NativeError::state("Not open");
  }
  // The new recovery key goes only to the caller, who shows it once; it is never printed.
  co_return co_await session->lockdown(alert.device);
}

async::Task<void> AppModel::runRegisterPush(std::weak_ptr<ModelAnchor> anchor, std::string token) {
  AppModel* model = alive(anchor);
  if (!model || !model->session_ || !model->transport_) co_return;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = model->session_;
  const std::shared_ptr<kit::ChatTransport> transport = model->transport_;
  std::exception_ptr failure;
  try {
    const std::string path = kit::apiPath("/devices/{}/push", {session->deviceId()});
    const std::string body = pushRegistrationBody(token);
    // A refused registration goes unnoticed: the status is not read.
    (void)co_await transport->send("PUT", path, bridge::Bytes(body.begin(), body.end()), "application/json");
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    std::printf("push registration failed: %s\n", kit::userMessage(failure).c_str());
    std::fflush(stdout);
  }
}

}  // namespace corvane::app::model
