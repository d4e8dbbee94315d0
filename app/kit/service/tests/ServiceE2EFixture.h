#pragma once

// corvane-devservice, the local chat service, run as its own process over HTTPS, and the
// application's side of one or two people talking to it: sign-in through the real AuthSession,
// the chat transport, and, once opened, the core's chat session over the real chat socket with a
// device store of its own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/async/Callback.h"
#include "app/async/QtTimerSource.h"
#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/async/tests/TestSupport.h"
#include "app/bridge/ChatSession.h"
#include "app/kit/http/ExtraTrust.h"
#include "app/kit/http/InFlightCount.h"
#include "app/kit/http/QtSocketTasks.h"
#include "app/kit/http/URLSessionTransport.h"
#include "app/kit/secrets/DeviceStores.h"
#include "app/kit/secrets/TokenStore.h"
#include "app/kit/secrets/tests/StoreFixture.h"
#include "app/kit/service/ApplicationNetwork.h"
#include "app/kit/service/ChatSocket.h"
#include "app/kit/service/ChatTransport.h"
#include "app/kit/signin/AuthSession.h"
#include "app/kit/signin/AuthSessionAccess.h"
#include "testing/build_paths.h"

namespace corvane::app::kit::e2e {

using Clock = std::chrono::steady_clock;

// corvane-devservice as a child process, its state in `data`, with its test controls on.
class DevService {
 public:
  explicit DevService(std::string data) : data_(std::move(data)) {}
  ~DevService() { stop(); }

  // The base URL, "https://127.0.0.1:PORT"; `port` 0 picks a free one. `extra`: further options.
  std::string start(int port = 0, const QStringList& extra = {}) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QString::fromUtf8(corvane::build_paths::devservice_tool),
                   QStringList{"--port", QString::number(port), "--data", QString::fromStdString(data_),
                               "--test-controls"} + extra);
    EXPECT_TRUE(async::testing::childStarted(process_));
    const std::string line = async::testing::nextLineOf(process_).toStdString();
    const std::string prefix = "listening on ";
    if (line.rfind(prefix, 0) != 0) {
      ADD_FAILURE() << "corvane-devservice did not start: \"" << line << "\"";
      return {};
    }
    base_ = line.substr(prefix.size());
    return base_;
  }
  void stop() {
    if (process_.state() == QProcess::NotRunning) return;
    // Ended, not only asked to: a restart on the same port and data needs the old one gone.
    process_.terminate();
    if (!async::testing::childEnded(process_)) process_.kill();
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
  // A request as sent, with the status of its answer.
  struct Sent {
    std::string method;
    std::string url;
    int status = 0;
  };

  async::Task<HTTPResponse> send(HTTPRequest request) override {
    const std::string url = request.url;
    const std::string method = request.method;
    // Counted until the answer or the failure is back, so that a test can wait for quiet.
    const InFlightCount::Mark going = inFlight_.mark();
    HTTPResponse answer = co_await inner_->send(std::move(request));
    std::lock_guard lock(mutex_);
    log_.emplace_back(url, answer.status);
    sent_.push_back(Sent{method, url, answer.status});
    co_return answer;
  }
  // Requests sent and not yet answered.
  std::size_t inFlight() const { return inFlight_.now(); }
  std::vector<std::pair<std::string, int>> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::vector<Sent> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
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
  std::vector<Sent> sent_;
  InFlightCount inFlight_;
};

// The real web-socket connections, noting when each was asked for.
class RecordingSocketTasks final : public SocketTaskFactory {
 public:
  explicit RecordingSocketTasks(std::shared_ptr<SocketTaskFactory> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<SocketTask> make(HTTPRequest request, std::size_t maxMessageSize) override {
    {
      std::lock_guard lock(mutex_);
      made_.push_back(Clock::now());
    }
    return inner_->make(std::move(request), maxMessageSize);
  }
  std::vector<Clock::time_point> made() {
    std::lock_guard lock(mutex_);
    return made_;
  }

 private:
  std::shared_ptr<SocketTaskFactory> inner_;
  std::mutex mutex_;
  std::vector<Clock::time_point> made_;
};

// The real web-socket connections, whose handshakes can be held: while held, each connection's
// open() waits (the socket stays "opening") until release() or the connection's cancel, so a test
// can start an operation that needs the socket before it is open, whatever the machine's speed.
class HeldSocketOpens final : public SocketTaskFactory {
 public:
  explicit HeldSocketOpens(std::shared_ptr<SocketTaskFactory> inner) : inner_(std::move(inner)) {}

  void hold() {
    std::lock_guard lock(gate_->mutex);
    gate_->held = true;
  }
  // Lets every waiting handshake go on, and the later ones open at once.
  void release() {
    {
      std::lock_guard lock(gate_->mutex);
      gate_->held = false;
    }
    gate_->let(nullptr);
  }
  // How many handshakes wait for release().
  std::size_t waiting() const {
    std::lock_guard lock(gate_->mutex);
    return gate_->waiting.size();
  }

  std::shared_ptr<SocketTask> make(HTTPRequest request, std::size_t maxMessageSize) override {
    return std::make_shared<Held>(inner_->make(std::move(request), maxMessageSize), gate_);
  }

 private:
  class Held;
  struct Gate {
    // Lets the handshakes of `only` go on, or every one for nullptr.
    void let(const Held* only) {
      std::vector<async::Completion<void>> going;
      {
        std::lock_guard lock(mutex);
        std::erase_if(waiting, [&](auto& entry) {
          if (only != nullptr && entry.first != only) return false;
          going.push_back(std::move(entry.second));
          return true;
        });
      }
      for (const auto& each : going) each.resolve();
    }
    mutable std::mutex mutex;
    bool held = false;
    std::vector<std::pair<const Held*, async::Completion<void>>> waiting;
  };
  class Held final : public SocketTask {
   public:
    Held(std::shared_ptr<SocketTask> inner, std::shared_ptr<Gate> gate) : inner_(std::move(inner)), gate_(std::move(gate)) {}
    async::Task<void> open() override {
      co_await async::callback<void>([this](async::Completion<void> done) {
        {
          std::lock_guard lock(gate_->mutex);
          if (gate_->held) {
            gate_->waiting.emplace_back(this, std::move(done));
            return;
          }
        }
        done.resolve();
      });
      co_await inner_->open();
    }
    async::Task<SocketMessage> receive() override { return inner_->receive(); }
    void send(std::string text) override { inner_->send(std::move(text)); }
    // A cancelled connection's handshake goes on at once, and fails as the real one's does.
    void cancel(std::uint16_t closeCode) override {
      inner_->cancel(closeCode);
      gate_->let(this);
    }

   private:
    std::shared_ptr<SocketTask> inner_;
    std::shared_ptr<Gate> gate_;
  };

  std::shared_ptr<SocketTaskFactory> inner_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// What the core told one person's application.
class EventLog final : public bridge::NativeEvents {
 public:
  void event(const bridge::ChatEvent& event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  std::vector<bridge::ChatEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The payloads of the messages that arrived for the room, in the order they came.
  std::vector<std::string> payloads(const std::string& room) {
    std::vector<std::string> found;
    for (const auto& event : events()) {
      const auto* arrived = std::get_if<bridge::ChatEvent::Message>(&event.value);
      if (arrived && arrived->message.room == room) found.push_back(arrived->message.payloadJson.value_or(""));
    }
    return found;
  }
  std::optional<bridge::ChatMessage> message(const std::string& msgId) {
    for (const auto& event : events()) {
      const auto* arrived = std::get_if<bridge::ChatEvent::Message>(&event.value);
      if (arrived && arrived->message.msgId == msgId) return arrived->message;
    }
    return std::nullopt;
  }
  bool toldOfRoom(const std::string& room) {
    const auto all = events();
    return std::any_of(all.begin(), all.end(), [&room](const auto& event) {
      return event.value == bridge::ChatEvent::Value{bridge::ChatEvent::Room{room}};
    });
  }
  std::optional<bridge::ChatEvent::Outbox> outbox(const std::string& msgId) {
    for (const auto& event : events()) {
      const auto* update = std::get_if<bridge::ChatEvent::Outbox>(&event.value);
      if (update && update->msgId == msgId) return *update;
    }
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  std::vector<bridge::ChatEvent> events_;
};

// The browser step: loads the authorisation URL on the main thread without following its
// redirect, and gives the callback the service redirected to (it signs the hinted user in at once).
// It trusts the extra CA file `trust` names, else the environment's.
class LoopbackBrowser final : public BrowserAuthenticating {
 public:
  std::optional<std::string> trust;

  async::Task<std::string> authenticate(std::string url, std::string, bool) override {
    auto start = [url, tls = tlsConfiguration(trust)](async::Completion<std::string> done) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [url, tls, done] {
            auto* manager = new QNetworkAccessManager();
            QNetworkRequest request(QUrl(QString::fromStdString(url)));
            request.setSslConfiguration(tls);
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

// One person's application side: sign-in session and chat transport, then the chat session, its
// store and socket.
struct Person {
  std::shared_ptr<AuthSession> auth;
  std::shared_ptr<AuthSessionAccess> access;
  std::shared_ptr<ChatTransport> transport;

  std::shared_ptr<SecureStore> store;
  std::shared_ptr<EventLog> events;
  std::shared_ptr<bridge::ChatSession> session;
  std::shared_ptr<RecordingSocketTasks> sockets;
  std::shared_ptr<ChatSocket> socket;

  // Stops the socket and the session, so that neither keeps the other alive.
  void close() {
    if (socket) socket->stop();
    if (session) session->shutdown();
    socket.reset();
    session.reset();
  }
};

class ServiceE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.isValid());
    base = service.start();
    ASSERT_FALSE(base.empty());
  }
  void TearDown() override {
    for (Person* person : {&alice, &bob}) person->close();
    ::unsetenv("CORVANE_EXTRA_CA_FILE");
  }

  // From here on the application trusts the service's CA: its settings name the extra CA file.
  void trustTheService() {
    storeFixture.defaults->setExtraCAFile(service.caFile());
    ApplicationNetwork network = ApplicationNetwork::make(*storeFixture.defaults);
    http = std::make_shared<RecordingTransport>(network.http);
    socketTasks = network.sockets;
    browser.trust = service.caFile();
  }

  // Runs the task on the pool while this thread serves the Qt side (browser, timers).
  template <class T>
  T run(async::Task<T> task, std::chrono::seconds limit = std::chrono::seconds(60)) {
    struct Result {
      std::optional<async::detail::Outcome<T>> outcome;
      std::atomic<bool> done{false};
    };
    auto result = std::make_shared<Result>();
    async::start<T>(pool, std::move(task), [result](async::detail::Outcome<T> outcome) {
      result->outcome = std::move(outcome);
      result->done = true;
    });
    if (!async::testing::pumpUntil([&] { return result->done.load(); }, limit)) {
      throw std::runtime_error("the task did not finish in time");
    }
    if (result->outcome->failure) std::rethrow_exception(result->outcome->failure);
    if constexpr (!std::is_void_v<T>) return std::move(*result->outcome->value);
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
    person.transport = std::make_shared<ChatTransport>(base + "/api", person.access, principal, http, identity,
                                                       qtTimers, std::make_shared<SystemClock>());
  }

  // Opens the person's chat session on a store of its own (registering the device) and starts its
  // socket; true once the socket is open.
  bool openChat(Person& person, const std::string& owner) {
    person.store = stores.open(owner);
    person.events = std::make_shared<EventLog>();
    person.session = run(
        bridge::ChatSession::open("corvane", person.transport, person.store, person.events, person.transport, true));
    person.sockets = std::make_shared<RecordingSocketTasks>(socketTasks);
    person.socket = ChatSocket::make(person.session, person.transport, person.sockets, pool, *qtTimers);
    person.socket->start();
    return async::testing::pumpUntil([&person] { return person.session->connected(); });
  }

  QTemporaryDir data;
  DevService service{data.path().toStdString()};
  std::string base;
  // Before the pool, whose last jobs may still reach them.
  std::shared_ptr<async::QtTimerSource> qtTimers = std::make_shared<async::QtTimerSource>();
  async::ThreadPool pool{4};
  std::shared_ptr<RecordingTransport> http;
  std::shared_ptr<QtSocketTasks> socketTasks;
  ClientIdentity identity = ClientIdentity::current();
  LoopbackBrowser browser;
  testing::StoreFixture storeFixture;
  DeviceStores stores{storeFixture.settings()};
  Person alice;
  Person bob;
};

}  // namespace corvane::app::kit::e2e
