#include "app/model/values/RoomLoad.h"

#include <array>
#include <utility>

namespace corvane::app::model {

namespace {

constexpr std::array<std::pair<RoomLoad::Status, std::string_view>, 6> kRawValues{{
    {RoomLoad::Status::queued, "queued"},
    {RoomLoad::Status::loading, "loading"},
    {RoomLoad::Status::done, "done"},
    {RoomLoad::Status::cached, "cached"},
    {RoomLoad::Status::partial, "partial"},
    {RoomLoad::Status::failed, "failed"},
}};

}  // namespace

std::string_view rawValue(RoomLoad::Status status) {
  for (const auto& [value, raw] : kRawValues) {
    if (value == status) return raw;
  }
  return {};
}

std::optional<RoomLoad::Status> roomLoadStatus(std::string_view raw) {
  for (const auto& [value, text] : kRawValues) {
    if (text == raw) return value;
  }
  return std::nullopt;
}

}  // namespace corvane::app::model
