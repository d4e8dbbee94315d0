#include "devservice/server/local_client.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "async/host_operation.h"
#include "devservice/server/journaled_service.h"
#include "devservice/server/state_store.h"
#include "devservice/server/task_pump.h"
#include "keys/secret_text.h"

namespace corvane::devservice::server {
namespace {

// How long a local client waits before it tries a failed opening or connection again.
constexpr std::chrono::milliseconds kLocalClientRetry{1000};
// The longest sleep a timer is asked for; a longer one ends early, which sleeping allows.
constexpr std::uint64_t kLongestLocalSleepMs = 24ULL * 3'600'000;

// Requests go to the service through its journal as `user`'s, answered at once.
class JournalTransport final : public session::NativeTransport {
 public:
  JournalTransport(JournaledService& chat, std::string user, QObject& context)
      : chat_(chat), user_(std::move(user)), context_(&context) {}

  async::Task<session::NativeResult<ffi_types::HttpResponse>> fetch(std::string method, std::string path,
                                                                    std::optional<std::string> body) override {
    // The view points into `body`, which the coroutine owns as a by-value parameter. An absent
    // body stays distinct from an empty one.
    const std::optional<std::string_view> text = body ? std::optional<std::string_view>(*body) : std::nullopt;
    const HttpResponse reply = chat_.handle(user_, method, path, {}, text);
    ffi_types::HttpResponse answer;
    // Whatever status the service gives, an error status too, travels as an answer; this transport
    // itself never returns a NativeError.
    answer.status = reply.status;
    answer.body.assign(reply.body.begin(), reply.body.end());
    co_return answer;
  }

  async::Task<void> sleep_ms(std::uint64_t ms) override {
    const QPointer<QObject> context = context_;
    // The clamp comes before the conversion because milliseconds count in a signed type: the
    // largest 64-bit value becomes 86,400,000 ms, one day, instead of turning negative.
    const auto wait = std::chrono::milliseconds(std::min(ms, kLongestLocalSleepMs));
    // Without a context (the client is going) the sender is dropped and the sleep ends at once.
    auto start = [context, wait](async::Sender<void> done) {
      if (!context) return;
      // The timer's lambda holds the sender. If the context is destroyed before the timer fires,
      // Qt discards the lambda and the sender goes with it, which also ends the wait.
      auto held = std::make_shared<async::Sender<void>>(std::move(done));
      QTimer::singleShot(wait, context.data(), [held] { held->send(); });
    };
    (void)co_await async::host_operation<void>(std::move(start));
  }

  std::int64_t now_ms() override { return QDateTime::currentMSecsSinceEpoch(); }

 private:
  JournaledService& chat_;
  std::string user_;
  QPointer<QObject> context_;
};

// The client's store: the state store's values under the client's user.
class OwnedStore final : public session::NativeStore {
 public:
  OwnedStore(StateStore& store, std::string owner) : store_(store), owner_(std::move(owner)) {}

  std::optional<crypto::SecretBytes> get(std::string key) override { return store_.owned_value(owner_, key); }
  session::NativeResult<void> put(std::string key, crypto::SecretBytes value) override {
    // The view is only lent for the call; `value` keeps the secret bytes until put returns.
    if (auto kept = store_.put_owned_value(owner_, key, value.view()); !kept) return failed(kept.error());
    return {};
  }
  session::NativeResult<void> remove(std::string key) override {
    if (auto removed = store_.remove_owned_value(owner_, key); !removed) return failed(removed.error());
    return {};
  }
  std::vector<std::string> list(std::string prefix) override { return store_.owned_keys(owner_, prefix); }

 private:
  // Turns the state store's error text into the session's storage error, with the text as its
  // reason, so put and remove report alike.
  static std::unexpected<ffi_types::NativeError> failed(std::string reason) {
    return std::unexpected(ffi_types::NativeError{ffi_types::NativeError::Kind::Storage, 0, std::move(reason)});
  }

  StateStore& store_;
  std::string owner_;
};

// Events go to the client on the event loop, so none runs inside the session.
class QueuedEvents final : public session::NativeEvents {
 public:
  QueuedEvents(QObject& context, std::function<void(const ffi_types::ChatEvent&)> deliver)
      : context_(&context), deliver_(std::move(deliver)) {}

  void event(ffi_types::ChatEvent event) override {
    if (!context_) return;
    // The lambda carries its own copy of the handler and the event, so it needs nothing of this
    // object when it runs. Qt::QueuedConnection defers it even when the caller is already on the
    // context's thread, where a direct call would otherwise be made.
    QMetaObject::invokeMethod(
        context_.data(), [deliver = deliver_, event = std::move(event)] { deliver(event); }, Qt::QueuedConnection);
  }

 private:
  QPointer<QObject> context_;
  std::function<void(const ffi_types::ChatEvent&)> deliver_;
};

// These clients send no files.
class NoLocalUploads final : public session::NativeUploads {
 public:
  async::Task<session::NativeResult<ffi_types::HttpResponse>> upload(std::string, crypto::Bytes) override {
    co_return std::unexpected(
        ffi_types::NativeError{ffi_types::NativeError::Kind::Refused, 0, "this client sends no files"});
  }
};

// The socket's sending side: each frame goes into the service's connection through the journal.
class JournalSocket final : public session::NativeSocket {
 public:
  JournalSocket(JournaledService& chat, ConnectionId connection) : chat_(chat), connection_(connection) {}
  // The result of receive is not looked at: whether the connection still stands is learned in
  // take_frames, from is_open.
  void send(std::string text) override { (void)chat_.receive(connection_, text); }

 private:
  JournaledService& chat_;
  ConnectionId connection_;
};

// Opens the session and, on an account's first device, saves a recovery key as the application
// would have the person do: the account's keys are then complete. Nobody sees that key.
async::Task<session::SessionResult<std::shared_ptr<session::ChatSession>>> open_local_session(
    std::string product, std::shared_ptr<session::NativeTransport> transport,
    std::shared_ptr<session::NativeStore> store, std::shared_ptr<session::NativeEvents> events,
    std::shared_ptr<session::NativeUploads> uploads) {
  auto opened = co_await session::ChatSession::open(std::move(product), std::move(transport), std::move(store),
                                                    std::move(events), std::move(uploads), true);
  if (!opened) co_return opened;
  const std::shared_ptr<session::ChatSession> made = *opened;
  // Only the answer RecoveryKey leads to a saved key; any other answer, or a failed question,
  // leaves the session as opened.
  auto need = co_await session::ChatSession::need(made);
  if (need && *need == ffi_types::KeysNeed::RecoveryKey) {
    keys::SecretText code = made->new_recovery_code();
    auto saved = co_await session::ChatSession::save_recovery_key(made, std::move(code));
    // A key that could not be saved fails the whole opening, so LocalClient::open later starts
    // over with a new session rather than connecting this one.
    if (!saved) co_return std::unexpected(std::move(saved.error()));
  }
  co_return made;
}

// Gives null in two cases: the client's members are already destroyed and the lock fails, or its
// destructor is still running and has set the shared pointer's target to null.
LocalClient* still_there(const std::weak_ptr<LocalClient*>& self) {
  const auto held = self.lock();
  return held ? *held : nullptr;
}

}  // namespace

LocalClient::LocalClient(JournaledService& chat, StateStore& store, TaskPump& pump, std::string user, OnEvent on_event)
    : chat_(chat), store_(store), pump_(pump), user_(std::move(user)), on_event_(std::move(on_event)) {}

// The target of self_ is cleared first, so a task that finishes during the drop or the shutdown
// finds no client. Members then go in reverse order of declaration: context_, with its timers and
// queued calls, before the session and the callbacks they use.
LocalClient::~LocalClient() {
  *self_ = nullptr;
  if (connection_) chat_.drop(*connection_);
  if (session_) session_->shutdown();
}

void LocalClient::start(std::function<void()> connected) {
  // Kept as a member because it runs again after every reconnection, not just the first one.
  on_connected_ = std::move(connected);
  open();
}

bool LocalClient::connected() const {
  // opened_socket_ says the session finished on_open; is_open also catches a connection the
  // service has closed before take_frames has noticed.
  return opened_socket_ && connection_ && chat_.service().is_open(*connection_);
}

// Runs `step`, either open or connect, once after the fixed delay. There is no limit on attempts.
// The timer belongs to context_, so the captured `this` is not used after the client is gone.
// failure_ is not cleared by a later success.
void LocalClient::retry(void (LocalClient::*step)()) {
  if (failure_) std::fprintf(stderr, "corvane-devservice: %s's client: %s\n", user_.c_str(), failure_->c_str());
  QTimer::singleShot(kLocalClientRetry, &context_, [this, step] { (this->*step)(); });
}

// Builds fresh adapters for each attempt, since the previous ones were moved into the session that
// failed to open.
void LocalClient::open() {
  auto transport = std::make_shared<JournalTransport>(chat_, user_, context_);
  auto store = std::make_shared<OwnedStore>(store_, user_);
  auto events = std::make_shared<QueuedEvents>(context_, [this](const ffi_types::ChatEvent& event) {
    if (on_event_) on_event_(event);
  });
  std::weak_ptr<LocalClient*> self = self_;
  pump_.spawn(open_local_session(chat_.service().options().product, std::move(transport), std::move(store),
                                 std::move(events), std::make_shared<NoLocalUploads>()),
              std::function([self](std::expected<session::SessionResult<std::shared_ptr<session::ChatSession>>,
                                                 async::FutureError>
                                       outcome) {
                LocalClient* client = still_there(self);
                if (client == nullptr) return;
                // Two layers can fail: the outer one when the task itself ended without a result,
                // the inner one when the session reports an error. The outer must be tested first,
                // as the inner is read through it.
                if (!outcome || !*outcome) {
                  client->failure_ = !outcome ? std::string("the opening stopped") : outcome->error().reason;
                  client->retry(&LocalClient::open);
                  return;
                }
                client->session_ = **outcome;
                client->connect();
              }));
}

// Needs session_ to be set. It asks the session for a connect query, connects to the service with
// it, and hands the resulting socket to the session; a failure at any of these steps leads to
// another connect a second later.
void LocalClient::connect() {
  std::weak_ptr<LocalClient*> self = self_;
  pump_.spawn(
      session::ChatSession::connect_query(session_),
      std::function([self](std::expected<std::string, async::FutureError> query) {
        LocalClient* client = still_there(self);
        if (client == nullptr) return;
        // Starts as a refusal so that a query that failed and a connection the service turned down
        // share the one error path below.
        std::expected<ConnectionId, ConnectRefusal> opened =
            std::unexpected(ConnectRefusal{0, "the connect query was not made"});
        if (query) opened = client->chat_.connect(*query);
        if (!opened) {
          client->failure_ = "the service refused the socket: " + opened.error().reason;
          client->retry(&LocalClient::connect);
          return;
        }
        // Set before the wake is installed, because take_frames returns at once without a
        // connection.
        client->connection_ = *opened;
        const QPointer<QObject> context(&client->context_);
        // The wake may be called from within the service, so it only queues take_frames. Checking
        // `context` first keeps a wake that outlives the client from touching `client`.
        client->chat_.service().set_wake(*opened, [context, client] {
          if (context) QMetaObject::invokeMethod(context.data(), [client] { client->take_frames(); }, Qt::QueuedConnection);
        });
        auto socket = std::make_shared<JournalSocket>(client->chat_, *opened);
        client->pump_.spawn(session::ChatSession::on_open(client->session_, std::move(socket), true),
                            std::function([self](std::expected<session::SessionResult<std::optional<std::string>>,
                                                               async::FutureError>
                                                     rooms) {
                              LocalClient* opened_client = still_there(self);
                              if (opened_client == nullptr) return;
                              if (!rooms || !*rooms) {
                                opened_client->failure_ =
                                    !rooms ? std::string("the socket opening stopped") : rooms->error().reason;
                                // A connection exists by now, so it must be dropped and the
                                // session told of the close; retry alone would leave both in
                                // place.
                                opened_client->reconnect();
                                return;
                              }
                              opened_client->opened_socket_ = true;
                              if (opened_client->on_connected_) opened_client->on_connected_();
                            }));
        // Frames the service queued before the wake was set (the presence list), after on_open
        // has started.
        QMetaObject::invokeMethod(&client->context_, [client] { client->take_frames(); }, Qt::QueuedConnection);
      }));
}

// Hands all waiting frames to the session, then starts one processing run if at least one frame
// asked for it. A call queued before a reconnect may find connection_ empty and does nothing.
void LocalClient::take_frames() {
  if (!connection_ || !session_) return;
  bool work = false;
  for (const std::string& frame : chat_.service().take_frames(*connection_)) {
    if (session_->receive(frame)) work = true;
  }
  if (work) process();
  // Looked at after the frames, so those queued before the service closed the connection still
  // reach the session.
  if (chat_.service().is_open(*connection_)) return;
  failure_ = "the service dropped the socket";
  reconnect();
}

void LocalClient::reconnect() {
  // The session hears the socket closed, and a new one is opened a little later.
  if (connection_) chat_.drop(*connection_);
  // With the id gone, late take_frames calls do nothing and the destructor does not drop the
  // connection a second time.
  connection_.reset();
  opened_socket_ = false;
  session_->on_close();
  retry(&LocalClient::connect);
}

// Keeps one processing run at a time. Three calls during a run set process_again_ once and lead to
// one further run, which covers the frames received meanwhile. A run's error is not examined;
// either way the next one can start.
void LocalClient::process() {
  if (processing_) {
    process_again_ = true;
    return;
  }
  processing_ = true;
  std::weak_ptr<LocalClient*> self = self_;
  pump_.spawn(session::ChatSession::process(session_),
              std::function([self](std::expected<void, async::FutureError>) {
                LocalClient* client = still_there(self);
                if (client == nullptr) return;
                // Must be cleared before process is called again below; otherwise that call would
                // only set process_again_ and no run would follow.
                client->processing_ = false;
                if (client->process_again_) {
                  client->process_again_ = false;
                  client->process();
                }
              }));
}

}  // namespace corvane::devservice::server
