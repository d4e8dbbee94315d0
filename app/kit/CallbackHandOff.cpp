/*
 * Passes a callback URL from a second process to the running instance over a local socket, and
 * there to whoever waits for it. The sender writes one line ending in a newline; the listener
 * reads it, closes the connection and routes the URL by its scheme and state value. At most one
 * waiter exists at a time: expect installs it, and a match, a newer expect or forget removes it.
 */
#include "app/kit/CallbackHandOff.h"

#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QUrl>
#include <QUrlQuery>
#include <mutex>
#include <optional>
#include <utility>

namespace corvane::app::kit {
namespace {

// A callback URL is short; anything longer is not one.
constexpr qsizetype maxCallbackBytes = 16 * 1024;

// Separates a URL without a state, which gives nothing, from one with an empty state, which gives
// an empty string.
std::optional<std::string> stateOf(const QUrl& url) {
  QUrlQuery query(url);
  if (!query.hasQueryItem(QStringLiteral("state"))) return std::nullopt;
  return query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toStdString();
}

}  // namespace

std::string callbackServerName() { return "com.corvane.chat.callback-" + std::to_string(::getuid()); }

// True means the line was written, not that a waiter took it. The time-out applies to each of the
// three waits, so the call can last about three times as long.
bool handOffCallback(const std::string& url, const std::string& serverName, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(serverName));
  if (!socket.waitForConnected(timeoutMs)) return false;
  QByteArray message = QByteArray::fromStdString(url) + '\n';
  socket.write(message);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  // The running instance closes the connection once it has read the line.
  socket.waitForDisconnected(timeoutMs);
  return true;
}

struct CallbackListener::Impl {
  std::string scheme;
  QString serverName;
  QLocalServer server;

  std::mutex mutex;
  std::string waitingState;
  Deliver deliver;
  std::function<void()> replaced;

  void accept() {
    while (QLocalSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { read(socket); });
      // Bytes may have arrived before readyRead was connected, and no further signal would
      // announce them.
      if (socket->bytesAvailable() > 0) read(socket);
    }
  }

  void read(QLocalSocket* socket) {
    // A partial line waits for more data, up to the size limit.
    if (!socket->canReadLine()) {
      if (socket->bytesAvailable() > maxCallbackBytes) socket->abort();
      return;
    }
    QByteArray line = socket->readLine(maxCallbackBytes).trimmed();
    socket->disconnectFromServer();
    route(line.toStdString());
  }

  bool route(const std::string& text) {
    QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    // QUrl gives the scheme in lower case, so the expected scheme must be lower case too.
    if (!url.isValid() || url.scheme().toStdString() != scheme) return false;
    auto state = stateOf(url);
    Deliver target;
    {
      std::lock_guard lock(mutex);
      // The test of deliver matters when nobody waits: waitingState is then empty and would equal
      // an empty state in the URL.
      if (!deliver || !state || *state != waitingState) return false;
      target = std::move(deliver);
      deliver = nullptr;
      replaced = nullptr;
      waitingState.clear();
    }
    // Called after the lock is released, so the receiver may call expect or forget without
    // deadlock.
    target(text);
    return true;
  }
};

CallbackListener::CallbackListener(std::string scheme, std::string serverName) : impl_(std::make_unique<Impl>()) {
  impl_->scheme = std::move(scheme);
  impl_->serverName = QString::fromStdString(serverName);
  impl_->server.setSocketOptions(QLocalServer::UserAccessOption);
  QObject::connect(&impl_->server, &QLocalServer::newConnection, &impl_->server,
                   [impl = impl_.get()] { impl->accept(); });
}

CallbackListener::~CallbackListener() = default;

bool CallbackListener::listen() {
  // Qt's listen replaces a socket file of the same name, even a live one: ask first whether an
  // instance answers there. A name left by a crashed instance refuses connections: clear it.
  QLocalSocket probe;
  probe.connectToServer(impl_->serverName);
  if (probe.waitForConnected(500)) return false;
  if (impl_->server.listen(impl_->serverName)) return true;
  QLocalServer::removeServer(impl_->serverName);
  return impl_->server.listen(impl_->serverName);
}

void CallbackListener::expect(std::string state, Deliver deliver, std::function<void()> replaced) {
  std::function<void()> previous;
  {
    std::lock_guard lock(impl_->mutex);
    previous = std::move(impl_->replaced);
    impl_->waitingState = std::move(state);
    impl_->deliver = std::move(deliver);
    impl_->replaced = std::move(replaced);
  }
  // The displaced waiter is told outside the lock, for the same reason as in route.
  if (previous) previous();
}

void CallbackListener::forget(const std::string& state) {
  std::lock_guard lock(impl_->mutex);
  // A late forget from a displaced waiter must not remove its successor.
  if (impl_->waitingState != state) return;
  impl_->waitingState.clear();
  impl_->deliver = nullptr;
  impl_->replaced = nullptr;
}

bool CallbackListener::route(const std::string& url) { return impl_->route(url); }

}  // namespace corvane::app::kit
