#include "devservice/server/BoundedHttpServer.h"

#include <QtNetwork/QTcpSocket>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace corvane::devservice::server {
namespace {

constexpr std::string_view kChatPrefix = "/api/chat/v1";

std::string_view lowered_header_text(std::string_view name, std::string& storage) {
  storage.assign(name);
  for (char& c : storage) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  return storage;
}

std::string_view trimmed_header_value(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// What one request head says about its body.
struct HeadVerdict {
  int refusal = 0;        // an HTTP status, or 0
  std::int64_t body = 0;  // bytes that follow the head
  bool upgrade = false;   // a web-socket upgrade: the rest of the stream is Qt's
};

HeadVerdict judge_head(std::string_view head) {
  HeadVerdict verdict;
  const std::size_t line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const std::size_t first_space = request_line.find(' ');
  const std::size_t second_space = request_line.find(' ', first_space == std::string_view::npos ? 0 : first_space + 1);
  if (first_space == std::string_view::npos || second_space == std::string_view::npos) {
    verdict.refusal = 400;
    return verdict;
  }
  const std::string_view target = request_line.substr(first_space + 1, second_space - first_space - 1);
  std::optional<std::int64_t> length;
  std::string name_storage;
  std::size_t at = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (at < head.size()) {
    const std::size_t end = std::min(head.find("\r\n", at), head.size());
    const std::string_view line = head.substr(at, end - at);
    at = end + 2;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = lowered_header_text(line.substr(0, colon), name_storage);
    const std::string_view value = trimmed_header_value(line.substr(colon + 1));
    if (name == "transfer-encoding") {
      verdict.refusal = 411;
      return verdict;
    }
    if (name == "upgrade" && value.size() == 9) {
      std::string lowered;
      if (lowered_header_text(value, lowered) == "websocket") verdict.upgrade = true;
    }
    if (name == "content-length") {
      std::int64_t value_number = 0;
      const auto [end_of_number, error] = std::from_chars(value.data(), value.data() + value.size(), value_number);
      if (error == std::errc::result_out_of_range) {
        verdict.refusal = 413;
        return verdict;
      }
      if (error != std::errc() || end_of_number != value.data() + value.size() || value_number < 0 ||
          (length && *length != value_number)) {
        verdict.refusal = 400;
        return verdict;
      }
      length = value_number;
    }
  }
  if (verdict.upgrade) return verdict;
  verdict.body = length.value_or(0);
  if (verdict.body > body_limit_for(target)) verdict.refusal = 413;
  return verdict;
}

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
    if (phase_ == Phase::upgraded) return;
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
      const HeadVerdict verdict = judge_head(std::string_view(head_.constData(), static_cast<std::size_t>(end)));
      head_.clear();
      if (verdict.refusal != 0) return refuse(verdict.refusal);
      if (verdict.upgrade) {
        phase_ = Phase::upgraded;
        return;
      }
      body_left_ = verdict.body;
      phase_ = body_left_ > 0 ? Phase::body : Phase::head;
    }
  }

 private:
  enum class Phase { head, body, refusing, upgraded };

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

std::int64_t body_limit_for(std::string_view target) {
  const std::string_view path = target.substr(0, target.find_first_of("?#"));
  const bool chat =
      path.starts_with(kChatPrefix) && (path.size() == kChatPrefix.size() || path[kChatPrefix.size()] == '/');
  return chat ? kMaxChatBody : kMaxOtherBody;
}

QTcpSocket* BoundedHttpServer::nextPendingConnection() {
  QTcpSocket* socket = QSslServer::nextPendingConnection();
  if (socket == nullptr) return nullptr;
  auto* guard = new RequestHeadGuard(socket);
  connect(socket, &QIODevice::readyRead, guard, [guard] { guard->inspect(); });
  return socket;
}

}  // namespace corvane::devservice::server
