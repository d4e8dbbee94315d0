#include "devservice/server/BoundedHttpServer.h"

#include <QtNetwork/QTcpSocket>

#include <algorithm>
#include <string_view>

#include "devservice/server/request_head.h"

namespace corvane::devservice::server {
namespace {

const char* refusal_reason(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    default: return "Request Header Fields Too Large";
  }
}

// Follows one connection's stream of requests: heads are read as they come (peeked, so that Qt's
// reader, which runs after this one, still gets them), bodies are counted past.
class RequestHeadGuard final : public QObject {
 public:
  explicit RequestHeadGuard(QTcpSocket* socket) : QObject(socket), socket_(socket) {}

  // Qt's reader takes everything available after this runs: what is available now is new.
  void inspect() {
    if (phase_ == Phase::upgrading) {
      // Qt's server takes an upgraded socket by dropping every readyRead connection, this one's
      // too: bytes that still reach here follow an upgrade that did not happen. Their framing is
      // unknown (the socket's or the next request's), so the connection ends.
      phase_ = Phase::refusing;
      socket_->readAll();  // never Qt's
      socket_->disconnectFromHost();
      return;
    }
    if (phase_ == Phase::refusing) {
      socket_->readAll();  // never Qt's
      return;
    }
    const QByteArray arrived = socket_->peek(socket_->bytesAvailable());
    std::int64_t at = 0;
    while (at < arrived.size()) {
      if (phase_ == Phase::body) {
        const std::int64_t taken = std::min<std::int64_t>(body_left_, arrived.size() - at);
        body_left_ -= taken;
        at += taken;
        if (body_left_ == 0) phase_ = Phase::head;
        continue;
      }
      const std::int64_t carried = head_.size();  // from earlier pieces of this head
      const std::int64_t searched_from = std::max<std::int64_t>(0, carried - 3);
      head_.append(arrived.constData() + at, arrived.size() - at);
      const qsizetype end = head_.indexOf("\r\n\r\n", searched_from);
      if (end < 0) {
        if (head_.size() > kMaxRequestHead) return refuse(431);
        return;
      }
      if (end + 4 > kMaxRequestHead) return refuse(431);
      // Only this request's head; what follows it is its body or the next request.
      at += end + 4 - carried;
      const HeadVerdict verdict =
          judge_request_head(std::string_view(head_.constData(), static_cast<std::size_t>(end)));
      head_.clear();
      if (verdict.refusal != 0) return refuse(verdict.refusal);
      if (verdict.upgrade) {
        // What follows the head is the socket's, if Qt upgrades it.
        phase_ = Phase::upgrading;
        return;
      }
      body_left_ = verdict.body;
      phase_ = body_left_ > 0 ? Phase::body : Phase::head;
    }
  }

 private:
  enum class Phase { head, body, refusing, upgrading };

  void refuse(int status) {
    phase_ = Phase::refusing;
    socket_->readAll();
    const QByteArray body = "{\"error\":\"" + QByteArray(refusal_reason(status)).toLower() + "\"}";
    socket_->write("HTTP/1.1 " + QByteArray::number(status) + " " + refusal_reason(status) +
                   "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                   "\r\nConnection: close\r\n\r\n" + body);
    socket_->disconnectFromHost();
  }

  QTcpSocket* socket_;
  Phase phase_ = Phase::head;
  QByteArray head_;
  std::int64_t body_left_ = 0;
};

}  // namespace

QTcpSocket* BoundedHttpServer::nextPendingConnection() {
  QTcpSocket* socket = QSslServer::nextPendingConnection();
  if (socket == nullptr) return nullptr;
  auto* guard = new RequestHeadGuard(socket);
  connect(socket, &QIODevice::readyRead, guard, [guard] { guard->inspect(); });
  return socket;
}

}  // namespace corvane::devservice::server
