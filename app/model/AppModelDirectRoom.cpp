// The direct-message room with a person, found among the listed rooms or made.
#include "app/model/AppModel.h"

namespace corvane::app::model {

namespace {

// The model as the direct-room search sees it, held weakly: once the model is gone the search
// finds no rooms and makes none.
class ModelDirectRoomHost final : public DirectRoomHost {
 public:
  using Resolve = std::function<AppModel*()>;
  // The function is asked again in each call and its pointer is never stored, so the host notices
  // when the model goes away between two calls.
  explicit ModelDirectRoomHost(Resolve resolve) : resolve_(std::move(resolve)) {}

  // The reference points into the model or into this host's empty list, so it must not be kept
  // across a wait during which the model may go.
  const std::vector<RoomSummary>& rooms() const override {
    const AppModel* model = resolve_();
    return model ? model->rooms() : noRooms_;
  }
  const std::map<std::string, std::vector<RoomMember>>& members() const override {
    const AppModel* model = resolve_();
    return model ? model->members() : noMembers_;
  }
  const std::map<std::string, RoomLog>& logs() const override {
    const AppModel* model = resolve_();
    return model ? model->logs() : noLogs_;
  }
  // Empty both without a model and without an open session.
  std::string ownUserId() const override {
    const AppModel* model = resolve_();
    return model && model->session() ? model->session()->userId() : std::string();
  }
  // This is a plain function that returns a task, not a coroutine: the pointer is used at once and
  // is not held in a suspended frame here.
  async::Task<void> loadMembers(std::string room) override {
    AppModel* model = resolve_();
    if (!model) return nothingToLoad();
    return model->loadMembers(std::move(room));
  }
  async::Task<std::optional<std::string>> createRoom(std::string kind, std::vector<std::string> members,
                                                     std::optional<std::string> name,
                                                     std::string historyMode) override {
    AppModel* model = resolve_();
    if (!model) return noRoom();
    return model->createRoom(std::move(kind), std::move(members), std::move(name), std::move(historyMode));
  }

 private:
  static async::Task<void> nothingToLoad() { co_return; }
  static async::Task<std::optional<std::string>> noRoom() { co_return std::nullopt; }

  Resolve resolve_;
  // The getters return references, so their empty answers must live as long as the host; a
  // temporary would dangle.
  const std::vector<RoomSummary> noRooms_;
  const std::map<std::string, std::vector<RoomMember>> noMembers_;
  const std::map<std::string, RoomLog> noLogs_;
};

}  // namespace

async::Task<std::optional<std::string>> AppModel::directRoom(std::string user) {
  std::weak_ptr<ModelAnchor> anchor = anchor_;
  // The lambda captures the weak anchor and not `this`, because the search shares the host and may
  // still run after the model is destroyed.
  auto host = std::make_shared<ModelDirectRoomHost>([anchor] { return alive(anchor); });
  return findOrCreateDirectRoom(std::move(host), std::move(user));
}

}  // namespace corvane::app::model
