#pragma once
// The room sheets' world for widget tests: people, rooms, logs and members as set, and every
// operation noted; an operation the test holds waits until the test answers it. Over the fake
// signed-in facts and the components' fake, on an executor the test drains.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/rooms/PhotoFile.h"
#include "app/desktop/rooms/RoomSheetsContext.h"

namespace corvane::app::desktop::testing {

class FakeRoomSheetsModel final : public RoomSheetsModel {
 public:
  explicit FakeRoomSheetsModel(std::shared_ptr<FakeSignedInFacts> shared) : facts_(std::move(shared)) {}

  std::map<std::string, model::Person> peopleMap;
  std::vector<model::RoomSummary> roomList;
  std::map<std::string, model::RoomLog> logs;
  std::map<std::string, std::vector<model::RoomMember>> memberLists;
  std::map<std::string, std::string> partners;
  bool busyFlag = false;
  std::optional<std::string> errorText;
  bool session = true;

  // Every operation, as "createRoom group [bob,carol] Launch full", "addMembers r1 [carol]",
  // "setRoomPhoto r1 1234 bytes", "send r1 {json}", "openRoom r1".
  std::vector<std::string> calls;
  // The room-state messages sent, parsed.
  std::vector<nlohmann::json> sent;
  // While held, the operation waits for the test's answer; otherwise it answers at once with the
  // value set here.
  bool holdCreate = false;
  std::optional<std::string> createdRoom = "new-room";
  PendingLoads<std::optional<std::string>> creations;
  bool holdAdd = false;
  bool addSucceeds = true;
  PendingLoads<bool> additions;
  bool photoSucceeds = true;
  bool holdPhoto = false;
  PendingLoads<bool> photos;
  bool sendSucceeds = true;
  // What a failed operation puts in the banner.
  std::string failureSentence = "That didn't work.";

  const SignedInFacts& facts() const override { return *facts_; }
  const std::map<std::string, model::Person>& people() const override { return peopleMap; }
  const std::vector<model::RoomSummary>& rooms() const override { return roomList; }
  const model::RoomLog* roomLog(const std::string& roomId) const override {
    const auto found = logs.find(roomId);
    return found == logs.end() ? nullptr : &found->second;
  }
  const std::vector<model::RoomMember>* members(const std::string& roomId) const override {
    const auto found = memberLists.find(roomId);
    return found == memberLists.end() ? nullptr : &found->second;
  }
  bool busy() const override { return busyFlag; }
  std::optional<std::string> error() const override { return errorText; }
  std::optional<std::string> dmPartner(const std::string& roomId) const override {
    const auto found = partners.find(roomId);
    return found == partners.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
  std::string mentionHandle(const std::string& user) const override {
    const std::string name = facts_->personName(user);
    return name.substr(0, name.find(' '));
  }

  async::Task<std::optional<std::string>> createRoom(RoomToCreate room) override {
    std::string call = "createRoom " + std::string(room.kind.text()) + " [" + joined(room.members) + "] " +
                       room.name.value_or("-") + " " + room.historyMode.value_or("-");
    calls.push_back(call);
    if (holdCreate) co_return co_await creations.ask(call);
    if (!createdRoom) fail();
    co_return createdRoom;
  }
  async::Task<bool> addMembers(std::string roomId, std::vector<std::string> users) override {
    std::sort(users.begin(), users.end());
    std::string call = "addMembers " + roomId + " [" + joined(users) + "]";
    calls.push_back(call);
    if (holdAdd) co_return co_await additions.ask(call);
    if (!addSucceeds) fail();
    co_return addSucceeds;
  }
  async::Task<bool> setRoomPhoto(std::string roomId, std::vector<std::uint8_t> jpeg) override {
    std::string call = "setRoomPhoto " + roomId + " " + std::to_string(jpeg.size()) + " bytes";
    calls.push_back(call);
    if (holdPhoto) co_return co_await photos.ask(call);
    if (!photoSucceeds) fail();
    co_return photoSucceeds && session;
  }
  async::Task<SendResult> sendNow(std::string roomId, model::Payload payload) override {
    if (!session) co_return SendResult::noSession;
    calls.push_back("send " + roomId);
    sent.push_back(nlohmann::json::parse(payload.json()));
    if (!sendSucceeds) {
      fail();
      co_return SendResult::failed;
    }
    co_return SendResult::sent;
  }
  async::Task<void> openRoom(std::string roomId) override {
    calls.push_back("openRoom " + roomId);
    co_return;
  }
  async::Task<std::optional<QImage>> readPhoto(QString path) override { co_return readPhotoFile(path); }

  void tell(model::AppField field) { emit changed(field); }

 private:
  static std::string joined(const std::vector<std::string>& ids) {
    std::string text;
    for (const std::string& id : ids) text += (text.empty() ? "" : ",") + id;
    return text;
  }
  void fail() {
    errorText = failureSentence;
    emit changed(model::AppField::error);
  }
  std::shared_ptr<FakeSignedInFacts> facts_;
};

// The fakes and the executor the sheets run their tasks on; held operations still waiting at the
// end are dropped, and their tasks run to their end before the executor goes.
struct RoomSheetsHarness {
  ComponentHarness components;
  std::shared_ptr<FakeRoomSheetsModel> model = std::make_shared<FakeRoomSheetsModel>(components.facts);

  RoomSheetsHarness() = default;
  RoomSheetsHarness(const RoomSheetsHarness&) = delete;
  RoomSheetsHarness& operator=(const RoomSheetsHarness&) = delete;
  ~RoomSheetsHarness() {
    model->creations.waiting.clear();
    model->additions.waiting.clear();
    model->photos.waiting.clear();
    drain();
  }

  RoomSheetsContext context() {
    RoomSheetsContext context;
    context.model = model;
    context.components = components.context();
    return context;
  }
  void drain() { components.drain(); }
  // A person of the organisation, with the facts' name.
  void addPerson(const std::string& id, std::optional<std::string> name) {
    model->peopleMap[id] = model::Person{id, name};
    if (name) components.facts->names[id] = *name;
  }
  void addRoom(const std::string& id, model::RoomType type, std::string state = "active") {
    model::RoomSummary room;
    room.roomId = id;
    room.type = type;
    room.state = std::move(state);
    model->roomList.push_back(room);
  }
};

}  // namespace corvane::app::desktop::testing
