// Feeds arbitrary text to the application model as a service frame, over a fake open session.
// Nothing may throw, and a room's read mark never moves back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/async/Run.h"
#include "app/bridge/tests/ChatSessionStub.h"
#include "app/kit/service/tests/FakeSocket.h"
#include "app/model/AppModel.h"
#include "app/model/testing/ModelSeed.h"

namespace {

namespace model = corvane::app::model;
namespace kit = corvane::app::kit;
namespace async = corvane::app::async;
namespace bridge = corvane::app::bridge;

// Stands in for an open chat session with fixed answers and an empty outbox. Its user is the "u1"
// that FrameFuzzSignIn reports as principal, so keep the two alike.
class FrameFuzzSession final : public bridge::testing::ChatSessionStub {
 public:
  std::string deviceId() override { return "dev-1"; }
  std::string userId() override { return "u1"; }
  bool connected() override { return false; }
  std::vector<bridge::QueuedMessage> outbox(const std::optional<std::string>&) override { return {}; }
  void shutdown() override {}
  async::Task<bridge::LinkPrompt> linkRequest(std::string session) override {
    // The last field depends on the session name: only "elsewhere" makes it true, so an input can
    // reach both cases by the name it carries.
    bridge::LinkPrompt prompt{session, "dev-2", "now", {}, {}, {}, {}, std::string("123456"), session == "elsewhere"};
    co_return prompt;
  }
};

class FrameFuzzSignIn final : public model::SignInSession {
 public:
  async::Task<bool> isSignedIn() override { co_return true; }
  async::Task<std::optional<kit::Principal>> principal() override {
    std::optional<kit::Principal> who = kit::Principal{"u1", "o1"};
    co_return who;
  }
  // The queue is new and nothing here puts events into it, so the model sees no sign-in change
  // during a run.
  async::Task<kit::SessionEvents> events() override {
    co_return kit::SessionEvents(kit::SessionEvents::makeQueue(), [] {});
  }
  async::Task<kit::Principal> signIn(kit::BrowserAuthenticating*, kit::SignInOptions) override {
    co_return kit::Principal{"u1", "o1"};
  }
  async::Task<void> signOut() override { co_return; }
  std::shared_ptr<kit::SignInAccess> access() override { return nullptr; }
};

// Does nothing, since the frames do not come through a socket: the target hands them straight to
// handleFrame.
class FrameFuzzSocket final : public model::SessionSocket {
 public:
  void start() override {}
  void stop() override {}
  void reconnectNow() override {}
};

class FrameFuzzLock final : public model::AppLockState {
 public:
  bool locked() const override { return false; }
  void wentAway() override {}
  void cameBack() override {}
  void disableLock() override {}
};

// One model, opened once over the fakes; its store and settings live in a throw-away folder.
struct FrameFuzzWorld {
  FrameFuzzWorld() {
    // mkdtemp writes the final name over the X's, so the pattern must be a string of its own that
    // can be changed.
    std::string pattern = (std::filesystem::temp_directory_path() / "model-frames-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    defaults = std::make_shared<kit::UserDefaults>(folder);
    kit::DeviceStoreSettings settings{std::make_shared<kit::InMemoryKeychain>(), folder / "data", defaults,
                                      std::make_shared<kit::SystemClock>(), std::nullopt};
    model::AppModelServices services;
    services.openSession = [](std::string, std::shared_ptr<bridge::NativeTransport>,
                              std::shared_ptr<bridge::NativeStore>, std::shared_ptr<bridge::NativeEvents>,
                              std::shared_ptr<bridge::NativeUploads>, bool) { return openFake(); };
    services.makeSignIn = [](model::Audience) { return std::make_shared<FrameFuzzSignIn>(); };
    // The lambda keeps `this` and the transport gets `timers` by reference, so the world must stay
    // where it was built and outlive the model.
    services.makeTransport = [this](std::shared_ptr<kit::SignInAccess>, kit::Principal principal) {
      return std::make_shared<kit::ChatTransport>("https://chat.test/api", nullptr, std::move(principal), nullptr,
                                                  kit::ClientIdentity::current(), timers,
                                                  std::make_shared<kit::SystemClock>());
    };
    services.makeSocket = [](std::shared_ptr<bridge::ChatSessionProtocol>, std::shared_ptr<kit::ChatTransport>) {
      return std::make_shared<FrameFuzzSocket>();
    };
    services.makeBrowser = [] { return std::unique_ptr<kit::BrowserAuthenticating>(); };
    services.stores = std::make_shared<kit::DeviceStores>(settings);
    services.defaults = defaults;
    services.lock = std::make_shared<FrameFuzzLock>();
    // Main and pool are the same executor, so work queued on either waits for `drain` and runs on
    // the fuzzer's own thread.
    services.main = &main;
    services.pool = &main;
    // The deleter is empty because `timers` is a member of this struct; an owning pointer would
    // delete it a second time.
    services.timers = std::shared_ptr<async::TimerSource>(&timers, [](async::TimerSource*) {});
    services.clock = std::make_shared<kit::SystemClock>();
    appModel = std::make_unique<model::AppModel>(std::move(services));
    // Starting is only queued here; `drain` runs it. Nothing advances the timers, so the model
    // must become ready without waiting for one, and inputs are pointless on a model that is not.
    async::spawnDetached(main, appModel->start());
    main.drain();
    if (appModel->phase() != model::AppModel::Phase::ready) std::abort();
  }
  // The model goes first, then the work it left in the queue runs while executor and timers still
  // exist, and the folder is removed last. The error code keeps a failed removal from throwing out
  // of a destructor.
  ~FrameFuzzWorld() {
    appModel.reset();
    main.drain();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // Uses no member and no capture, so the coroutine depends on nothing that might be gone when it
  // is resumed.
  static async::Task<std::shared_ptr<bridge::ChatSessionProtocol>> openFake() {
    co_return std::make_shared<FrameFuzzSession>();
  }

  std::filesystem::path folder;
  // Executor and timers are declared before `appModel`, which holds pointers to them, so they are
  // destroyed after it.
  kit::testing::ManualExecutor main;
  async::ManualTimerSource timers;
  std::shared_ptr<kit::UserDefaults> defaults;
  std::unique_ptr<model::AppModel> appModel;
};

// Built on the first input and kept for the whole process. An abort skips the destructor, so a
// failing run leaves its folder behind.
FrameFuzzWorld& world() {
  static FrameFuzzWorld made;
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The model is shared by all inputs; only the rooms are set anew below, so each input starts
  // from the same read marks.
  FrameFuzzWorld& fuzzWorld = world();
  model::AppModel& appModel = *fuzzWorld.appModel;
  // Rooms with and without read marks, among them one at the top of the range.
  model::testing::seed(appModel).directory().rooms.set({
      model::RoomSummary{"r1", model::RoomType::group, "full", "active", std::nullopt, 1, 5, std::nullopt,
                         std::uint64_t{3}},
      model::RoomSummary{"r2", model::RoomType::dm, "full", "active", std::nullopt, 1, 5, std::nullopt, std::nullopt},
      model::RoomSummary{"r3", model::RoomType::channel, "full", "active", std::nullopt, 1, 5, std::nullopt,
                         UINT64_MAX},
  });
  // Copied before the frame is handled, because the model may change its rooms in place.
  std::vector<std::optional<std::uint64_t>> before;
  for (const auto& room : appModel.rooms()) before.push_back(room.readSeq);

  // The length is passed along, so zero bytes inside the input reach the model too.
  appModel.handleFrame(std::string(reinterpret_cast<const char*>(data), size));
  // The marks may be read only after the work queued by the frame has run.
  fuzzWorld.main.drain();

  const auto& after = appModel.rooms();
  // The marks are compared by position, which needs the same number of rooms on both sides.
  if (after.size() != before.size()) std::abort();
  for (std::size_t i = 0; i < after.size(); ++i) {
    // For r1, marked 3, a later 3 or 7 passes, while 2 or no mark aborts. r2 had no mark, so any
    // result passes. r3 is at the maximum and must stay there: a mark that wrapped round to 0
    // would abort.
    if (before[i] && (!after[i].readSeq || *after[i].readSeq < *before[i])) std::abort();
  }
  return 0;
}
