#include "app/model/features/DirectRooms.h"

#include <memory>
#include <utility>

#include "app/async/Cancellation.h"
#include "app/model/AppModel.h"
#include "app/model/RoomFilter.h"

namespace corvane::app::model {

namespace {

// The model as the search sees it, through the session scope of the search's start: once that
// session has ended the search finds no rooms, and its next wait ends it as cancelled.
class ScopedDirectRoomHost final : public DirectRoomHost {
 public:
  explicit ScopedDirectRoomHost(std::shared_ptr<SessionScope> scope) : scope_(std::move(scope)) {}

  const std::vector<RoomSummary>& rooms() const override {
    const AppModel* model = scope_->model();
    return model ? model->rooms() : noRooms_;
  }
  const std::map<std::string, std::vector<RoomMember>>& members() const override {
    const AppModel* model = scope_->model();
    return model ? model->members() : noMembers_;
  }
  const std::map<std::string, RoomLog>& logs() const override {
    const AppModel* model = scope_->model();
    return model ? model->logs() : noLogs_;
  }
  std::string ownUserId() const override {
    const AppModel* model = scope_->model();
    return model ? model->ownUserId() : std::string();
  }
  async::Task<void> loadMembers(std::string room) override {
    AppModel* model = scope_->model();
    return scope_->guard(model ? model->loadMembers(std::move(room)) : nothingToLoad());
  }
  async::Task<std::optional<std::string>> createRoom(RoomType kind, std::vector<std::string> members,
                                                     std::optional<std::string> name,
                                                     std::string historyMode) override {
    AppModel* model = scope_->model();
    if (!model) return scope_->guard(noRoom());
    return scope_->guard(
        model->createRoom(std::move(kind), std::move(members), std::move(name), std::move(historyMode)));
  }

 private:
  static async::Task<void> nothingToLoad() { co_return; }
  static async::Task<std::optional<std::string>> noRoom() { co_return std::nullopt; }

  std::shared_ptr<SessionScope> scope_;
  const std::vector<RoomSummary> noRooms_;
  const std::map<std::string, std::vector<RoomMember>> noMembers_;
  const std::map<std::string, RoomLog> noLogs_;
};

}  // namespace

async::Task<std::optional<std::string>> DirectRooms::find(std::string user) {
  auto host = std::make_shared<ScopedDirectRoomHost>(model_.scope());
  try {
    co_return co_await findOrCreateDirectRoom(std::move(host), std::move(user));
  } catch (const async::CancelledError&) {
    // The session ended while the search waited: nothing was made, and nothing is shown.
  }
  co_return std::nullopt;
}

}  // namespace corvane::app::model
