#pragma once
// An open model over a core session that plays the sending, history and room calls, and a service
// that answers each request path as a test scripts it.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::model::testing {

// The core's side of sending and reading rooms; each call is noted, and the reads wait while their
// gates are closed.
class RoomWorkCore final : public bridge::testing::ChatSessionStub {
 public:
  std::string deviceId() override { return "dev-1"; }
  std::string userId() override { return user; }
  // What is queued and not settled yet: the test takes out what it reports settled.
  std::vector<bridge::QueuedMessage> outbox(const std::optional<std::string>&) override { return queued; }
  void shutdown() override {}
  bool connected() override { return false; }

  bridge::QueuedMessage queue(const std::string& room, const std::string& payloadJson) override {
    calls.push_back("queue " + room + " " + payloadJson);
    if (queueRefusal) throw bridge::NativeError::refused(*queueRefusal);
    queued.push_back(bridge::QueuedMessage{room, "q" + std::to_string(calls.size()), payloadJson, 1'700'000'000'000});
    bridge::QueuedMessage answer = queued.back();
    if (queuedJsonAnswer) answer.payloadJson = *queuedJsonAnswer;
    return answer;
  }
  async::Task<std::uint32_t> flushOutbox() override {
    calls.push_back("flush");
    if (flushFailure) std::rethrow_exception(flushFailure);
    co_return 0;
  }
  bool discardQueued(const std::string& msgId) override {
    calls.push_back("discard " + msgId);
    return discardAnswer;
  }
  async::Task<std::string> uploadFile(std::string room, Bytes bytes, std::string name, std::string mime) override {
    calls.push_back("upload " + room + " " + name + " " + mime + " " + std::string(bytes.begin(), bytes.end()));
    ++uploads;
    if (uploads == failingUpload) throw bridge::NativeError::http(500, "upload failed");
    if (uploadFailure) std::rethrow_exception(uploadFailure);
    if (uploadAnswer) co_return *uploadAnswer;
    co_return R"({"fileId":"f)" + std::to_string(uploads) + R"(","key":"k","sha256":"s","name":")" + name +
        R"(","size":)" + std::to_string(bytes.size()) + R"(,"type":")" + mime + R"("})";
  }
  async::Task<Bytes> downloadFile(std::string room, std::string fileRefJson) override {
    calls.push_back("download " + room + " " + fileRefJson);
    co_return downloaded;
  }
  void markRead(const std::string& room, std::uint64_t seq) override {
    calls.push_back("markRead " + room + " " + std::to_string(seq));
  }
  async::Task<std::string> createRoom(std::string kind, std::string membersJson, std::optional<std::string> historyMode,
                                      std::optional<std::string> name) override {
    calls.push_back("createRoom " + kind + " " + membersJson + " " + historyMode.value_or("-") + " " +
                    name.value_or("-"));
    RoomWorkCore* self = this;
    std::function<std::string()> answer = [self]() -> std::string {
      if (self->createRefusal) throw bridge::NativeError::refused(*self->createRefusal);
      return "new-room";
    };
    co_return co_await createGate.pass(std::move(answer));
  }
  async::Task<std::vector<bridge::ChatMessage>> history(std::string room, std::uint64_t after) override {
    calls.push_back("history " + room + " " + std::to_string(after));
    RoomWorkCore* self = this;
    std::function<std::vector<bridge::ChatMessage>()> answer = [self]() {
      if (self->historyFailure) std::rethrow_exception(self->historyFailure);
      return self->historyAnswer;
    };
    co_return co_await historyGate.pass(std::move(answer));
  }
  async::Task<bridge::CachedPage> cachedPage(std::string room, std::optional<std::uint64_t> before,
                                             std::uint32_t limit) override {
    calls.push_back("cachedPage " + room + " " + std::to_string(before.value_or(0)) + " " + std::to_string(limit));
    RoomWorkCore* self = this;
    std::function<bridge::CachedPage()> answer = [self]() {
      if (self->pageFailure) throw bridge::NativeError::storage("unreadable cache");
      return self->pageAnswer;
    };
    co_return co_await pageGate.pass(std::move(answer));
  }

  // The history loader's reads wait until the test ends: a load it starts stays `loading`.
  async::Task<bridge::CachedHistory> cachedHistory(std::string room) override {
    calls.push_back("cachedHistory " + room);
    std::function<bridge::CachedHistory()> answer = [] { return bridge::CachedHistory{}; };
    co_return co_await loaderGate.pass(std::move(answer));
  }
  async::Task<std::string> listRooms() override { co_return "[]"; }

  // The reads of a room's history: the service's, the history cache's and its pages.
  std::size_t historyReads() const {
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
      return call.starts_with("history ") || call.starts_with("cachedHistory ") || call.starts_with("cachedPage ");
    }));
  }

  std::string user = "alice";
  std::vector<std::string> calls;
  Gate<bridge::CachedHistory> loaderGate{true, {}};
  std::optional<std::string> queueRefusal;
  std::vector<bridge::QueuedMessage> queued;
  // The payload text the queue answers with instead of the one it was given, when set.
  std::optional<std::string> queuedJsonAnswer;
  std::exception_ptr flushFailure;  // thrown by every flush when set
  bool discardAnswer = true;
  Bytes downloaded{1, 2, 3};  // what every download answers
  int uploads = 0;
  int failingUpload = 0;  // 1-based; 0: none fails
  std::exception_ptr uploadFailure;         // thrown by every upload when set
  std::optional<std::string> uploadAnswer;  // every upload's answer when set
  std::optional<std::string> createRefusal;
  Gate<std::string> createGate;
  std::vector<bridge::ChatMessage> historyAnswer;
  std::exception_ptr historyFailure;
  Gate<std::vector<bridge::ChatMessage>> historyGate;
  bridge::CachedPage pageAnswer;
  bool pageFailure = false;
  Gate<bridge::CachedPage> pageGate;
};

// The service: each "METHOD path" (the path under the chat base) answered as scripted, else 404;
// a path scripted to throw fails the request.
class ScriptedService final : public kit::HTTPTransport {
 public:
  static constexpr const char* kChatBase = "https://chat.test/api/chat/v1";

  async::Task<kit::HTTPResponse> send(kit::HTTPRequest request) override {
    std::string path =
        request.url.starts_with(kChatBase) ? request.url.substr(std::string(kChatBase).size()) : request.url;
    const std::string key = request.method + " " + path;
    requests.push_back(key + " " + std::string(request.body.begin(), request.body.end()));
    co_await gate.pass([] {});
    if (throwing.contains(key)) throw bridge::NativeError::http(0, "The service can't be reached.");
    const auto scripted = answers.find(key);
    if (scripted == answers.end()) co_return kit::HTTPResponse{404, {}, {}};
    co_return kit::HTTPResponse{
        scripted->second.first, {}, kit::Bytes(scripted->second.second.begin(), scripted->second.second.end())};
  }

  std::map<std::string, std::pair<int, std::string>> answers;
  std::set<std::string> throwing;
  std::vector<std::string> requests;
  Gate<void> gate;  // requests wait while it is closed
};

class RoomWorkFixture : public ModelFixture {
 public:
  ~RoomWorkFixture() override {
    // The model goes first: a load failed below then ends instead of starting the next one.
    model.reset();
    main.drain();
    for (auto& done : core->createGate.waiting) done.fail(async::CancelledError());
    for (auto& done : core->historyGate.waiting) done.fail(async::CancelledError());
    for (auto& done : core->pageGate.waiting) done.fail(async::CancelledError());
    for (auto& done : core->loaderGate.waiting) done.fail(async::CancelledError());
    for (auto& done : service->gate.waiting) done.fail(async::CancelledError());
    main.drain();
  }

  // A signed-in model in phase ready over `core` and `service`.
  void openWorkReady() {
    signedInAtStart = true;
    AppModelServices made = services();
    made.openSession = [this](std::string, std::shared_ptr<bridge::NativeTransport>,
                              std::shared_ptr<bridge::NativeStore>, std::shared_ptr<bridge::NativeEvents>,
                              std::shared_ptr<bridge::NativeUploads>, bool) { return readyCore(core); };
    made.makeTransport = [this](std::shared_ptr<kit::SignInAccess> access, kit::Principal principal) {
      return std::make_shared<kit::ChatTransport>("https://chat.test/api", std::move(access), std::move(principal),
                                                  service, kit::ClientIdentity::current(), *timers, storeFixture.clock);
    };
    model = std::make_unique<AppModel>(std::move(made));
    QObject::connect(model.get(), &AppModel::changed, [this](AppField field) { changes.push_back(field); });
    ASSERT_TRUE(run(model->start()));
    ASSERT_EQ(model->phase(), AppModel::Phase::ready);
    changes.clear();
  }

  // Runs an operation that answers an outcome: true when it succeeded.
  bool succeeded(async::Task<Done> task) {
    const std::optional<Done> done = value(std::move(task));
    return done && done->has_value();
  }
  // Runs an operation that answers a value: the value, none after a failure.
  template <class T>
  std::optional<T> answered(async::Task<Outcome<T>> task) {
    std::optional<Outcome<T>> outcome = value(std::move(task));
    if (!outcome || !*outcome) return std::nullopt;
    return std::move(**outcome);
  }

  static async::Task<std::shared_ptr<bridge::ChatSessionProtocol>> readyCore(std::shared_ptr<RoomWorkCore> made) {
    co_return made;
  }

  // Runs a task that gives a value, and everything it leads to.
  template <class T>
  std::optional<T> value(async::Task<T> task) {
    auto result = std::make_shared<std::optional<T>>();
    async::start<T>(main, std::move(task), [result](async::detail::Outcome<T> outcome) {
      EXPECT_FALSE(outcome.failure) << "a model operation failed";
      if (!outcome.failure) *result = std::move(*outcome.value);
    });
    main.drain();
    return *result;
  }

  static bridge::ChatMessage chatMessage(const std::string& room, std::uint64_t seq, const std::string& user,
                                         const std::optional<std::string>& text = "hi",
                                         const std::string& at = "2024-01-01T00:00:00.000Z") {
    bridge::ChatMessage made{room, seq, 1, "dev-x", user, "m" + std::to_string(seq), at, std::nullopt};
    if (text) made.payloadJson = R"({"kind":"message","text":")" + *text + R"("})";
    return made;
  }
  void setLog(const std::string& room, const std::vector<bridge::ChatMessage>& messages, bool more = false) {
    RoomLog made;
    made.mergeMessages(messages, Instant{});
    made.more = more;
    seed(*model).histories().logs.edit([&](std::map<std::string, RoomLog>& logs) { logs[room] = made; });
  }
  void setLoad(const std::string& room, RoomLoad::Status status, std::uint64_t after, std::uint64_t head) {
    RoomLoad record;
    record.status = status;
    record.after = after;
    record.head = head;
    seed(*model).histories().loads.edit([&](std::map<std::string, RoomLoad>& loads) { loads[room] = record; });
  }
  void setMembers(const std::string& room, const std::vector<std::string>& users) {
    std::vector<RoomMember> list;
    for (const std::string& user : users) list.push_back(RoomMember{user, "member"});
    seed(*model).directory().members.edit(
        [&](std::map<std::string, std::vector<RoomMember>>& members) { members[room] = list; });
  }
  void setPeople(const std::vector<Person>& people) {
    std::map<std::string, Person> byId;
    for (const Person& person : people) byId[person.userId] = person;
    seed(*model).directory().people.set(byId);
  }
  // The room was handed to the history loader: forced, and queued or already loading.
  bool loadForced(const std::string& room) const {
    const auto found = model->loads().find(room);
    if (found == model->loads().end()) return false;
    const RoomLoad::Status status = found->second.status;
    return found->second.force && (status == RoomLoad::Status::queued || status == RoomLoad::Status::loading);
  }
  std::size_t callsStartingWith(const std::string& prefix) const {
    return static_cast<std::size_t>(
        std::count_if(core->calls.begin(), core->calls.end(),
                      [&prefix](const std::string& call) { return call.starts_with(prefix); }));
  }

  std::shared_ptr<RoomWorkCore> core = std::make_shared<RoomWorkCore>();
  std::shared_ptr<ScriptedService> service = std::make_shared<ScriptedService>();
};

}  // namespace corvane::app::model::testing
