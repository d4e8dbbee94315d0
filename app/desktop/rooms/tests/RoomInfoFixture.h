#pragma once
// A world for the details sheet and its pages: alice (the user), anna, bob and the assistant; a
// group "g1" where alice owns, a channel "c1" where she moderates, a direct message "d1" with anna
// and a "linked" room "l1"; members loaded for each.
#include <memory>
#include <string>

#include <QLocale>

#include "app/desktop/rooms/RoomInfoView.h"
#include "app/desktop/rooms/tests/FakeRoomSheetsModel.h"

namespace corvane::app::desktop::testing {

struct RoomInfoWorld {
  RoomSheetsHarness world;

  RoomInfoWorld() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    world.components.facts->me = "alice";
    world.addPerson("alice", "Alice Able");
    world.addPerson("anna", "Anna");
    world.addPerson("bob", "Bob Baker");
    world.addPerson("bot:ai", "Assistant");
    world.addRoom("g1", model::RoomType::group);
    world.addRoom("c1", model::RoomType::channel);
    world.addRoom("d1", model::RoomType::dm);
    world.addRoom("l1", model::RoomType::linked);
    world.components.facts->roomTitles["g1"] = "Launch crew";
    world.components.facts->roomTitles["c1"] = "engineering";
    world.components.facts->roomTitles["d1"] = "Anna";
    model().memberLists["g1"] = {{"bob", "member"}, {"alice", "owner"}, {"anna", "moderator"}, {"bot:ai", "member"}};
    model().memberLists["c1"] = {{"alice", "moderator"}, {"anna", "member"}, {"bob", "owner"}};
    model().memberLists["d1"] = {{"alice", "member"}, {"anna", "member"}};
    model().memberLists["l1"] = {{"alice", "owner"}};
    model().partners["d1"] = "anna";
    model().settings["g1"] = model::RoomSettings{"recent"};
    model().settings["c1"] = model::RoomSettings{"recent", std::vector<std::string>{"pelmark.p1"}, std::nullopt, true};
    model().codes["anna"] = model::SecurityCode{"12345 67890 12345 67890 12345 67890 12345 67890 12345 67890 12345 67890",
                                                "pkAnnaA:skAnnaA"};
  }
  FakeRoomSheetsModel& model() { return *world.model; }
  std::unique_ptr<RoomInfoView> sheet(const std::string& roomId) {
    auto view = std::make_unique<RoomInfoView>(world.context(), roomId);
    view->resize(520, 620);
    view->show();
    world.drain();
    return view;
  }
  void drain() { world.drain(); }
};

}  // namespace corvane::app::desktop::testing
