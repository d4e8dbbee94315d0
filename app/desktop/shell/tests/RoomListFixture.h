#pragma once
// The room list over a ready model seeded with every kind of section and row: a pinned unread
// group, a folder with a room whose loads failed, an empty folder, and the rest with a muted,
// flagged room and a read one carrying a message to search for.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QApplication>

#include "app/desktop/components/AppModelComponents.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/shell/RoomListView.h"
#include "app/desktop/shell/tests/ShellWidgetFixture.h"
#include "app/model/testing/ModelSeed.h"

namespace corvane::app::desktop::testing {

class RoomListFixture : public ShellWidgetFixture {
 protected:
  model::Instant modelNow() const {
    return std::chrono::time_point_cast<model::Instant::duration>(storeFixture.clock->now());
  }

  // A room of `type` named `name` in its log, with `lines` messages from "bo" the newest of which
  // is `text`.
  static model::RoomSummary seededRoom(std::map<std::string, model::RoomLog>& logs, const std::string& id,
                                       const std::string& name, std::uint64_t lastSeq,
                                       std::optional<std::uint64_t> readSeq, const std::string& text,
                                       model::Instant at) {
    model::RoomSummary room;
    room.roomId = id;
    room.type = model::RoomType::group;
    room.state = "active";
    room.lastSeq = lastSeq;
    room.readSeq = readSeq;
    model::RoomLog& log = logs[id];
    model::Payload state;
    state.kind = model::MessageKind::roomState;
    state.name = name;
    log.apply(state, 1);
    model::Line line;
    line.seq = lastSeq;
    line.msgId = id + "-last";
    line.user = "bo";
    line.at = at;
    model::Payload payload;
    payload.kind = model::MessageKind::message;
    payload.text = text;
    line.payload = payload;
    log.insert(line);
    return room;
  }

  // design: pinned, unread; launch: in "Work", its loads failed five times; ops: read, muted and
  // flagged; lunch: unread, with the message "hello there"; "Side" is an empty folder.
  void seedSections() {
    const model::Instant now = modelNow();
    std::map<std::string, model::RoomLog> logs;
    std::vector<model::RoomSummary> rooms;
    rooms.push_back(
        seededRoom(logs, "design", "Design", 3, std::nullopt, "New mockups are up", now - std::chrono::minutes(5)));
    rooms.push_back(seededRoom(logs, "launch", "Launch", 4, 4, "Ship it Thursday", now - std::chrono::hours(3)));
    rooms.push_back(seededRoom(logs, "ops", "Ops", 5, 5, "Deploy finished\nall green", now - std::chrono::hours(1)));
    rooms.push_back(seededRoom(logs, "lunch", "Lunch", 8, 6,
                               "hello there, anyone up for lunch today at the usual place by the river?",
                               now - std::chrono::minutes(20)));
    model::testing::ModelSeed parts = model::testing::seed(*model);
    // A list that was read: the fake core's own list fails for good.
    parts.notices().roomListFailure.set(std::nullopt);
    parts.notices().roomsUnread.set(false);
    parts.directory().people.set({{"bo", model::Person{"bo", "Bo Berg"}}});
    parts.histories().logs.set(std::move(logs));
    parts.histories().loads.edit([](auto& loads) {
      model::RoomLoad failed;
      failed.status = model::RoomLoad::Status::failed;
      failed.attempts = 5;
      loads["launch"] = failed;
    });
    parts.account().flags.set({model::FollowUpFlag{"ops", std::nullopt, "2024-01-01T00:00:00Z"}});
    parts.account().prefs.edit([](auto& prefs) {
      prefs.folders = {{"f1", "Work"}, {"f2", "Side"}};
      prefs.rooms["design"].pinned = true;
      prefs.rooms["launch"].folder = "f1";
      prefs.rooms["ops"].notify = "off";
    });
    parts.directory().rooms.set(std::move(rooms));
  }

  // `count` active groups "room-0", "room-1", ... at `lastSeq`, read up to `readSeq` of their index.
  static std::vector<model::RoomSummary> groupRooms(std::size_t count, std::uint64_t lastSeq,
                                                    std::function<std::uint64_t(std::size_t)> readSeq) {
    std::vector<model::RoomSummary> rooms;
    for (std::size_t index = 0; index < count; ++index) {
      model::RoomSummary room;
      room.roomId = "room-" + std::to_string(index);
      room.type = model::RoomType::group;
      room.state = "active";
      room.lastSeq = lastSeq;
      room.readSeq = readSeq(index);
      rooms.push_back(room);
    }
    return rooms;
  }

  // `count` read groups without logs, in the rest.
  void seedRooms(std::size_t count) {
    model::testing::seed(*model).directory().rooms.set(
        groupRooms(count, 2, [](std::size_t index) -> std::uint64_t { return index % 3 == 0 ? 1 : 2; }));
  }

  // The list over `over`, or else over the fixture's own view of the model.
  std::unique_ptr<RoomListView> makeList(QSize size = QSize(340, 640), ShellScreenModel* over = nullptr) {
    if (!components) components = std::make_shared<AppModelComponents>(*model, std::make_shared<AppModelFacts>(*model));
    const HomeRoomListFactory factory = roomListFactory(
        RoomListSetup{over ? *over : shell(), main, components, [this] { return modelNow(); }}, currentAppearance);
    auto view = std::unique_ptr<RoomListView>(dynamic_cast<RoomListView*>(factory(nullptr)));
    view->resize(size);
    view->show();
    QApplication::processEvents();
    return view;
  }

  std::shared_ptr<ComponentModel> components;
};

}  // namespace corvane::app::desktop::testing
