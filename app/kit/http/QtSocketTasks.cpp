#include "app/kit/http/QtSocketTasks.h"

#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <algorithm>
#include <climits>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/async/Callback.h"
#include "app/async/QtThreadExecutor.h"
#include "app/kit/http/ExtraTrust.h"
#include "app/kit/http/RequestChecks.h"
#include "app/kit/http/TransportError.h"

namespace corvane::app::kit {

// The network thread. It stops when the factory and every connection made by it are gone; its
// jobs hold no reference to it, so that is never on the thread itself.
struct QtSocketTasks::Thread {
  explicit Thread(QSslConfiguration trust) : tls(std::move(trust)), thread(new QThread()) {
    thread->setObjectName("websocket");
    thread->start();
    executor = std::make_unique<async::QtThreadExecutor>(thread);
  }
  ~Thread() {
    executor->post([] { QThread::currentThread()->quit(); });
    thread->wait();
    executor.reset();
    delete thread;
  }
  QSslConfiguration tls;  // the system's trust and any extra CA file
  QThread* thread;
  std::unique_ptr<async::QtThreadExecutor> executor;
};

namespace {

// A handshake without a time-out of its own in the request waits this long, as an HTTP request does.
constexpr double kDefaultSocketHandshakeSeconds = 60;

// Bytes of received messages that may wait for a reader: four messages of the largest size. A
// reader that falls further behind loses the connection (1009) rather than the process its memory;
// the service replays what it missed after the reconnect.
constexpr std::size_t kSocketInboxMessages = 4;

// The state of one connection that both sides touch, under its mutex. The QWebSocket itself is
// touched only on the network thread.
struct Channel {
  enum class Phase { created, connecting, open, ended };

  std::mutex mutex;
  Phase phase = Phase::created;
  std::deque<SocketMessage> inbox;
  std::size_t inboxBytes = 0;
  std::size_t inboxLimit = 0;  // bytes
  std::optional<async::Completion<SocketMessage>> reader;
  std::optional<async::Completion<void>> opener;
  std::vector<std::string> early;  // sent before the handshake completed
  std::string endReason;
  QWebSocket* socket = nullptr;  // network thread only

  // Ends the connection for this side: waiting and later readers fail with the reason.
  void end(std::string reason, bool timedOut = false) {
    std::optional<async::Completion<SocketMessage>> waitingReader;
    std::optional<async::Completion<void>> waitingOpener;
    {
      std::lock_guard lock(mutex);
      if (phase == Phase::ended) return;
      phase = Phase::ended;
      endReason = std::move(reason);
      early.clear();
      waitingReader = std::exchange(reader, std::nullopt);
      waitingOpener = std::exchange(opener, std::nullopt);
    }
    if (waitingReader) waitingReader->fail(TransportError(timedOut, endReason));
    if (waitingOpener) waitingOpener->fail(TransportError(timedOut, endReason));
  }

  // False when the message would take the inbox past its limit: the caller ends the connection.
  bool deliver(SocketMessage message) {
    std::optional<async::Completion<SocketMessage>> waiting;
    {
      std::lock_guard lock(mutex);
      if (phase == Phase::ended) return true;
      waiting = std::exchange(reader, std::nullopt);
      if (!waiting) {
        if (message.data.size() > inboxLimit - std::min(inboxLimit, inboxBytes)) return false;
        inboxBytes += message.data.size();
        inbox.push_back(std::move(message));
        return true;
      }
    }
    waiting->resolve(std::move(message));
    return true;
  }

  // The oldest waiting message, if any; under the mutex.
  std::optional<SocketMessage> takeWaiting() {
    if (inbox.empty()) return std::nullopt;
    SocketMessage next = std::move(inbox.front());
    inbox.pop_front();
    inboxBytes -= next.data.size();
    return next;
  }
};

// Ends the connection when a message does not fit the inbox, on the network thread.
void deliverOrClose(const std::shared_ptr<Channel>& channel, QWebSocket* socket, SocketMessage message) {
  if (channel->deliver(std::move(message))) return;
  channel->end("too many messages are waiting to be read");
  socket->close(QWebSocketProtocol::CloseCodeTooMuchData);
}

std::string describeClose(QWebSocket* socket) {
  if (socket->closeCode() != QWebSocketProtocol::CloseCodeNormal || !socket->closeReason().isEmpty()) {
    return "the web socket closed (" + std::to_string(int(socket->closeCode())) + " " +
           socket->closeReason().toStdString() + ")";
  }
  return "the web socket closed";
}

class QtSocketTask final : public SocketTask {
 public:
  QtSocketTask(std::shared_ptr<QtSocketTasks::Thread> thread, HTTPRequest request, std::size_t maxMessageSize)
      : thread_(std::move(thread)),
        request_(std::move(request)),
        maxMessageSize_(maxMessageSize),
        channel_(std::make_shared<Channel>()) {
    const std::size_t most = std::numeric_limits<std::size_t>::max() / kSocketInboxMessages;
    channel_->inboxLimit = std::min(maxMessageSize_, most) * kSocketInboxMessages;
  }

  ~QtSocketTask() override {
    channel_->end("the web socket was released");
    // The channel goes with the job, on the network thread, after its socket. The job was posted
    // before this task lets go of the thread, so it runs before the thread can stop.
    thread_->executor->post([channel = channel_] {
      if (channel->socket) {
        channel->socket->abort();
        delete channel->socket;
        channel->socket = nullptr;
      }
    });
  }

  async::Task<void> open() override {
    auto start = [this](async::Completion<void> done) { begin(std::move(done)); };
    co_await async::callback<void>(std::move(start));
  }

  async::Task<SocketMessage> receive() override {
    auto channel = channel_;
    auto start = [channel](async::Completion<SocketMessage> done) {
      std::unique_lock lock(channel->mutex);
      if (std::optional<SocketMessage> next = channel->takeWaiting()) {
        lock.unlock();
        done.resolve(std::move(*next));
        return;
      }
      if (channel->phase == Channel::Phase::ended) {
        const std::string reason = channel->endReason;
        lock.unlock();
        done.fail(TransportError(false, reason));
        return;
      }
      channel->reader = done;
      lock.unlock();
      std::weak_ptr<Channel> weak = channel;
      done.onCancel([weak, done] {
        if (auto held = weak.lock()) {
          std::lock_guard relock(held->mutex);
          held->reader.reset();
        }
        done.fail(async::CancelledError());
      });
    };
    co_return co_await async::callback<SocketMessage>(std::move(start));
  }

  void send(std::string text) override {
    {
      std::lock_guard lock(channel_->mutex);
      switch (channel_->phase) {
        case Channel::Phase::ended: return;
        case Channel::Phase::created:
        case Channel::Phase::connecting: channel_->early.push_back(std::move(text)); return;
        case Channel::Phase::open: break;
      }
    }
    std::weak_ptr<Channel> weak = channel_;
    thread_->executor->post([weak, text = std::move(text)] {
      if (auto channel = weak.lock(); channel && channel->socket) {
        channel->socket->sendTextMessage(QString::fromStdString(text));
      }
    });
  }

  void cancel(std::uint16_t closeCode) override {
    channel_->end("the web socket was closed by this side");
    std::weak_ptr<Channel> weak = channel_;
    thread_->executor->post([weak, closeCode] {
      if (auto channel = weak.lock(); channel && channel->socket) {
        if (channel->socket->state() == QAbstractSocket::ConnectedState) {
          channel->socket->close(static_cast<QWebSocketProtocol::CloseCode>(closeCode));
        } else {
          channel->socket->abort();
        }
      }
    });
  }

 private:
  void begin(async::Completion<void> done) {
    // The handshake's headers get the checks of any request; only this computer is reached
    // unencrypted.
    try {
      checkRequestFields(request_);
      (void)checkedRequestURL(request_.url, QStringLiteral("wss"), QStringLiteral("ws"));
    } catch (const TransportError& error) {
      channel_->end(error.what());
      done.fail(error);
      return;
    }
    {
      std::lock_guard lock(channel_->mutex);
      if (channel_->phase != Channel::Phase::created) {
        const std::string reason =
            channel_->phase == Channel::Phase::ended ? channel_->endReason : "the web socket was opened twice";
        done.fail(TransportError(false, reason));
        return;
      }
      channel_->phase = Channel::Phase::connecting;
      channel_->opener = done;
    }
    std::weak_ptr<Channel> weak = channel_;
    std::weak_ptr<QtSocketTasks::Thread> weakThread = thread_;
    // Cancelling the opener gives up the handshake: the socket is aborted on its thread.
    done.onCancel([weak, weakThread, done] {
      if (auto channel = weak.lock()) {
        {
          std::lock_guard lock(channel->mutex);
          channel->opener.reset();
        }
        channel->end("the web socket was cancelled");
        if (auto thread = weakThread.lock()) {
          thread->executor->post([weak] {
            if (auto held = weak.lock(); held && held->socket) held->socket->abort();
          });
        }
      }
      done.fail(async::CancelledError());
    });
    thread_->executor->post([weak, request = request_, limit = maxMessageSize_, tls = thread_->tls] {
      if (auto channel = weak.lock()) connectOnNetworkThread(channel, request, limit, tls);
    });
  }

  // Qt's web socket has no handshake time-out of its own: without this, a peer that accepts the
  // connection and never answers the upgrade keeps it connecting for ever.
  static void limitHandshake(const std::shared_ptr<Channel>& channel, QWebSocket* socket, double seconds) {
    const double milliseconds = std::clamp(seconds * 1000.0, 1.0, double(INT_MAX));
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    std::weak_ptr<Channel> weak = channel;
    QObject::connect(deadline, &QTimer::timeout, socket, [weak, socket] {
      auto held = weak.lock();
      if (!held) return;
      {
        std::lock_guard lock(held->mutex);
        if (held->phase != Channel::Phase::connecting) return;
      }
      held->end("The request timed out.", true);
      socket->abort();
    });
    QObject::connect(socket, &QWebSocket::connected, deadline, &QTimer::stop);
    deadline->start(static_cast<int>(milliseconds));
  }

  static void connectOnNetworkThread(const std::shared_ptr<Channel>& channel, const HTTPRequest& request,
                                     std::size_t limit, const QSslConfiguration& tls) {
    {
      std::lock_guard lock(channel->mutex);
      if (channel->phase == Channel::Phase::ended) return;
    }
    auto* socket = new QWebSocket();
    channel->socket = socket;
    socket->setMaxAllowedIncomingMessageSize(limit);
    socket->setMaxAllowedIncomingFrameSize(limit);
    std::weak_ptr<Channel> weak = channel;
    QObject::connect(socket, &QWebSocket::connected, socket, [weak, socket] {
      auto held = weak.lock();
      if (!held) return;
      std::vector<std::string> early;
      std::optional<async::Completion<void>> opener;
      {
        std::lock_guard lock(held->mutex);
        if (held->phase != Channel::Phase::connecting) return;
        held->phase = Channel::Phase::open;
        early.swap(held->early);
        opener = std::exchange(held->opener, std::nullopt);
      }
      for (const auto& text : early) socket->sendTextMessage(QString::fromStdString(text));
      if (opener) opener->resolve();
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [weak, socket](const QString& text) {
      if (auto held = weak.lock()) deliverOrClose(held, socket, SocketMessage{false, text.toStdString()});
    });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [weak, socket](const QByteArray& bytes) {
      if (auto held = weak.lock()) deliverOrClose(held, socket, SocketMessage{true, bytes.toStdString()});
    });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                     [weak, socket](QAbstractSocket::SocketError) {
                       if (auto held = weak.lock())
                         held->end("the web socket failed: " + socket->errorString().toStdString());
                       socket->abort();
                     });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [weak, socket] {
      if (auto held = weak.lock()) held->end(describeClose(socket));
    });

    limitHandshake(channel, socket, request.timeout.value_or(kDefaultSocketHandshakeSeconds));
    socket->setSslConfiguration(tls);
    QNetworkRequest networkRequest(QUrl(QString::fromStdString(request.url), QUrl::StrictMode));
    for (const auto& [name, value] : request.headers) {
      networkRequest.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    socket->open(networkRequest);
  }

  std::shared_ptr<QtSocketTasks::Thread> thread_;
  HTTPRequest request_;
  std::size_t maxMessageSize_;
  std::shared_ptr<Channel> channel_;
};

}  // namespace

QtSocketTasks::QtSocketTasks(const std::optional<std::string>& extraCAFileSetting)
    : thread_(std::make_shared<Thread>(tlsConfiguration(extraCAFileSetting))) {}
QtSocketTasks::~QtSocketTasks() = default;

std::shared_ptr<SocketTask> QtSocketTasks::make(HTTPRequest request, std::size_t maxMessageSize) {
  return std::make_shared<QtSocketTask>(thread_, std::move(request), maxMessageSize);
}

}  // namespace corvane::app::kit
