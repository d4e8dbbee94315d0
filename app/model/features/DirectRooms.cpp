#include "app/model/features/DirectRooms.h"

#include <memory>
#include <utility>

#include "app/async/Cancellation.h"
#include "app/model/IgnoringAnswer.h"
#include "app/model/RoomFilter.h"
#include "app/model/features/RoomMembership.h"
#include "app/model/features/Sending.h"

namespace corvane::app::model {

namespace {

// The parts as the search sees them, through the session scope of the search's start: once that
// session has ended the search finds no rooms, and its next wait ends it as cancelled. A current
// scope means the parts and the features are still there.
class ScopedDirectRoomHost final : public DirectRoomHost {
 public:
  ScopedDirectRoomHost(std::shared_ptr<SessionScope> scope, const std::shared_ptr<bridge::ChatSessionProtocol>& session,
                       const RoomDirectory& directory, const RoomHistories& histories, RoomMembership& membership,
                       Sending& sending)
      : scope_(std::move(scope)),
        session_(session),
        directory_(directory),
        histories_(histories),
        membership_(membership),
        sending_(sending) {}

  const std::vector<RoomSummary>& rooms() const override {
    return scope_->current() ? directory_.rooms.get() : noRooms_;
  }
  const std::map<std::string, std::vector<RoomMember>>& members() const override {
    return scope_->current() ? directory_.members.get() : noMembers_;
  }
  const std::map<std::string, RoomLog>& logs() const override {
    return scope_->current() ? histories_.logs.get() : noLogs_;
  }
  std::string ownUserId() const override {
    return scope_->current() && session_ ? session_->userId() : std::string();
  }
  async::Task<void> loadMembers(std::string room) override {
    if (!scope_->current()) return scope_->guard(nothingToLoad());
    return scope_->guard(ignoringAnswer(membership_.load(std::move(room))));
  }
  async::Task<Outcome<std::string>> createRoom(RoomType kind, std::vector<std::string> members,
                                               std::optional<std::string> name, std::string historyMode) override {
    if (!scope_->current()) return scope_->guard(noRoom());
    return scope_->guard(
        sending_.createRoom(std::move(kind), std::move(members), std::move(name), std::move(historyMode)));
  }

 private:
  static async::Task<void> nothingToLoad() { co_return; }
  static async::Task<Outcome<std::string>> noRoom() { co_return std::unexpected(Failure::cancelled()); }

  std::shared_ptr<SessionScope> scope_;
  // The owner's field, read only while the scope is current.
  const std::shared_ptr<bridge::ChatSessionProtocol>& session_;
  const RoomDirectory& directory_;
  const RoomHistories& histories_;
  RoomMembership& membership_;
  Sending& sending_;
  const std::vector<RoomSummary> noRooms_;
  const std::map<std::string, std::vector<RoomMember>> noMembers_;
  const std::map<std::string, RoomLog> noLogs_;
};

}  // namespace

async::Task<Outcome<std::string>> DirectRooms::find(std::string user) {
  auto host = std::make_shared<ScopedDirectRoomHost>(access_.scope, access_.session, directory_, histories_,
                                                     membership_, sending_);
  try {
    co_return co_await findOrCreateDirectRoom(std::move(host), std::move(user));
  } catch (const async::CancelledError&) {
    // The session ended while the search waited: nothing was made, and nothing is shown.
  }
  co_return std::unexpected(Failure::cancelled());
}

}  // namespace corvane::app::model
