#pragma once
// A room's shared settings as exchanged with "/rooms/<id>/settings": the assistant's reading
// context and the operations platform's alert subscriptions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/values/DecodeError.h"

namespace corvane::app::model {

struct RoomSettings {
  struct Project {
    std::string slug;
    std::string name;
    bool operator==(const Project&) const = default;
  };

  std::string aiContext;                                      // required
  std::optional<std::vector<std::string>> trellan{};          // alert topics
  std::optional<std::vector<std::string>> trellanProjects{};  // none chosen: every project
  std::optional<bool> trellanAvailable{};
  std::optional<std::vector<Project>> projects{};

  bool operator==(const RoomSettings&) const = default;

  // Absent optional values are left out.
  std::string json() const;
};

Decoded<RoomSettings> decodeRoomSettings(std::string_view text);

}  // namespace corvane::app::model
