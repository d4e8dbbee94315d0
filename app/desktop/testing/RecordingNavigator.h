#pragma once
// A window navigator that only records what it was asked, one line per call: "room r1",
// "thread r1 m1", "sheet details r1", "settings home".
#include <string>
#include <vector>

#include "app/desktop/components/WindowNavigator.h"

namespace corvane::app::desktop::testing {

class RecordingNavigator final : public WindowNavigator {
 public:
  void showRoom(const std::string& roomId) override { calls.push_back("room " + roomId); }
  void showThread(const std::string& roomId, const std::string& rootMsgId) override {
    calls.push_back("thread " + roomId + " " + rootMsgId);
  }
  void showRoomSheet(RoomSheetKind kind, const std::string& roomId) override {
    calls.push_back(std::string("sheet ") + sheetName(kind) + " " + roomId);
  }
  void showSettings(SettingsPage page) override {
    calls.push_back(page == SettingsPage::home ? "settings home" : "settings page");
  }

  std::vector<std::string> calls;

 private:
  static const char* sheetName(RoomSheetKind kind) {
    switch (kind) {
      case RoomSheetKind::details: return "details";
      case RoomSheetKind::customize: return "customize";
      case RoomSheetKind::addPeople: return "addPeople";
    }
    return "?";
  }
};

}  // namespace corvane::app::desktop::testing
