/*
 * Moves frames between a WebSocket and the chat service's connection. Incoming text goes straight
 * to the service, while outgoing frames stay queued there until a wake schedules a flush. Closing
 * the socket only begins the end: its disconnected signal then drops the connection and schedules
 * the link's deletion.
 */
#include "devservice/server/SocketLink.h"

#include <QtWebSockets/QWebSocket>

#include "devservice/server/journaled_service.h"

namespace corvane::devservice::server {

SocketLink::SocketLink(std::unique_ptr<QWebSocket> socket, JournaledService& chat, ConnectionId connection,
                       std::function<void(SocketLink*)> gone)
    : socket_(std::move(socket)), chat_(chat), connection_(connection), gone_(std::move(gone)) {
  // The service wakes the link from inside its own calls; the frames go out from the event loop.
  chat_.service().set_wake(connection_,
                           [this] { QMetaObject::invokeMethod(this, &SocketLink::flush, Qt::QueuedConnection); });
  connect(socket_.get(), &QWebSocket::textMessageReceived, this, [this](const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    if (!chat_.receive(connection_, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())))) {
      socket_->close(QWebSocketProtocol::CloseCodeBadOperation, QStringLiteral("state not kept"));
    }
  });
  connect(socket_.get(), &QWebSocket::binaryMessageReceived, this, [this](const QByteArray&) {
    socket_->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("text frames only"));
  });
  connect(socket_.get(), &QWebSocket::disconnected, this, &SocketLink::ended);
  // Picks up frames queued before the wake was set, which no wake announced to this link.
  flush();
}

SocketLink::~SocketLink() {
  // The socket's own destruction must not call back into a link that is going.
  QObject::disconnect(socket_.get(), nullptr, this, nullptr);
  // Deletion before the socket closed still drops the connection, but does not call gone_.
  if (!ended_) {
    ended_ = true;
    chat_.drop(connection_);
  }
}

void SocketLink::drop() { socket_->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("dropped")); }

void SocketLink::flush() {
  // A flush queued earlier can still run between the end and the deferred deletion.
  if (ended_) return;
  for (const std::string& frame : chat_.service().take_frames(connection_)) {
    socket_->sendTextMessage(QString::fromUtf8(frame.data(), static_cast<qsizetype>(frame.size())));
  }
  // Checked after sending, so the last frames go out ahead of the close.
  if (!chat_.service().is_open(connection_)) drop();
}

void SocketLink::ended() {
  if (ended_) return;
  ended_ = true;
  chat_.drop(connection_);
  if (gone_) gone_(this);
  // Deferred because this runs inside a signal of the socket that the link owns.
  deleteLater();
}

}  // namespace corvane::devservice::server
