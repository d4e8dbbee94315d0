// The application model against corvane-devservice: the real sign-in through the browser hand-off,
// the core's session over the chat transport and socket, the device store, and sign-out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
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

class ModelServiceE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.isValid());
    base = service.start();
    ASSERT_FALSE(base.empty());
    storeFixture.defaults->setExtraCAFile(service.caFile());
    network = kit::ApplicationNetwork::make(*storeFixture.defaults);
    http = std::make_shared<kit::e2e::RecordingTransport>(network.http);
  }
  void TearDown() override {
    if (model) model->resetSession();
    model.reset();
    pumpUntil([] { return false; }, 100ms);
  }

  // The browser: the development issuer signs the hinted person in at once, so following its
  // redirect gives the callback, which goes to the waiting sign-in through the listener as a
  // second instance would hand it over.
  // The sign-in opens the browser from its own executor: the page loads on the main thread.
  bool followRedirect(const std::string& url) {
    kit::CallbackListener* callbacks = &listener;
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

  AppModelServices services() {
    kit::AuthDeployment deployment;
    deployment.centralIssuer = base + "/api/auth";
    deployment.staffIssuer = base + "/api/staff-auth";
    deployment.apiRoot = base + "/api";
    deployment.chatClientId = "corvane-chat-dev";
    const SignInParts parts{deployment,
                            storeFixture.keychain,
                            storeFixture.defaults,
                            identity,
                            &pool,
                            timers,
                            std::make_shared<kit::SystemClock>(),
                            service.caFile()};

    AppModelServices made;
    made.openSession = coreSessionOpener(pool);
    made.makeSignIn = [parts](Audience audience) { return makeAuthSession(audience, parts); };
    made.makeTransport = [this](std::shared_ptr<kit::SignInAccess> access, kit::Principal principal) {
      return std::make_shared<kit::ChatTransport>(base + "/api", std::move(access), std::move(principal), http,
                                                  identity, *timers, std::make_shared<kit::SystemClock>());
    };
    made.makeSocket = [this](std::shared_ptr<bridge::ChatSessionProtocol> session,
                             std::shared_ptr<kit::ChatTransport> transport) -> std::shared_ptr<SessionSocket> {
      return std::make_shared<ChatSocketControl>(
          kit::ChatSocket::make(std::move(session), std::move(transport), network.sockets, pool, *timers));
    };
    made.makeBrowser = [this] {
      return std::make_unique<kit::SystemBrowser>(&listener,
                                                  [this](const std::string& url) { return followRedirect(url); });
    };
    made.stores = stores;
    made.defaults = storeFixture.defaults;
    made.lock = lock;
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

  bool socketConnected() {
    return pumpUntil([this] { return model->session() && model->session()->connected(); }, 30s);
  }

  QTemporaryDir data;
  kit::e2e::DevService service{data.path().toStdString()};
  std::string base;
  std::shared_ptr<async::QtTimerSource> timers = std::make_shared<async::QtTimerSource>();
  async::ThreadPool pool{4};
  async::MainThreadExecutor main;
  kit::testing::StoreFixture storeFixture;
  std::shared_ptr<kit::DeviceStores> stores = std::make_shared<kit::DeviceStores>(storeFixture.settings());
  kit::ApplicationNetwork network;
  std::shared_ptr<kit::e2e::RecordingTransport> http;
  kit::ClientIdentity identity = kit::ClientIdentity::current();
  kit::CallbackListener listener{"com.corvane.chat", "model-e2e-" + std::to_string(::getpid())};
  std::shared_ptr<ServiceChatLock> lock = std::make_shared<ServiceChatLock>();
  std::unique_ptr<AppModel> model;
};

TEST_F(ModelServiceE2E, SignInRestartSignOutAndANewDevice) {
  model = std::make_unique<AppModel>(services());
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
  model = std::make_unique<AppModel>(services());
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

}  // namespace
}  // namespace corvane::app::model::testing
