#include "app/desktop/rooms/RoomSheetsModel.h"

#include <algorithm>
#include <utility>

namespace corvane::app::desktop {

const model::RoomSummary* RoomSheetsModel::room(const std::string& roomId) const {
  const std::vector<model::RoomSummary>& all = rooms();
  const auto found =
      std::find_if(all.begin(), all.end(), [&](const model::RoomSummary& room) { return room.roomId == roomId; });
  return found == all.end() ? nullptr : &*found;
}

async::Task<bool> shownInBanner(std::shared_ptr<RoomSheetsModel> model, async::Task<model::Done> outcome) {
  const model::Done answer = co_await std::move(outcome);
  if (answer) co_return true;
  model->showFailure(answer.error());
  co_return false;
}

async::Task<std::optional<std::string>> shownInBanner(std::shared_ptr<RoomSheetsModel> model,
                                                      async::Task<model::Outcome<std::string>> outcome) {
  model::Outcome<std::string> answer = co_await std::move(outcome);
  if (answer) co_return std::move(*answer);
  model->showFailure(answer.error());
  co_return std::nullopt;
}

}  // namespace corvane::app::desktop
