// The chat transport, the API client and the sign-in session against corvane-devservice, the
// local chat service, run as its own process over HTTPS: TLS trust through the extra CA file, the
// browser sign-in, a refresh after an expired token, an outdated application, a restart.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "app/async/QtTimerSource.h"
#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/async/tests/TestSupport.h"
#include "app/kit/APIClient.h"
#include "app/kit/APIError.h"
#include "app/kit/AuthSession.h"
#include "app/kit/AuthSessionAccess.h"
#include "app/kit/ChatTransport.h"
#include "app/kit/ExtraTrust.h"
#include "app/kit/TokenStore.h"
#include "app/kit/URLSessionTransport.h"
#include "app/kit/UserMessage.h"

namespace corvane::app::kit {
namespace {

using async::testing::pumpUntil;

// corvane-devservice as a child process on a free port, its state in `data`.
class DevService {
 public:
  explicit DevService(std::string data) : data_(std::move(data)) {}
  ~DevService() { stop(); }

  // The base URL, "https://127.0.0.1:PORT"; `port` 0 picks a free one.
  std::string start(int port = 0) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QString::fromUtf8(CORVANE_DEVSERVICE_TOOL),
                   {"--port", QString::number(port), "--data", QString::fromStdString(data_), "--test-controls"});
    EXPECT_TRUE(process_.waitForStarted(10000));
    std::string line;
    while (line.find('\n') == std::string::npos && process_.waitForReadyRead(20000)) {
      line += process_.readAllStandardOutput().toStdString();
    }
    const std::string prefix = "listening on ";
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    base_ = line.substr(prefix.size(), line.find('\n') - prefix.size());
    return base_;
  }
  void stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) process_.kill();
    process_.waitForFinished(5000);
  }
  std::string caFile() const { return data_ + "/ca.pem"; }
  int port() const { return QUrl(QString::fromStdString(base_)).port(); }

 private:
  std::string data_;
  std::string base_;
  QProcess process_;
};

// Every request and its status, on top of the real transport.
class RecordingTransport final : public HTTPTransport {
 public:
  explicit RecordingTransport(std::shared_ptr<HTTPTransport> inner) : inner_(std::move(inner)) {}
  async::Task<HTTPResponse> send(HTTPRequest request) override {
    const std::string url = request.url;
    HTTPResponse answer = co_await inner_->send(std::move(request));
    std::lock_guard lock(mutex_);
    log_.emplace_back(url, answer.status);
    co_return answer;
  }
  std::vector<std::pair<std::string, int>> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::size_t count(const std::string& part) {
    std::size_t n = 0;
    for (const auto& [url, status] : log()) n += url.find(part) != std::string::npos ? 1u : 0u;
    return n;
  }

 private:
  std::shared_ptr<HTTPTransport> inner_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, int>> log_;
};

// The browser step: loads the authorisation URL on the main thread without following its
// redirect, and gives the callback the service redirected to (it signs the hinted user in at once).
class LoopbackBrowser final : public BrowserAuthenticating {
 public:
  async::Task<std::string> authenticate(std::string url, std::string, bool) override {
    auto start = [url](async::Completion<std::string> done) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [url, done] {
            auto* manager = new QNetworkAccessManager();
            QNetworkRequest request(QUrl(QString::fromStdString(url)));
            request.setSslConfiguration(tlsConfiguration());
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            QNetworkReply* reply = manager->get(request);
            QObject::connect(reply, &QNetworkReply::finished, [reply, manager, done] {
              const QByteArray location = reply->rawHeader("Location");
              if (location.isEmpty()) {
                done.fail(std::runtime_error("no redirect: " + reply->errorString().toStdString()));
              } else {
                done.resolve(location.toStdString());
              }
              reply->deleteLater();
              manager->deleteLater();
            });
          },
          Qt::QueuedConnection);
    };
    co_return co_await async::callback<std::string>(std::move(start));
  }
};

// One person's application side: sign-in session and chat transport.
struct Person {
  std::shared_ptr<AuthSession> auth;
  std::shared_ptr<AuthSessionAccess> access;
  std::shared_ptr<ChatTransport> transport;
};

class ServiceE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.isValid());
    base = service.start();
    ASSERT_FALSE(base.empty());
  }
  void TearDown() override { ::unsetenv("CORVANE_EXTRA_CA_FILE"); }

  // Runs the task on the pool while this thread serves the Qt side (browser, timers).
  template <class T>
  T run(async::Task<T> task) {
    std::optional<async::detail::Outcome<T>> outcome;
    std::atomic<bool> done{false};
    async::start<T>(pool, std::move(task), [&](async::detail::Outcome<T> result) {
      outcome = std::move(result);
      done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }, std::chrono::seconds(60)));
    if (outcome->failure) std::rethrow_exception(outcome->failure);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
  }

  // A control of the service's test mode.
  void control(const std::string& path) {
    HTTPRequest request;
    request.method = "POST";
    request.url = base + path;
    EXPECT_EQ(run(http->send(request)).status, 200) << path;
  }

  void signIn(Person& person, const std::string& user) {
    AuthConfiguration configuration{base + "/api/auth",
                                    "corvane-chat-dev",
                                    AuthConfiguration::applicationRedirectURI,
                                    base + "/api",
                                    AuthConfiguration::standardScopes(),
                                    false,
                                    false};
    AuthSession::Services services{std::make_shared<InMemoryTokenStore>(),
                                   http,
                                   identity,
                                   nullptr,
                                   std::make_shared<SystemClock>(),
                                   &pool,
                                   qtTimers,
                                   nullptr,
                                   ""};
    person.auth = std::make_shared<AuthSession>(configuration, services);
    SignInOptions options;
    options.loginHint = user;
    const Principal principal = run(person.auth->signIn(&browser, options));
    EXPECT_EQ(principal.subject, user);
    person.access = std::make_shared<AuthSessionAccess>(person.auth);
    person.transport = std::make_shared<ChatTransport>(base + "/api", person.access, http, identity, *qtTimers,
                                                       std::make_shared<SystemClock>());
  }

  QTemporaryDir data;
  DevService service{data.path().toStdString()};
  std::string base;
  async::ThreadPool pool{4};
  std::shared_ptr<async::QtTimerSource> qtTimers = std::make_shared<async::QtTimerSource>();
  std::shared_ptr<RecordingTransport> http;
  ClientIdentity identity = ClientIdentity::current();
  LoopbackBrowser browser;
  Person alice;
};

TEST_F(ServiceE2E, SignInRefreshAndUpdateRequiredThroughTheTransport) {
  // Without the service's CA the first request fails on TLS.
  {
    URLSessionTransport untrusting(60);
    HTTPRequest request;
    request.url = base + "/api/auth/.well-known/openid-configuration";
    EXPECT_THROW(run(untrusting.send(request)), TransportError);
  }
  ::setenv("CORVANE_EXTRA_CA_FILE", service.caFile().c_str(), 1);
  http = std::make_shared<RecordingTransport>(std::make_shared<URLSessionTransport>(60));

  signIn(alice, "alice");
  // Signed in without a device: the service's answer (not a 401) reaches the core as it came.
  const auto deviceRequired = run(alice.transport->fetch("GET", "/account", std::nullopt));
  EXPECT_EQ(deviceRequired.status, 400);
  EXPECT_NE(std::string(deviceRequired.body.begin(), deviceRequired.body.end()).find("device is required"),
            std::string::npos);

  // An expired access token: one refresh and one retry.
  const std::size_t tokenRequests = http->count("/oauth2/token");
  control("/control/expire-access-tokens");
  EXPECT_EQ(run(alice.transport->fetch("GET", "/account", std::nullopt)).status, 400);
  EXPECT_EQ(http->count("/oauth2/token"), tokenRequests + 1);
  const auto log = http->log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3].second, 401);
  EXPECT_EQ(log.back().second, 400);

  // Too old: the core reads the sentence, an API client call fails with updateRequired.
  control("/control/min-app-version?version=999.0.0");
  try {
    (void)run(alice.transport->fetch("GET", "/account", std::nullopt));
    ADD_FAILURE() << "an outdated application was served";
  } catch (const bridge::NativeError& error) {
    EXPECT_EQ(error.status(), 0);
    EXPECT_EQ(error.reason(), tooOldSentence);
  }
  APIClient client(base + "/api/chat/v1", alice.access, http, identity, *qtTimers);
  APIRequest account(HTTPMethod::get, "/account", {}, std::nullopt, std::nullopt, {}, std::nullopt, 20, std::nullopt,
                     true);
  try {
    (void)run(client.send(account));
    ADD_FAILURE() << "no updateRequired";
  } catch (const APIError& error) {
    EXPECT_EQ(error, APIError::updateRequired());
  }
  control("/control/min-app-version?version=0.0.0");
  try {
    (void)run(client.send(account));
    ADD_FAILURE() << "no refusal";
  } catch (const APIError& error) {
    EXPECT_EQ(error.status(), 400);
    EXPECT_EQ(error.message(), "device is required");
  }

  // A restart on the same port keeps the sign-in's state.
  const int port = service.port();
  const std::size_t beforeRestart = http->count("/oauth2/token");
  service.stop();
  base = service.start(port);
  EXPECT_EQ(run(alice.transport->fetch("GET", "/account", std::nullopt)).status, 400);
  EXPECT_EQ(http->count("/oauth2/token"), beforeRestart);  // no 401: the restarted service knows the session
}

}  // namespace
}  // namespace corvane::app::kit
