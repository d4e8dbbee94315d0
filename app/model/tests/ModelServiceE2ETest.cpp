// The application model against corvane-devservice: the real sign-in through the browser hand-off,
// the core's session over the chat transport and socket, the device store, and sign-out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>

#include "app/async/QtThreadExecutor.h"
#include "app/kit/signin/CallbackHandOff.h"
#include "app/kit/signin/SystemBrowser.h"
#include "app/kit/service/tests/ServiceE2EFixture.h"
#include "app/model/AppModel.h"
#include "app/model/AuthSessionSignIn.h"

namespace corvane::app::model::testing {
namespace {

using namespace std::chrono_literals;
using async::testing::pumpUntil;

class ServiceChatLock final : public ChatLock {
 public:
  bool locked() const override { return false; }
  void wentAway() override {}
  void cameBack() override {}
  void disableLock() override { ++disabled; }
  int disabled = 0;
};

// What one installation of the application keeps to itself: its stores, network and sign-in
// listener. Two of them against one service are two devices.
struct ModelInstallation {
  explicit ModelInstallation(const std::string& listenerName) : listener{"com.corvane.chat", listenerName} {}
  kit::testing::StoreFixture storeFixture;
  std::shared_ptr<kit::DeviceStores> stores = std::make_shared<kit::DeviceStores>(storeFixture.settings());
  kit::ApplicationNetwork network;
  std::shared_ptr<kit::e2e::RecordingTransport> http;
  kit::CallbackListener listener;
  std::shared_ptr<ServiceChatLock> lock = std::make_shared<ServiceChatLock>();
};

class ModelServiceE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.isValid());
    base = service.start();
    ASSERT_FALSE(base.empty());
    for (ModelInstallation* each : {&first, &second, &third}) {
      each->storeFixture.defaults->setExtraCAFile(service.caFile());
      each->network = kit::ApplicationNetwork::make(*each->storeFixture.defaults);
      each->http = std::make_shared<kit::e2e::RecordingTransport>(each->network.http);
    }
  }
  void TearDown() override {
    for (std::unique_ptr<AppModel>* each : {&model, &other, &bob}) {
      if (*each) (*each)->resetSession();
      each->reset();
    }
    pumpUntil([] { return false; }, 100ms);
  }

  // The browser: the development issuer signs the hinted person in at once, so following its
  // redirect gives the callback, which goes to the waiting sign-in through the listener as a
  // second instance would hand it over.
  // The sign-in opens the browser from its own executor: the page loads on the main thread.
  bool followRedirect(const std::string& url, kit::CallbackListener* callbacks) {
    const QSslConfiguration tls = kit::tlsConfiguration(service.caFile());
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [url, tls, callbacks] {
          auto* manager = new QNetworkAccessManager();
          QNetworkRequest request(QUrl(QString::fromStdString(url)));
          request.setSslConfiguration(tls);
          request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
          QNetworkReply* reply = manager->get(request);
          QObject::connect(reply, &QNetworkReply::finished, [reply, manager, callbacks] {
            const QByteArray location = reply->rawHeader("Location");
            EXPECT_FALSE(location.isEmpty()) << reply->errorString().toStdString();
            EXPECT_TRUE(callbacks->route(location.toStdString()));
            reply->deleteLater();
            manager->deleteLater();
          });
        },
        Qt::QueuedConnection);
    return true;
  }

  AppModelServices services(ModelInstallation& installation) {
    auto& installed = installation.storeFixture;
    kit::AuthDeployment deployment;
    deployment.centralIssuer = base + "/api/auth";
    deployment.staffIssuer = base + "/api/staff-auth";
    deployment.apiRoot = base + "/api";
    deployment.chatClientId = "corvane-chat-dev";
    const SignInParts parts{deployment,
                            installed.keychain,
                            installed.defaults,
                            identity,
                            &pool,
                            timers,
                            std::make_shared<kit::SystemClock>(),
                            service.caFile()};

    AppModelServices made;
    made.openSession = coreSessionOpener(pool);
    made.makeSignIn = [parts](Audience audience) { return makeAuthSession(audience, parts); };
    auto recording = installation.http;
    auto& network = installation.network;
    made.makeTransport = [this, recording](std::shared_ptr<kit::SignInAccess> access, kit::Principal principal) {
      return std::make_shared<kit::ChatTransport>(base + "/api", std::move(access), std::move(principal), recording,
                                                  identity, *timers, std::make_shared<kit::SystemClock>());
    };
    made.makeSocket = [this, &network](std::shared_ptr<bridge::ChatSessionProtocol> session,
                             std::shared_ptr<kit::ChatTransport> transport) -> std::shared_ptr<SessionSocket> {
      return std::make_shared<ChatSocketControl>(
          kit::ChatSocket::make(std::move(session), std::move(transport), network.sockets, pool, *timers));
    };
    kit::CallbackListener* listener = &installation.listener;
    made.makeBrowser = [this, listener] {
      return std::make_unique<kit::SystemBrowser>(
          listener, [this, listener](const std::string& url) { return followRedirect(url, listener); });
    };
    made.stores = installation.stores;
    made.defaults = installed.defaults;
    made.lock = installation.lock;
    made.deployment = deployment;
    made.main = &main;
    made.pool = &pool;
    made.timers = timers;
    made.clock = std::make_shared<kit::SystemClock>();
    return made;
  }

  void run(async::Task<void> task, std::chrono::seconds limit = 60s) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    async::start<void>(main, std::move(task), [ended](async::detail::Outcome<void> outcome) {
      EXPECT_FALSE(outcome.failure);
      *ended = true;
    });
    ASSERT_TRUE(pumpUntil([ended] { return ended->load(); }, limit));
  }

  static bool socketConnected(const std::unique_ptr<AppModel>& which) {
    return pumpUntil([&which] { return which->session() && which->session()->connected(); }, 30s);
  }
  bool socketConnected() { return socketConnected(model); }

  QTemporaryDir data;
  kit::e2e::DevService service{data.path().toStdString()};
  std::string base;
  std::shared_ptr<async::QtTimerSource> timers = std::make_shared<async::QtTimerSource>();
  async::ThreadPool pool{4};
  async::MainThreadExecutor main;
  kit::ClientIdentity identity = kit::ClientIdentity::current();
  ModelInstallation first{"model-e2e-" + std::to_string(::getpid())};
  ModelInstallation second{"model-e2e-second-" + std::to_string(::getpid())};
  ModelInstallation third{"model-e2e-third-" + std::to_string(::getpid())};
  kit::testing::StoreFixture& storeFixture = first.storeFixture;
  std::shared_ptr<kit::DeviceStores>& stores = first.stores;
  std::shared_ptr<kit::e2e::RecordingTransport>& http = first.http;
  std::shared_ptr<ServiceChatLock>& lock = first.lock;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<AppModel> other;  // the second installation's
  std::unique_ptr<AppModel> bob;    // the third's, another person
};

TEST_F(ModelServiceE2E, SignInRestartSignOutAndANewDevice) {
  model = std::make_unique<AppModel>(services(first));
  run(model->start());
  ASSERT_EQ(model->phase(), AppModel::Phase::signedOut);

  run(model->signIn("alice@example.com"));
  ASSERT_EQ(model->phase(), AppModel::Phase::ready) << model->error().value_or("");
  ASSERT_TRUE(socketConnected());
  const std::string owner = model->owner().value();
  EXPECT_EQ(owner.rfind("customer:", 0), 0u) << owner;
  EXPECT_EQ(storeFixture.defaults->pushOwner(), owner);
  EXPECT_EQ(storeFixture.defaults->lastEmail(), "alice@example.com");
  const std::string firstDevice = model->session()->deviceId();

  // The application starts again: the stored sign-in opens the same device.
  model->resetSession();
  model = std::make_unique<AppModel>(services(first));
  run(model->start());
  ASSERT_EQ(model->phase(), AppModel::Phase::ready) << model->error().value_or("");
  EXPECT_EQ(model->session()->deviceId(), firstDevice);
  ASSERT_TRUE(socketConnected());

  // Sign-out with the keys: the push registration goes (204), and so do the store and push owner.
  const std::string pushPath = "/devices/" + firstDevice + "/push";
  run(model->signOut(true));
  EXPECT_EQ(model->phase(), AppModel::Phase::signedOut);
  const auto requests = http->log();
  const auto removal = std::find_if(requests.begin(), requests.end(),
                                    [&](const auto& entry) { return entry.first.ends_with(pushPath); });
  ASSERT_NE(removal, requests.end());
  EXPECT_EQ(removal->second, 204);
  EXPECT_FALSE(std::filesystem::exists(stores->databaseFile(owner)));
  EXPECT_FALSE(storeFixture.defaults->pushOwner());
  EXPECT_EQ(lock->disabled, 1);

  // The next sign-in registers a new device.
  run(model->signIn("alice@example.com"));
  ASSERT_EQ(model->phase(), AppModel::Phase::ready) << model->error().value_or("");
  EXPECT_NE(model->session()->deviceId(), firstDevice);
  EXPECT_EQ(model->owner(), owner);
  ASSERT_TRUE(socketConnected());
}

// A second device of the person links through the first: the first shows the request, reads it
// again once the new device has revealed its digits, and approves it; presence follows the
// second device's socket.
TEST_F(ModelServiceE2E, ASecondDeviceLinksThroughTheFirstModelWhichHearsAnotherPerson) {
  model = std::make_unique<AppModel>(services(first));
  run(model->start());
  run(model->signIn("alice@example.com"));
  ASSERT_EQ(model->phase(), AppModel::Phase::ready) << model->error().value_or("");
  ASSERT_TRUE(socketConnected(model));

  other = std::make_unique<AppModel>(services(second));
  run(other->start());
  run(other->signIn("alice@example.com"));
  ASSERT_EQ(other->phase(), AppModel::Phase::ready) << other->error().value_or("");
  ASSERT_TRUE(socketConnected(other));
  const auto newSession = other->session();
  // The model learns what its keys need from a devices event; the session is asked directly here.
  std::optional<bridge::KeysNeed> need;
  run([](std::shared_ptr<bridge::ChatSessionProtocol> session, std::optional<bridge::KeysNeed>& out)
          -> async::Task<void> { out = co_await session->need(); }(newSession, need));
  ASSERT_EQ(need, bridge::KeysNeed::link);
  ASSERT_NE(newSession->deviceId(), model->session()->deviceId());
  EXPECT_TRUE(pumpUntil([this] { return model->presence().contains("alice"); }, 30s));

  std::optional<bridge::LinkStart> started;
  run([](std::shared_ptr<bridge::ChatSessionProtocol> session, std::optional<bridge::LinkStart>& out)
          -> async::Task<void> { out = co_await session->startLink(); }(newSession, started));
  ASSERT_TRUE(started);
  ASSERT_TRUE(pumpUntil([this, &started] { return model->linkPrompt() && model->linkPrompt()->session == started->session; },
                        30s));

  // The new device sees the claim and reveals its key; the first device's prompt now has the digits.
  std::optional<bridge::LinkState> state;
  const auto check = [](std::shared_ptr<bridge::ChatSessionProtocol> session,
                        std::optional<bridge::LinkState>& out) -> async::Task<void> {
    out = co_await session->checkLink();
  };
  run(check(newSession, state));
  EXPECT_EQ(state, bridge::LinkState::waiting);
  ASSERT_TRUE(pumpUntil([this] { return model->linkPrompt() && model->linkPrompt()->code; }, 30s));
  EXPECT_EQ(model->linkPrompt()->code, newSession->linkDigits());

  run(model->approveLink());
  EXPECT_FALSE(model->linkPrompt());
  EXPECT_FALSE(model->error()) << *model->error();
  run(check(newSession, state));
  EXPECT_EQ(state, bridge::LinkState::linked);

  // Another person's session makes a room with Alice and writes in it: the first model hears of
  // both through its events, and of that person's presence through the service's frames.
  bob = std::make_unique<AppModel>(services(third));
  run(bob->start());
  run(bob->signIn("bob@example.com"));
  ASSERT_EQ(bob->phase(), AppModel::Phase::ready) << bob->error().value_or("");
  ASSERT_TRUE(socketConnected(bob));
  const std::shared_ptr<bridge::ChatSessionProtocol> bobs = bob->session();
  const std::string bobId = bobs->userId();
  EXPECT_TRUE(pumpUntil([this, &bobId] { return model->presence().contains(bobId); }, 30s));
  std::string room;
  const std::string members = R"([{"userId":")" + model->session()->userId() + R"("}])";
  run([](std::shared_ptr<bridge::ChatSessionProtocol> session, std::string membersJson,
         std::string& out) -> async::Task<void> {
    out = co_await session->createRoom("group", membersJson, std::nullopt, std::string("Plans"));
    (void)co_await session->send(out, R"({"kind":"message","text":"hello"})");
  }(bobs, members, room));
  ASSERT_FALSE(room.empty());
  EXPECT_TRUE(pumpUntil(
      [this, &room, &bobId] {
        const auto log = model->logs().find(room);
        if (log == model->logs().end()) return false;
        const auto& lines = log->second.lines();
        return std::any_of(lines.begin(), lines.end(), [&bobId](const Line& line) { return line.user == bobId; });
      },
      30s));
}

// The account features against the service: two people administer a room, compare their security
// code, and manage devices, assistants and AI connections.
class ModelAccountFeaturesE2E : public ModelServiceE2E {
 protected:
  template <class T>
  T valueOf(async::Task<T> task) {
    auto out = std::make_shared<std::optional<T>>();
    run([](async::Task<T> inner, std::shared_ptr<std::optional<T>> into) -> async::Task<void> {
      into->emplace(co_await std::move(inner));
    }(std::move(task), out));
    return out->has_value() ? std::move(**out) : T{};
  }
  std::unique_ptr<AppModel> signedIn(ModelInstallation& installation, const std::string& email) {
    auto made = std::make_unique<AppModel>(services(installation));
    run(made->start());
    run(made->signIn(email));
    EXPECT_EQ(made->phase(), AppModel::Phase::ready) << made->error().value_or("");
    EXPECT_TRUE(socketConnected(made));
    return made;
  }
  // The room list as the core reads it from the service now, put into the model's list.
  void loadRoomList(AppModel& which) {
    std::string listed;
    run([](std::shared_ptr<bridge::ChatSessionProtocol> session, std::string& out) -> async::Task<void> {
      out = co_await session->listRooms();
    }(which.session(), listed));
    Decoded<std::vector<RoomSummary>> rooms = decodeRoomSummaries(listed);
    ASSERT_TRUE(rooms) << rooms.error().message;
    which.directory().rooms.set(std::move(*rooms));
  }
  static bool listsRoom(const AppModel& which, const std::string& room) {
    return std::any_of(which.rooms().begin(), which.rooms().end(),
                       [&room](const RoomSummary& entry) { return entry.roomId == room; });
  }
};

TEST_F(ModelAccountFeaturesE2E, TwoPeopleAdministerARoomCompareCodesAndManageTheirAccount) {
  model = signedIn(first, "alice@example.com");
  bob = signedIn(third, "bob@example.com");
  ASSERT_TRUE(model->session() && bob->session());
  const std::string aliceId = model->session()->userId();
  const std::string bobId = bob->session()->userId();

  std::string room;
  run([](std::shared_ptr<bridge::ChatSessionProtocol> session, std::string membersJson,
         std::string& out) -> async::Task<void> {
    out = co_await session->createRoom("group", membersJson, std::nullopt, std::string("Ops"));
  }(model->session(), R"([{"userId":")" + bobId + R"("}])", room));
  ASSERT_FALSE(room.empty());

  // Settings outlive a restart of the service.
  run(model->saveRoomSettings(room, {{"aiContext", "Be brief."}}));
  EXPECT_EQ(model->roomSettings().at(room).aiContext, "Be brief.");
  service.stop();
  ASSERT_FALSE(service.start(service.port()).empty());
  run(bob->loadRoomSettings(room));
  ASSERT_TRUE(bob->roomSettings().contains(room));
  EXPECT_EQ(bob->roomSettings().at(room).aiContext, "Be brief.");

  // A hook: its address under the API root, listed for the other member, then deleted.
  const std::optional<std::string> address = valueOf(model->createHook(room, "CI"));
  EXPECT_EQ(address, base + "/api/hooks/hook-1");
  const std::vector<Hook> hooks = valueOf(bob->loadHooks(room));
  ASSERT_EQ(hooks.size(), 1u);
  EXPECT_EQ(hooks[0].name, "CI");
  EXPECT_EQ(hooks[0].createdBy, aliceId);
  EXPECT_TRUE(valueOf(bob->deleteHook(room, hooks[0].id)));
  EXPECT_TRUE(valueOf(model->loadHooks(room)).empty());

  // Members: added, their role changed, removed.
  EXPECT_TRUE(valueOf(model->addMembers(room, {"carol"})));
  EXPECT_TRUE(valueOf(model->setRole(room, "carol", "moderator")));
  EXPECT_TRUE(valueOf(model->removeMember(room, "carol")));
  EXPECT_FALSE(model->error()) << *model->error();

  // Both people get the same code; a mark reads back as verified.
  const std::optional<SecurityCode> fromAlice = valueOf(model->securityCode(bobId));
  const std::optional<SecurityCode> fromBob = valueOf(bob->securityCode(aliceId));
  ASSERT_TRUE(fromAlice && fromBob);
  EXPECT_EQ(fromAlice->code, fromBob->code);
  EXPECT_EQ(fromAlice->code.size(), 71u);
  model->setVerifiedCode(bobId, fromAlice->keyText);
  EXPECT_EQ(model->verifiedCode(bobId), fromAlice->keyText);
  EXPECT_EQ(bob->verifiedCode(aliceId), std::nullopt);

  // Assistants: one saved beside the built-in one, then deleted.
  run(model->saveAssistant(std::nullopt, {{"name", "Helper"},
                                          {"handle", "helper"},
                                          {"provider", "workers-ai"},
                                          {"model", "@cf/openai/gpt-oss-120b"},
                                          {"enabled", true},
                                          {"dailyLimit", 20}}));
  const AssistantList assistants = valueOf(bob->loadAssistants());
  EXPECT_TRUE(assistants.canManage);
  ASSERT_EQ(assistants.assistants.size(), 2u);
  EXPECT_EQ(assistants.assistants[0].userId, "bot:ai");
  EXPECT_EQ(assistants.assistants[1].name, "Helper");
  EXPECT_TRUE(valueOf(model->deleteAssistant(assistants.assistants[1].id)));
  EXPECT_EQ(valueOf(model->loadAssistants()).assistants.size(), 1u);

  // A connection with a base address: listed with its hint, never its key; then deleted.
  EXPECT_TRUE(valueOf(model->addAiConnection("openai-compatible", "Local", "sk-e2e-key-9876", "http://127.0.0.1:9/v1")));
  const std::vector<AiConnection> connections = valueOf(bob->loadAiConnections());
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].keyHint, "9876");
  EXPECT_EQ(connections[0].baseUrl, "http://127.0.0.1:9/v1");
  EXPECT_TRUE(valueOf(model->deleteAiConnection(connections[0].id)));
  EXPECT_TRUE(valueOf(model->loadAiConnections()).empty());

  // A second device is listed and removed; the removal is in the security activity.
  other = signedIn(second, "alice@example.com");
  const std::string secondDevice = other->session()->deviceId();
  const std::vector<MyDevice> devices = valueOf(model->myDevices());
  EXPECT_EQ(devices.size(), 2u);
  EXPECT_TRUE(std::any_of(devices.begin(), devices.end(),
                          [&secondDevice](const MyDevice& device) { return device.device == secondDevice; }));
  other->resetSession();
  EXPECT_TRUE(valueOf(model->removeDevice(secondDevice)));
  EXPECT_EQ(valueOf(model->myDevices()).size(), 1u);
  const std::vector<SecurityEvent> events = valueOf(model->securityEvents());
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&secondDevice](const SecurityEvent& event) {
    return event.type == "device.removed" && event.device == secondDevice;
  }));

  // Only the room's owner deletes it; then it leaves both people's lists.
  loadRoomList(*model);
  loadRoomList(*bob);
  ASSERT_TRUE(listsRoom(*model, room) && listsRoom(*bob, room));
  EXPECT_FALSE(valueOf(bob->deleteRoom(room)));
  EXPECT_TRUE(bob->error());
  EXPECT_TRUE(valueOf(model->deleteRoom(room)));
  EXPECT_FALSE(listsRoom(*model, room));
  loadRoomList(*model);
  loadRoomList(*bob);
  EXPECT_FALSE(listsRoom(*model, room));
  EXPECT_FALSE(listsRoom(*bob, room));
}

}  // namespace
}  // namespace corvane::app::model::testing
