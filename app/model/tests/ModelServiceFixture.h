#pragma once
// The application model against corvane-devservice, started as a process of its own: up to three
// installations (stores, network, sign-in listener) of the real application, each with its model,
// signing in through the browser hand-off and opening the core's session over the chat transport
// and socket. Shared by the model's and the desktop's end-to-end tests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <algorithm>
#include <initializer_list>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/async/QtThreadExecutor.h"
#include "app/async/ThreadPool.h"
#include "app/kit/signin/CallbackHandOff.h"
#include "app/kit/signin/SystemBrowser.h"
#include "app/kit/service/tests/ServiceE2EFixture.h"
#include "app/model/AppModel.h"
#include "app/model/AuthSessionSignIn.h"

namespace corvane::app::model::testing {

using namespace std::chrono_literals;
using async::testing::pumpUntil;

using async::testing::kHangGuard;

class ServiceLockState final : public AppLockState {
 public:
  bool locked() const override { return false; }
  void wentAway() override {}
  void cameBack() override {}
  void disableLock() override { ++disabled; }
  int disabled = 0;
};

// The timers of an installation's chat transport, through which the core sleeps: counts the sleeps
// of each length, so that a test can tell the core is waiting (500 ms: the connection wait's poll).
class CountedSleeps final : public async::TimerSource {
 public:
  explicit CountedSleeps(std::shared_ptr<async::TimerSource> inner) : inner_(std::move(inner)) {}
  TimerId schedule(std::chrono::milliseconds delay, async::Job fire) override {
    {
      std::lock_guard lock(mutex_);
      ++counts_[delay];
    }
    return inner_->schedule(delay, std::move(fire));
  }
  void cancel(TimerId id) override { inner_->cancel(id); }
  std::size_t count(std::chrono::milliseconds delay) const {
    std::lock_guard lock(mutex_);
    const auto found = counts_.find(delay);
    return found == counts_.end() ? 0 : found->second;
  }

 private:
  std::shared_ptr<async::TimerSource> inner_;
  mutable std::mutex mutex_;
  std::map<std::chrono::milliseconds, std::size_t> counts_;
};

// What one installation of the application keeps to itself: its stores, network and sign-in
// listener. Two of them against one service are two devices.
struct ModelInstallation {
  explicit ModelInstallation(const std::string& listenerName) : listener{"com.corvane.chat", listenerName} {}
  kit::testing::StoreFixture storeFixture;
  std::shared_ptr<kit::DeviceStores> stores = std::make_shared<kit::DeviceStores>(storeFixture.settings());
  kit::ApplicationNetwork network;
  std::shared_ptr<kit::e2e::RecordingTransport> http;
  // The chat socket's connections, whose handshakes a test can hold (the network's when unset).
  std::shared_ptr<kit::e2e::HeldSocketOpens> sockets;
  // The chat transport's timers (the test's own when unset).
  std::shared_ptr<CountedSleeps> chatSleeps;
  kit::CallbackListener listener;
  std::shared_ptr<ServiceLockState> lock = std::make_shared<ServiceLockState>();
};

// Where an installation's model reaches a service: its base URL and CA, and the executors, pool and
// timers of the test's process.
struct ServiceModelParts {
  std::string base;
  std::string caFile;
  kit::ClientIdentity identity;
  async::ThreadPool* pool = nullptr;
  std::shared_ptr<async::QtTimerSource> timers;
  async::Executor* main = nullptr;
};

// The browser: the development issuer signs the hinted person in at once, so following its
// redirect gives the callback, which goes to the waiting sign-in through the listener as a
// second instance would hand it over.
// The sign-in opens the browser from its own executor: the page loads on the main thread.
inline bool followDevelopmentRedirect(const std::string& url, kit::CallbackListener* callbacks,
                                      const std::string& caFile) {
  const QSslConfiguration tls = kit::tlsConfiguration(caFile);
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

// The services of the real application for one installation's model against the service.
inline AppModelServices installationServices(ModelInstallation& installation, const ServiceModelParts& parts) {
  auto& installed = installation.storeFixture;
  kit::AuthDeployment deployment;
  deployment.centralIssuer = parts.base + "/api/auth";
  deployment.staffIssuer = parts.base + "/api/staff-auth";
  deployment.apiRoot = parts.base + "/api";
  deployment.chatClientId = "corvane-chat-dev";
  const SignInParts signIn{deployment,
                           installed.keychain,
                           installed.defaults,
                           parts.identity,
                           parts.pool,
                           parts.timers,
                           std::make_shared<kit::SystemClock>(),
                           parts.caFile,
                           nullptr};

  AppModelServices made;
  made.openSession = coreSessionOpener(*parts.pool);
  made.makeSignIn = [signIn](Audience audience) { return makeAuthSession(audience, signIn); };
  auto recording = installation.http;
  std::shared_ptr<kit::SocketTaskFactory> sockets = installation.sockets;
  if (!sockets) sockets = installation.network.sockets;
  std::shared_ptr<async::TimerSource> chatTimers = installation.chatSleeps;
  if (!chatTimers) chatTimers = parts.timers;
  made.makeTransport = [parts, recording, chatTimers](std::shared_ptr<kit::SignInAccess> access,
                                                      kit::Principal principal) {
    return std::make_shared<kit::ChatTransport>(parts.base + "/api", std::move(access), std::move(principal), recording,
                                                parts.identity, *chatTimers, std::make_shared<kit::SystemClock>());
  };
  made.makeSocket = [parts, sockets](std::shared_ptr<bridge::ChatSessionProtocol> session,
                                     std::shared_ptr<kit::ChatTransport> transport) -> std::shared_ptr<SessionSocket> {
    return std::make_shared<ChatSocketControl>(
        kit::ChatSocket::make(std::move(session), std::move(transport), sockets, *parts.pool, *parts.timers));
  };
  kit::CallbackListener* listener = &installation.listener;
  const std::string caFile = parts.caFile;
  made.makeBrowser = [listener, caFile] {
    return std::make_unique<kit::SystemBrowser>(
        listener, [listener, caFile](const std::string& url) { return followDevelopmentRedirect(url, listener, caFile); });
  };
  made.stores = installation.stores;
  made.defaults = installed.defaults;
  made.lock = installation.lock;
  made.deployment = deployment;
  made.main = parts.main;
  made.pool = parts.pool;
  made.timers = parts.timers;
  made.clock = std::make_shared<kit::SystemClock>();
  return made;
}

using async::testing::twiceInARow;

// Resets and drops the models. Work still going (requests, the core's own tasks, background flushes
// holding a session, answers on their way back through the pool and the main thread) ends before
// the service stops: every session is released, no request of the installations is left waiting,
// and neither the pool nor the main thread has a job left, twice in a row across a turn of the
// event loop (a job running on the pool may post the next step of a task).
inline void closeModels(std::initializer_list<std::unique_ptr<AppModel>*> models,
                        std::initializer_list<ModelInstallation*> installations, const async::ThreadPool& pool,
                        const async::MainThreadExecutor& main) {
  std::vector<std::weak_ptr<bridge::ChatSessionProtocol>> sessions;
  for (std::unique_ptr<AppModel>* each : models) {
    if (*each && (*each)->session()) sessions.push_back((*each)->session());
    if (*each) (*each)->resetSession();
    each->reset();
  }
  const auto quiet = [&] {
    const bool released =
        std::all_of(sessions.begin(), sessions.end(), [](const auto& session) { return session.expired(); });
    return released &&
           std::all_of(installations.begin(), installations.end(),
                       [](ModelInstallation* each) { return !each->http || each->http->inFlight() == 0; }) &&
           pool.idle() && main.idle();
  };
  pumpUntil(twiceInARow(quiet), kHangGuard);
}

class ModelServiceE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.isValid());
    base = service.start(0, serviceOptions);
    ASSERT_FALSE(base.empty());
    for (ModelInstallation* each : {&first, &second, &third}) {
      each->storeFixture.defaults->setExtraCAFile(service.caFile());
      each->network = kit::ApplicationNetwork::make(*each->storeFixture.defaults);
      each->http = std::make_shared<kit::e2e::RecordingTransport>(each->network.http);
      each->sockets = std::make_shared<kit::e2e::HeldSocketOpens>(each->network.sockets);
      each->chatSleeps = std::make_shared<CountedSleeps>(timers);
    }
  }
  void TearDown() override { closeModels({&model, &other, &bob}, {&first, &second, &third}, pool, main); }

  AppModelServices services(ModelInstallation& installation) {
    return installationServices(installation, ServiceModelParts{base, service.caFile(), identity, &pool, timers, &main});
  }

  void run(async::Task<void> task, std::chrono::seconds limit = kHangGuard) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    async::start<void>(main, std::move(task), [ended](async::detail::Outcome<void> outcome) {
      EXPECT_FALSE(outcome.failure);
      *ended = true;
    });
    ASSERT_TRUE(pumpUntil([ended] { return ended->load(); }, limit));
  }
  // A send, which must be queued.
  void run(async::Task<bool> task, std::chrono::seconds limit = kHangGuard) {
    auto queued = std::make_shared<std::atomic<bool>>(false);
    run([](async::Task<bool> inner, std::shared_ptr<std::atomic<bool>> into) -> async::Task<void> {
      *into = co_await std::move(inner);
    }(std::move(task), queued), limit);
    EXPECT_TRUE(queued->load()) << "the core did not queue the payload";
  }

  // An operation that must succeed; the failure's sentence otherwise.
  void run(async::Task<Done> task, std::chrono::seconds limit = kHangGuard) {
    auto failure = std::make_shared<std::optional<std::string>>();
    run([](async::Task<Done> inner, std::shared_ptr<std::optional<std::string>> into) -> async::Task<void> {
      const Done done = co_await std::move(inner);
      if (!done) *into = done.error().message;
    }(std::move(task), failure), limit);
    EXPECT_FALSE(*failure) << **failure;
  }

  // The value of a task run on the main executor.
  template <class T>
  std::optional<T> taskValue(async::Task<T> task) {
    auto result = std::make_shared<std::optional<T>>();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    async::start<T>(main, std::move(task), [result, ended](async::detail::Outcome<T> outcome) {
      EXPECT_FALSE(outcome.failure);
      if (!outcome.failure) *result = std::move(*outcome.value);
      *ended = true;
    });
    EXPECT_TRUE(pumpUntil([ended] { return ended->load(); }, kHangGuard));
    return *result;
  }

  // A model of the installation, started and signed in as the person, its socket connected.
  std::unique_ptr<AppModel> signedInModel(ModelInstallation& installation, const std::string& email) {
    auto made = std::make_unique<AppModel>(services(installation));
    run(made->start());
    run(made->signIn(email));
    EXPECT_EQ(made->phase(), AppModel::Phase::ready) << made->error().value_or("");
    EXPECT_TRUE(socketConnected(made));
    return made;
  }

  // A control of the service's test mode (POST to `path` under the service's root), sent through
  // the first installation's network.
  void control(const std::string& path) {
    kit::HTTPRequest request;
    request.method = "POST";
    request.url = base + path;
    const std::optional<kit::HTTPResponse> answer = taskValue(http->send(std::move(request)));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << path;
  }

  static bool socketConnected(const std::unique_ptr<AppModel>& which) {
    return pumpUntil([&which] { return which->session() && which->session()->connected(); }, kHangGuard);
  }
  bool socketConnected() { return socketConnected(model); }

  QTemporaryDir data;
  QStringList serviceOptions;  // set before SetUp for further options of the service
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
  std::shared_ptr<ServiceLockState>& lock = first.lock;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<AppModel> other;  // the second installation's
  std::unique_ptr<AppModel> bob;    // the third's, another person
};

}  // namespace corvane::app::model::testing
