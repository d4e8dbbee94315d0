#include "app/kit/signin/CallbackHandOff.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <QDir>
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

// What the running instance answers once it has read the URL.
constexpr char kCallbackAcknowledged[] = "ok\n";

// A folder of this user's alone: owned by the effective user, nobody else may enter it.
bool isPrivateCallbackFolder(const std::string& path, bool followLinks) {
  struct stat info {};
  const int read = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  return read == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// The account on the other end of a connected local socket.
std::optional<uid_t> peerUser(qintptr descriptor) {
  if (descriptor < 0) return std::nullopt;
  struct ucred credentials {};
  socklen_t size = sizeof credentials;
  if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof credentials) {
    return std::nullopt;
  }
  return credentials.uid;
}

bool peerIsThisUser(const QLocalSocket& socket) { return peerUser(socket.socketDescriptor()) == ::geteuid(); }

std::optional<std::string> stateOf(const QUrl& url) {
  QUrlQuery query(url);
  if (!query.hasQueryItem(QStringLiteral("state"))) return std::nullopt;
  return query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toStdString();
}

}  // namespace

std::string callbackServerName() { return "com.corvane.chat.callback"; }

std::string callbackSocketFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    if (isPrivateCallbackFolder(runtime, true)) return runtime;
  }
  // Ours alone or not at all: made 0700, and an existing one (perhaps planted by another account
  // under the name we use) is taken only when it is ours and closed to others, never through a link.
  const std::string own =
      QDir::tempPath().toStdString() + "/com.corvane.chat-" + std::to_string(static_cast<unsigned long>(::geteuid()));
  if (::mkdir(own.c_str(), S_IRWXU) != 0 && errno != EEXIST) return {};
  return isPrivateCallbackFolder(own, false) ? own : std::string();
}

std::string callbackSocketPath(const std::string& serverName) {
  if (serverName.starts_with('/')) return serverName;
  const std::string folder = callbackSocketFolder();
  if (folder.empty() || serverName.empty() || serverName.find('/') != std::string::npos) return {};
  return folder + "/" + serverName;
}

bool handOffCallback(const std::string& url, const std::string& serverName, int timeoutMs) {
  const std::string path = callbackSocketPath(serverName);
  if (path.empty()) return false;
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(path));
  if (!socket.waitForConnected(timeoutMs)) return false;
  // The code and state go only to an instance of this user's.
  if (!peerIsThisUser(socket)) {
    socket.abort();
    return false;
  }
  QByteArray message = QByteArray::fromStdString(url) + '\n';
  socket.write(message);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  // Handed over only once the running instance says it has the line.
  QByteArray answer;
  while (!answer.contains('\n') && answer.size() < 16) {
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(timeoutMs)) break;
    answer += socket.read(16 - answer.size());
  }
  socket.disconnectFromServer();
  return answer == kCallbackAcknowledged;
}

struct CallbackListener::Impl {
  std::string scheme;
  QString serverName;
  QLocalServer server;

  std::mutex mutex;
  std::string waitingState;
  Deliver deliver;
  std::function<void()> replaced;
  Deliver unclaimed;

  void accept() {
    while (QLocalSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      if (!peerIsThisUser(*socket)) {
        socket->abort();
        continue;
      }
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { read(socket); });
      if (socket->bytesAvailable() > 0) read(socket);
    }
  }

  void read(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
      if (socket->bytesAvailable() > maxCallbackBytes) socket->abort();
      return;
    }
    QByteArray line = socket->readLine(maxCallbackBytes).trimmed();
    socket->write(kCallbackAcknowledged);
    socket->disconnectFromServer();
    std::string text = line.toStdString();
    if (route(text) || !unclaimed) return;
    QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (url.isValid() && url.scheme().toStdString() == scheme) unclaimed(std::move(text));
  }

  bool route(const std::string& text) {
    QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toStdString() != scheme) return false;
    auto state = stateOf(url);
    Deliver target;
    {
      std::lock_guard lock(mutex);
      if (!deliver || !state || *state != waitingState) return false;
      target = std::move(deliver);
      deliver = nullptr;
      replaced = nullptr;
      waitingState.clear();
    }
    target(text);
    return true;
  }
};

CallbackListener::CallbackListener(std::string scheme, std::string serverName) : impl_(std::make_unique<Impl>()) {
  impl_->scheme = std::move(scheme);
  impl_->serverName = QString::fromStdString(callbackSocketPath(serverName));
  impl_->server.setSocketOptions(QLocalServer::UserAccessOption);
  QObject::connect(&impl_->server, &QLocalServer::newConnection, &impl_->server,
                   [impl = impl_.get()] { impl->accept(); });
}

CallbackListener::~CallbackListener() = default;

bool CallbackListener::listen() {
  if (impl_->serverName.isEmpty()) return false;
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
  if (previous) previous();
}

void CallbackListener::forget(const std::string& state) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->waitingState != state) return;
  impl_->waitingState.clear();
  impl_->deliver = nullptr;
  impl_->replaced = nullptr;
}

bool CallbackListener::route(const std::string& url) { return impl_->route(url); }

void CallbackListener::onUnclaimed(Deliver handler) { impl_->unclaimed = std::move(handler); }

}  // namespace corvane::app::kit
