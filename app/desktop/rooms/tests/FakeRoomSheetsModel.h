#pragma once
// The room sheets' world for widget tests: people, rooms, logs and members as set, and every
// operation noted; an operation the test holds waits until the test answers it. Over the fake
// signed-in facts and the components' fake, on an executor the test drains.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/components/PhotoFile.h"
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

  // The details sheet's world. Every operation is noted in `calls` too: "loadMembers r1",
  // "loadRoomSettings r1", "updateRoomPrefs r1", "saveRoomSettings r1 {json}", "hideRoom r1",
  // "leaveRoom r1", "deleteRoom r1", "setRole r1 anna moderator", "removeMember r1 anna",
  // "loadHooks r1", "createHook r1 GitHub", "deleteHook r1 h1", "securityCode anna".
  model::UserPrefs prefsValue;
  std::map<std::string, model::RoomSettings> settings;
  std::map<std::string, std::string> marks;  // user -> verified key text
  std::map<std::string, std::vector<model::Hook>> hooks;
  std::map<std::string, model::SecurityCode> codes;  // none listed: no code
  bool prefsSaveSucceeds = true;
  bool membersLoadSucceeds = true;
  bool settingsLoadSucceeds = true;
  bool hooksLoadSucceeds = true;
  bool saveSettingsSucceeds = true;
  bool leaveSucceeds = true;
  bool deleteSucceeds = true;
  bool hookSucceeds = true;
  std::string hookRoot = "https://api.example.test/hooks/";
  bool holdLeave = false;
  bool holdDelete = false;
  PendingLoads<bool> exits;  // leaving and deleting
  bool holdSettings = false;
  PendingLoads<bool> settingsSaves;
  bool holdHook = false;
  PendingLoads<std::optional<std::string>> hookCreations;
  bool holdCode = false;
  PendingLoads<std::optional<model::SecurityCode>> codeLoads;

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
  void showFailure(const model::Failure& failure) override {
    if (!failure.shown()) return;
    errorText = failure.message;
    emit changed(model::AppField::error);
  }
  std::optional<std::string> dmPartner(const std::string& roomId) const override {
    const auto found = partners.find(roomId);
    return found == partners.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
  std::string mentionHandle(const std::string& user) const override {
    const std::string name = facts_->personName(user);
    return name.substr(0, name.find(' '));
  }

  // A held creation answered with none ends as a cancellation; one that fails at once is refused
  // with `failureSentence`.
  async::Task<model::Outcome<std::string>> createRoom(RoomToCreate room) override {
    std::string call = "createRoom " + std::string(room.kind.text()) + " [" + joined(room.members) + "] " +
                       room.name.value_or("-") + " " + room.historyMode.value_or("-");
    calls.push_back(call);
    if (holdCreate) {
      std::optional<std::string> made = co_await creations.ask(call);
      if (!made) co_return std::unexpected(model::Failure::cancelled());
      co_return std::move(*made);
    }
    if (!createdRoom) co_return std::unexpected(refusal());
    co_return *createdRoom;
  }
  async::Task<model::Done> addMembers(std::string roomId, std::vector<std::string> users) override {
    std::sort(users.begin(), users.end());
    std::string call = "addMembers " + roomId + " [" + joined(users) + "]";
    calls.push_back(call);
    if (holdAdd) co_return answered(co_await additions.ask(call));
    co_return answered(addSucceeds);
  }
  // Without a session: a cancellation.
  async::Task<model::Done> setRoomPhoto(std::string roomId, std::vector<std::uint8_t> jpeg) override {
    std::string call = "setRoomPhoto " + roomId + " " + std::to_string(jpeg.size()) + " bytes";
    calls.push_back(call);
    if (holdPhoto) co_return answered(co_await photos.ask(call));
    if (!photoSucceeds) co_return std::unexpected(refusal());
    if (!session) co_return std::unexpected(model::Failure::cancelled());
    co_return model::Done{};
  }
  async::Task<model::Done> sendNow(std::string roomId, model::Payload payload) override {
    if (!session) co_return std::unexpected(model::Failure::cancelled());
    calls.push_back("send " + roomId);
    sent.push_back(nlohmann::json::parse(payload.json()));
    if (!sendSucceeds) co_return std::unexpected(refusal());
    co_return model::Done{};
  }
  async::Task<model::Done> openRoom(std::string roomId) override {
    calls.push_back("openRoom " + roomId);
    co_return model::Done{};
  }
  async::Task<std::optional<QImage>> readPhoto(QString path) override { co_return readPhotoFile(path); }

  const model::UserPrefs& prefs() const override { return prefsValue; }
  const model::RoomSettings* roomSettings(const std::string& roomId) const override {
    const auto found = settings.find(roomId);
    return found == settings.end() ? nullptr : &found->second;
  }
  std::optional<model::MemberRole> myRole(const std::string& roomId) const override {
    const std::vector<model::RoomMember>* list = members(roomId);
    if (list == nullptr) return std::nullopt;
    for (const model::RoomMember& member : *list) {
      if (member.userId == facts_->me) return model::memberRole(member.role);
    }
    return std::nullopt;
  }
  std::optional<std::string> verifiedCode(const std::string& user) const override {
    const auto found = marks.find(user);
    return found == marks.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
  void setVerifiedCode(const std::string& user, std::optional<std::string> keyText) override {
    if (keyText) {
      marks[user] = *keyText;
    } else {
      marks.erase(user);
    }
  }
  async::Task<model::Done> loadMembers(std::string roomId) override {
    calls.push_back("loadMembers " + roomId);
    co_return answered(membersLoadSucceeds);
  }
  async::Task<model::Done> loadRoomSettings(std::string roomId) override {
    calls.push_back("loadRoomSettings " + roomId);
    co_return answered(settingsLoadSucceeds);
  }
  // A refused save puts the previous document back; the sheet that asked says why.
  async::Task<model::Done> updateRoomPrefs(std::string roomId,
                                           std::function<void(model::UserPrefs::Room&)> change) override {
    calls.push_back("updateRoomPrefs " + roomId);
    const model::UserPrefs before = prefsValue;
    auto entry = prefsValue.rooms.try_emplace(roomId).first;
    change(entry->second);
    emit changed(model::AppField::prefs);
    if (!prefsSaveSucceeds) {
      prefsValue = before;
      emit changed(model::AppField::prefs);
      co_return std::unexpected(model::Failure{model::Failure::Kind::refused, "Your settings could not be saved.", 500, {}});
    }
    co_return model::Done{};
  }
  // Applies the saved fields to the settings held when the answer comes.
  async::Task<model::Done> saveRoomSettings(std::string roomId, kit::JSONValue::Object body) override {
    std::string call = "saveRoomSettings " + roomId + " " + kit::JSONValue(body).dump();
    calls.push_back(call);
    const bool saved = holdSettings ? co_await settingsSaves.ask(call) : saveSettingsSucceeds;
    if (!saved) co_return std::unexpected(refusal());
    model::RoomSettings& stored = settings[roomId];
    const auto texts = [](const kit::JSONValue& value) {
      std::vector<std::string> out;
      if (value.arrayValue() != nullptr) {
        for (const kit::JSONValue& item : *value.arrayValue()) out.push_back(item.stringValue().value_or(""));
      }
      return out;
    };
    for (const auto& [key, value] : body) {
      if (key == "aiContext") stored.aiContext = value.stringValue().value_or("");
      if (key == "trellan") stored.trellan = texts(value);
      if (key == "trellanProjects") stored.trellanProjects = texts(value);
    }
    tell(model::AppField::roomSettings);
    co_return model::Done{};
  }
  async::Task<model::Done> hideRoom(std::string roomId) override {
    calls.push_back("hideRoom " + roomId);
    co_return co_await updateRoomPrefs(roomId, [](model::UserPrefs::Room& room) { room.setHidden(0); });
  }
  async::Task<model::Done> leaveRoom(std::string roomId) override {
    std::string call = "leaveRoom " + roomId;
    calls.push_back(call);
    const bool left = holdLeave ? co_await exits.ask(call) : leaveSucceeds;
    co_return finishExit(roomId, left);
  }
  async::Task<model::Done> deleteRoom(std::string roomId) override {
    std::string call = "deleteRoom " + roomId;
    calls.push_back(call);
    const bool deleted = holdDelete ? co_await exits.ask(call) : deleteSucceeds;
    co_return finishExit(roomId, deleted);
  }
  async::Task<model::Done> setRole(std::string roomId, std::string user, std::string role) override {
    calls.push_back("setRole " + roomId + " " + user + " " + role);
    co_return model::Done{};
  }
  async::Task<model::Done> removeMember(std::string roomId, std::string user) override {
    calls.push_back("removeMember " + roomId + " " + user);
    co_return model::Done{};
  }
  async::Task<model::Outcome<std::vector<model::Hook>>> loadHooks(std::string roomId) override {
    calls.push_back("loadHooks " + roomId);
    if (!hooksLoadSucceeds) co_return std::unexpected(refusal());
    co_return hooks[roomId];
  }
  // A success lists the new hook (its id "h" and the count) under the room.
  async::Task<model::Outcome<std::string>> createHook(std::string roomId, std::string name) override {
    std::string call = "createHook " + roomId + " " + name;
    calls.push_back(call);
    const std::string id = "h" + std::to_string(++hooksMade);
    std::optional<std::string> address = hookSucceeds ? std::optional<std::string>(hookRoot + id) : std::nullopt;
    if (holdHook) address = co_await hookCreations.ask(call);
    if (!address) co_return std::unexpected(refusal());
    hooks[roomId].push_back(model::Hook{id, name, "hook:" + id});
    co_return *address;
  }
  async::Task<model::Done> deleteHook(std::string roomId, std::string hookId) override {
    calls.push_back("deleteHook " + roomId + " " + hookId);
    std::erase_if(hooks[roomId], [&](const model::Hook& hook) { return hook.id == hookId; });
    co_return model::Done{};
  }
  async::Task<std::optional<model::SecurityCode>> securityCode(std::string otherUser) override {
    std::string call = "securityCode " + otherUser;
    calls.push_back(call);
    if (holdCode) co_return co_await codeLoads.ask(call);
    const auto found = codes.find(otherUser);
    co_return found == codes.end() ? std::nullopt : std::optional<model::SecurityCode>(found->second);
  }

  // A whole field changed; the room list and the logs are also said by every room the fake knows
  // of, and so are the members and the shared settings.
  void tell(model::AppField field) {
    const std::set<std::string> known = everyRoom();
    emit changed(field);
    for (const std::string& roomId : known) {
      if (field == model::AppField::rooms || field == model::AppField::logs) emit roomChanged(roomId);
      if (field == model::AppField::members) emit membersChanged(roomId);
      if (field == model::AppField::roomSettings) emit roomSettingsChanged(roomId);
    }
  }
  // The rooms of the fake's maps, and whichever were told of before (one that left them changed too).
  std::set<std::string> everyRoom() {
    for (const model::RoomSummary& room : roomList) toldRooms_.insert(room.roomId);
    for (const auto& [roomId, log] : logs) toldRooms_.insert(roomId);
    for (const auto& [roomId, list] : memberLists) toldRooms_.insert(roomId);
    for (const auto& [roomId, stored] : settings) toldRooms_.insert(roomId);
    return toldRooms_;
  }

 private:
  static std::string joined(const std::vector<std::string>& ids) {
    std::string text;
    for (const std::string& id : ids) text += (text.empty() ? "" : ",") + id;
    return text;
  }
  // A room left or deleted goes from the room list.
  model::Done finishExit(const std::string& roomId, bool done) {
    if (!done) return std::unexpected(refusal());
    std::erase_if(roomList, [&](const model::RoomSummary& room) { return room.roomId == roomId; });
    tell(model::AppField::rooms);
    return model::Done{};
  }
  // Success, or a refusal with `failureSentence`.
  model::Done answered(bool succeeded) const {
    if (succeeded) return model::Done{};
    return std::unexpected(refusal());
  }
  // What a failed operation answers; the sheet that asked shows it.
  model::Failure refusal() const { return {model::Failure::Kind::refused, failureSentence, {}, {}}; }
  std::shared_ptr<FakeSignedInFacts> facts_;
  std::set<std::string> toldRooms_;
  int hooksMade = 0;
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
    model->exits.waiting.clear();
    model->settingsSaves.waiting.clear();
    model->hookCreations.waiting.clear();
    model->codeLoads.waiting.clear();
    drain();
  }

  RoomSheetsContext context() { return RoomSheetsContext{.model = model, .components = components.context()}; }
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
