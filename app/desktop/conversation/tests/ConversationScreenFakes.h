#pragma once
// The conversation screens' world for widget tests: a model of rooms, logs, outbox and members as
// set, noting each operation it is asked for, over the fake signed-in facts it shares with the
// components' fake; a history list and a composer that record what the
// screen hands them; and the executor the screens' tasks run on, drained by the test.
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QLabel>
#include <QPointer>

#include "app/async/Callback.h"
#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/conversation/ConversationContext.h"
#include "app/desktop/conversation/HistoryRoles.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/model/PictureReader.h"

namespace corvane::app::desktop::testing {

class FakeConversationModel final : public ConversationScreenModel {
 public:
  explicit FakeConversationModel(std::shared_ptr<FakeSignedInFacts> shared = std::make_shared<FakeSignedInFacts>())
      : facts_(std::move(shared)) {}

  std::vector<model::RoomSummary> rooms;
  std::map<std::string, model::RoomLog> logs;
  std::map<std::string, std::vector<model::Line>> outboxes;
  std::map<std::string, std::vector<model::RoomMember>> memberLists;
  std::map<std::string, std::map<std::string, kit::MonotonicInstant>> typingMarks;
  std::map<std::string, std::string> partners;

  // Every operation asked for, as "openRoom r1", "markRead r1", "react r1 m2 👍", "openFile r1 f1".
  std::vector<std::string> calls;
  // The sentences the banner was given.
  std::vector<std::string> errors;
  // What every operation that answers gives instead of success.
  std::optional<model::Failure> refusal;
  // While set, openRoom waits until the test calls finishOpening().
  bool holdOpening = false;
  // What openFile gives: these bytes, or this failure.
  std::vector<std::uint8_t> fileBytes;
  std::optional<model::Failure> fileFailure;

  void finishOpening() {
    while (!openings_.empty()) {
      auto done = std::move(openings_.front());
      openings_.pop_front();
      done.resolve();
    }
  }
  void dropWaiting() {
    for (auto& done : openings_) done.fail(std::make_exception_ptr(std::runtime_error("dropped")));
    openings_.clear();
  }
  // A whole field changed; the room list, the logs and the outbox are also said for every room
  // they hold, the members, typing marks and pending lines by every room the fake knows of, the
  // people and the presence for every person the fake knows of.
  void tell(model::AppField field) {
    const std::set<std::string> known = everyRoom();
    emit changed(field);
    if (field == model::AppField::people) emit facts_->peopleChanged(everyone());
    if (field == model::AppField::presence) emit facts_->presenceChanged(everyone());
    if (field == model::AppField::members || field == model::AppField::typing || field == model::AppField::outbox) {
      for (const std::string& roomId : known) {
        if (field == model::AppField::members) emit membersChanged(roomId);
        if (field == model::AppField::typing) emit typingChanged(roomId);
        if (field == model::AppField::outbox) emit outboxChanged(roomId);
      }
    }
    if (field != model::AppField::rooms && field != model::AppField::logs && field != model::AppField::outbox) return;
    std::set<std::string> held;
    for (const model::RoomSummary& room : rooms) held.insert(room.roomId);
    for (const auto& [roomId, log] : logs) held.insert(roomId);
    for (const auto& [roomId, lines] : outboxes) held.insert(roomId);
    for (const std::string& roomId : held) emit roomChanged(roomId);
  }
  // The rooms of the fake's maps, and whichever were told of before (one that left them changed too).
  std::set<std::string> everyRoom() {
    for (const model::RoomSummary& room : rooms) toldRooms_.insert(room.roomId);
    for (const auto& [roomId, log] : logs) toldRooms_.insert(roomId);
    for (const auto& [roomId, lines] : outboxes) toldRooms_.insert(roomId);
    for (const auto& [roomId, members] : memberLists) toldRooms_.insert(roomId);
    for (const auto& [roomId, marks] : typingMarks) toldRooms_.insert(roomId);
    return toldRooms_;
  }
  // The people of the fake's maps, and whoever was told of before (someone who left them changed too).
  std::set<std::string> everyone() {
    for (const auto& [user, name] : facts_->names) told_.insert(user);
    for (const auto& [room, partner] : partners) told_.insert(partner);
    for (const auto& [user, status] : facts_->presenceMap) told_.insert(user);
    for (const auto& [room, members] : memberLists) {
      for (const model::RoomMember& member : members) told_.insert(member.userId);
    }
    for (const auto& [room, log] : logs) {
      for (const model::Line& line : log.lines()) told_.insert(line.user);
    }
    if (!facts_->me.empty()) told_.insert(facts_->me);
    return told_;
  }

  const SignedInFacts& facts() const override { return *facts_; }
  // The same facts, to set.
  FakeSignedInFacts& fakeFacts() const { return *facts_; }
  const model::RoomSummary* room(const std::string& roomId) const override {
    for (const model::RoomSummary& room : rooms) {
      if (room.roomId == roomId) return &room;
    }
    return nullptr;
  }
  const model::RoomLog* roomLog(const std::string& roomId) const override { return find(logs, roomId); }
  const std::vector<model::Line>* outbox(const std::string& roomId) const override { return find(outboxes, roomId); }
  const std::vector<model::RoomMember>* members(const std::string& roomId) const override {
    return find(memberLists, roomId);
  }
  std::map<std::string, kit::MonotonicInstant> typing(const std::string& roomId) const override {
    const auto* marks = find(typingMarks, roomId);
    return marks != nullptr ? *marks : std::map<std::string, kit::MonotonicInstant>{};
  }
  std::optional<model::Line> line(const std::string& roomId, const std::string& msgId) const override {
    const model::RoomLog* log = roomLog(roomId);
    if (log == nullptr) return std::nullopt;
    for (const model::Line& line : log->lines()) {
      if (line.msgId == msgId) return line;
    }
    return std::nullopt;
  }
  std::optional<std::string> dmPartner(const std::string& roomId) const override {
    const auto* partner = find(partners, roomId);
    return partner != nullptr ? std::optional<std::string>(*partner) : std::nullopt;
  }

  async::Task<model::Done> openRoom(std::string roomId) override {
    calls.push_back("openRoom " + roomId);
    if (holdOpening) {
      FakeConversationModel* self = this;
      co_await async::callback<void>([self](async::Completion<void> done) { self->openings_.push_back(done); });
    }
    co_return answer();
  }
  void markRead(const std::string& roomId) override { calls.push_back("markRead " + roomId); }
  async::Task<model::Done> loadMembers(std::string roomId) override {
    calls.push_back("loadMembers " + roomId);
    co_return answer();
  }
  async::Task<model::Done> loadOlder(std::string roomId) override {
    calls.push_back("loadOlder " + roomId);
    co_return answer();
  }
  async::Task<model::Done> react(std::string roomId, model::Line line, std::string emoji) override {
    calls.push_back("react " + roomId + " " + line.msgId + " " + emoji);
    co_return answer();
  }
  async::Task<model::Outcome<std::vector<std::uint8_t>>> openFile(std::string roomId, model::FileRef file) override {
    calls.push_back("openFile " + roomId + " " + file.fileId);
    if (fileFailure) co_return std::unexpected(*fileFailure);
    co_return fileBytes;
  }
  async::Task<std::optional<QImage>> previewPicture(std::vector<std::uint8_t> bytes) override {
    co_return model::readPicture(bytes);
  }
  // As the banner does: a cancellation shows nothing.
  void showFailure(const model::Failure& failure) override {
    if (failure.shown()) errors.push_back(failure.message);
  }

 private:
  model::Done answer() const {
    if (refusal) return std::unexpected(*refusal);
    return model::Done{};
  }

  template <class Map>
  static const typename Map::mapped_type* find(const Map& map, const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
  }
  std::shared_ptr<FakeSignedInFacts> facts_;
  std::deque<async::Completion<void>> openings_;
  std::set<std::string> told_;
  std::set<std::string> toldRooms_;
};

// What a history list was given, with the lines its rows held at that moment.
struct RecordedInputs : HistoryInputs {
  std::vector<model::Line> lines;
};

// Records the inputs and calls it gets; the test moves its ends.
class RecordingHistoryList final : public HistoryList {
 public:
  RecordingHistoryList(std::string listRoom, MessageActions listActions, QWidget* parent)
      : HistoryList(parent), room(std::move(listRoom)), actions(std::move(listActions)) {
    setMinimumSize(200, 160);
    // Drawn as the real list is: no frame, and the screen's background through the viewport.
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
  }

  // Makes the lead widget as the list would when it shows the first item: again for a new key.
  void setInputs(HistoryInputs next) override {
    if (next.lead != HistoryLead::widget) {
      delete lead;
      leadKey.reset();
    } else if (next.leadKey != leadKey) {
      delete lead;
      lead = next.makeLead ? next.makeLead(this) : nullptr;
      leadKey = next.leadKey;
      placeLead();
    }
    RecordedInputs recorded;
    static_cast<HistoryInputs&>(recorded) = std::move(next);
    if (recorded.rows != nullptr) {
      for (int row = 0; row < recorded.rows->rowCount(); ++row) {
        if (const model::Line* line = historyLine(recorded.rows->index(row, 0))) recorded.lines.push_back(*line);
      }
    }
    inputs.push_back(std::move(recorded));
  }
  void resizeEvent(QResizeEvent* event) override {
    HistoryList::resizeEvent(event);
    placeLead();
  }
  // At the top, across the width, as the first item of a list scrolled to its start.
  void placeLead() {
    if (!lead) return;
    const int height = lead->hasHeightForWidth() ? lead->heightForWidth(width()) : lead->sizeHint().height();
    lead->setGeometry(0, 0, width(), height);
    lead->show();
  }
  bool atBottom() const override { return bottom; }
  void scrollToEnd() override { calls.push_back("scrollToEnd"); }
  void glideToEnd() override { calls.push_back("glideToEnd"); }
  void scrollToMessage(const std::string& msgId) override { calls.push_back("scrollToMessage " + msgId); }

  // The last item left or entered the viewport.
  void moveBottom(bool atEnd) {
    bottom = atEnd;
    emit atBottomChanged(atEnd);
  }
  // The first item came into view: the list asks its rows for older history when they have more.
  void showFirstItem() {
    QAbstractItemModel* rows = last().rows;
    if (rows != nullptr && rows->canFetchMore(QModelIndex())) rows->fetchMore(QModelIndex());
  }
  const RecordedInputs& last() const { return inputs.back(); }
  std::vector<std::string> lastIds() const {
    std::vector<std::string> ids;
    for (const model::Line& line : last().lines) ids.push_back(line.id());
    return ids;
  }

  std::string room;
  MessageActions actions;
  std::vector<RecordedInputs> inputs;
  std::vector<std::string> calls;
  bool bottom = true;
  QPointer<QWidget> lead;
  std::optional<std::string> leadKey;
};

struct ComposerMade {
  std::string room;
  std::optional<std::string> threadRoot;
};

// The executor, both models over one set of facts, and what the factories made.
struct ConversationHarness {
  DrainedExecutor main;
  std::shared_ptr<FakeSignedInFacts> facts = std::make_shared<FakeSignedInFacts>();
  std::shared_ptr<FakeComponentModel> components = std::make_shared<FakeComponentModel>(facts);
  std::shared_ptr<FakeConversationModel> model = std::make_shared<FakeConversationModel>(facts);
  std::vector<RecordingHistoryList*> lists;  // owned by their screens
  std::vector<ComposerMade> composers;
  QString previewBase;
  bool animated = false;  // a test that watches the motion turns it on
  std::optional<AppearanceScope> scope;  // the application palette of a dark context
  look::CurrentAppearance currentAppearance;

  ConversationHarness() = default;
  ConversationHarness(const ConversationHarness&) = delete;
  ConversationHarness& operator=(const ConversationHarness&) = delete;
  ~ConversationHarness() {
    do {
      model->dropWaiting();
      components->dropWaiting();
      main.drain();
    } while (components->anyWaiting());
  }

  ConversationContext context(look::Appearance appearance = look::Appearance::light) {
    ConversationContext context{.model = model, .components = {components, &main, &currentAppearance}};
    context.history = [this](const std::string& room, MessageActions actions, QWidget* parent) -> HistoryList* {
      auto* list = new RecordingHistoryList(room, std::move(actions), parent);
      lists.push_back(list);
      return list;
    };
    context.composer = [this](const std::string& room, const std::optional<std::string>& threadRoot,
                              QWidget* parent) -> QWidget* {
      composers.push_back({room, threadRoot});
      auto* composer = new QLabel(QStringLiteral("Composer"), parent);
      composer->setAccessibleName(QStringLiteral("Composer"));
      composer->setMinimumHeight(44);
      return composer;
    };
    context.now = [] { return model::Instant{} + std::chrono::hours(1000); };
    context.monotonicNow = [] { return kit::MonotonicInstant{} + std::chrono::hours(1000); };
    context.previewBase = previewBase;
    context.animated = animated;
    // The screens paint in the application's appearance: a dark context keeps it dark while the
    // harness lives.
    if (appearance != look::Appearance::light && !scope) scope.emplace(appearance);
    return context;
  }
  void drain() { main.drain(); }
};

inline model::Line conversationLine(std::uint64_t seq, std::string user, std::string msgId,
                                    std::optional<std::string> threadRoot = std::nullopt) {
  model::Line line;
  line.seq = seq;
  line.msgId = std::move(msgId);
  line.user = std::move(user);
  model::Payload payload;
  payload.kind = model::MessageKind::message;
  payload.text = "text of " + line.msgId;
  payload.threadRoot = std::move(threadRoot);
  line.payload = payload;
  return line;
}

inline model::Line pendingConversationLine(std::string user, std::string msgId,
                                           std::optional<std::string> threadRoot = std::nullopt) {
  model::Line line = conversationLine(model::kPendingSeq, std::move(user), std::move(msgId), std::move(threadRoot));
  line.pending = true;
  return line;
}

inline model::RoomSummary conversationRoom(std::string id, std::string type = "group") {
  model::RoomSummary room;
  room.roomId = std::move(id);
  room.type = model::RoomType::fromText(type);
  room.historyMode = "full";
  room.state = "active";
  return room;
}

// A room's log that holds only a room-state line setting its topic.
inline model::RoomLog logWithTopic(std::string topic) {
  model::RoomLog log;
  model::Payload state;
  state.kind = model::MessageKind::roomState;
  state.topic = std::move(topic);
  log.apply(state, 1);
  return log;
}

}  // namespace corvane::app::desktop::testing
