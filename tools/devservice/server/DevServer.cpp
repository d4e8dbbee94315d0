/*
 * Serves a chat API, its sign-in issuer, webhooks, help pages and web sockets over TLS on the
 * loopback address. DevServer::start builds the parts in the order they depend on each other, and
 * the first step that reports a failure ends it with an error text. Plain requests go through
 * handleRequest, which picks a route by path and puts the version and bearer checks in front of
 * the chat and help APIs. Upgraded sockets arrive through take_sockets instead, and open_socket
 * makes its own checks before a SocketLink joins links_. Both ways in share the issuer and the
 * chat service.
 */
#include "devservice/server/DevServer.h"

#include <QtCore/QDateTime>
#include <QtCore/QUrlQuery>
#include <QtHttpServer/QHttpServerRequest>
#include <QtHttpServer/QHttpServerResponder>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QTcpSocket>
#include <QtWebSockets/QWebSocket>

#include <algorithm>
#include <filesystem>

#include "devservice/logic/gif_writer.h"
#include "devservice/logic/hook_address.h"
#include "devservice/logic/proofs.h"
#include "devservice/server/BoundedHttpServer.h"
#include "devservice/server/SocketLink.h"
#include "devservice/server/local_ca.h"
#include "devservice/server/private_folder.h"
#include "devservice/server/request_head.h"
#include "json/write.h"

namespace corvane::devservice::server {
namespace {

constexpr std::string_view kApiRoot = "/api";
// Ends in a slash, as kHelpMedia does, so starts_with alone is enough to match it. The bases
// without one also need a look at the next character, or "/api/authx" would count as "/api/auth".
constexpr std::string_view kHooksBase = "/api/hooks/";
constexpr std::string_view kAuthBase = "/api/auth";
constexpr std::string_view kChatBase = "/api/chat/v1";
constexpr std::string_view kHelpBase = "/api/help";
constexpr std::string_view kHelpMedia = "/help/kb/media/";
constexpr std::string_view kSocketPath = "/api/chat/v1/connect";
// 16 MiB, 16,777,216 bytes.
constexpr qint64 kMaxFrame = 16 * 1024 * 1024;
constexpr std::string_view kClientErrorsPath = "/api/public/client-errors";
// Error reports are small (the listener refuses bodies past kMaxOtherBody from their heads); the
// newest ones are enough to look into a fault.
constexpr std::size_t kKeptClientErrors = 100;
// A socket refused by the test control: 1013 ("try again later") would say it best, but Qt's
// WebSocket client takes that code for a protocol error (and its close() knows none above 1015),
// so it is 1011, the server's unexpected condition.
constexpr auto kRefusedForNow = QWebSocketProtocol::CloseCodeBadOperation;

// Also handed to the chat service as its clock, so that token checks and the service read the same
// time source.
std::int64_t wall_clock_ms() { return QDateTime::currentMSecsSinceEpoch(); }

// Built from pointer and size, so zero bytes inside a body do not cut it short. The result is a
// copy and may outlive the bytes it came from.
std::string text_of(const QByteArray& bytes) { return {bytes.constData(), static_cast<std::size_t>(bytes.size())}; }

// A method without a case becomes "OTHER", which equals none of the names the routes compare with;
// the chat service still receives it under that name.
std::string method_of(QHttpServerRequest::Method method) {
  switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "OTHER";
  }
}

// Query or form fields, decoded; "+" is a blank in both.
Fields fields_of(QByteArray encoded) {
  // Must come before decoding, while a real plus is still "%2B": "a+b%2Bc" becomes "a%20b%2Bc" and
  // then "a b+c". After decoding the two could not be told apart.
  encoded.replace('+', "%20");
  Fields fields;
  for (const auto& [key, value] : QUrlQuery(QString::fromLatin1(encoded)).queryItems(QUrl::FullyDecoded)) {
    fields.emplace_back(key.toStdString(), value.toStdString());
  }
  return fields;
}

// The type is sent only with a body, the length always. Extra headers have to be written before
// writeBody, which ends the head. The no-store header keeps tokens and users' data out of caches.
void answer(QHttpServerResponder& responder, std::uint16_t status, const std::string& body,
            std::initializer_list<std::pair<QByteArray, QByteArray>> extra = {}) {
  const QByteArray content = QByteArray::fromStdString(body);
  responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(status));
  if (!content.isEmpty()) responder.writeHeader("Content-Type", "application/json");
  responder.writeHeader("Content-Length", QByteArray::number(content.size()));
  responder.writeHeader("Cache-Control", "no-store");
  for (const auto& [name, value] : extra) responder.writeHeader(name, value);
  responder.writeBody(content);
}

// A help article's picture: a small drawing of the service's own, the same for every name.
std::string help_picture() {
  GifAnimation picture;
  picture.width = 160;
  picture.height = 90;
  picture.palette = {{0xF4, 0xF1, 0xEA}, {0x2F, 0x6B, 0xD8}, {0x2E, 0x8A, 0x58}, {0xB9, 0x80, 0x19}};
  std::vector<std::uint8_t> pixels(std::size_t{160} * 90, 0);
  for (std::size_t y = 0; y < 90; ++y) {
    for (std::size_t x = 0; x < 160; ++x) {
      // Four bars stand 40 pixels apart, each 24 wide with 8 blank pixels on either side, and are
      // 20, 38, 56 and 74 high. Row 0 is the top, so 90 - y measures from the bottom. For x = 130
      // the bar is 3, the place in it 10 and the colour 1 + 3 % 3 = 1, the same as bar 0. Pixels
      // outside the bars keep colour 0, the background.
      const std::size_t bar = x / 40;
      const std::size_t height = 20 + bar * 18;
      if (x % 40 >= 8 && x % 40 < 32 && 90 - y <= height) pixels[y * 160 + x] = static_cast<std::uint8_t>(1 + bar % 3);
    }
  }
  picture.frames.push_back(std::move(pixels));
  return gif_file(picture);
}

// GET "/people": everyone who has signed in, in sign-in order, with their photo's version.
void answer_people(QHttpServerResponder& responder, const StateStore& store, const ChatService& chat) {
  const auto people = store.people();
  // Empty means the read failed; a store in which nobody has signed in yet gives an empty list and
  // a 200.
  if (!people) {
    answer(responder, 500, R"({"error":"the people cannot be read"})");
    return;
  }
  json::Value::Array list;
  for (const StateStore::Person& person : *people) {
    json::Value::Object entry{{"userId", person.user}, {"name", person.name}};
    // A person without a photo version gets no "avatar" key at all, rather than a null.
    if (const auto version = chat.avatar_version(person.user)) entry.emplace("avatar", *version);
    list.emplace_back(std::move(entry));
  }
  answer(responder, 200, json::to_json(json::Value(json::Value::Object{{"people", std::move(list)}})));
}

void answer_issuer(QHttpServerResponder& responder, const IssuerAnswer& reply) {
  if (reply.location) {
    answer(responder, reply.status, reply.body, {{"Location", QByteArray::fromStdString(*reply.location)}});
  } else {
    answer(responder, reply.status, reply.body);
  }
}

// The token after the scheme, or nothing. The scheme is compared in lower case, but the token
// keeps its own: "BEARER aBc" gives "aBc". The size test turns down a header of just the seven
// characters "Bearer ".
std::optional<std::string> bearer_of(const QByteArray& authorization) {
  static const QByteArray kScheme = "bearer ";
  if (authorization.size() <= kScheme.size() || authorization.left(kScheme.size()).toLower() != kScheme) {
    return std::nullopt;
  }
  return text_of(authorization.mid(kScheme.size()));
}

}  // namespace

DevServer::DevServer(ServerOptions options) : options_(std::move(options)) {}

// The loop walks a copy of links_, because a link that reports its end calls forget, which erases
// from the set itself.
DevServer::~DevServer() {
  // The links end their connections in the service before it goes.
  for (SocketLink* link : std::set<SocketLink*>(links_)) delete link;
}

std::expected<std::unique_ptr<DevServer>, std::string> DevServer::start(ServerOptions options) {
  // Comes first because the certificate step and the database below both use this folder.
  if (auto made = prepare_private_folder(options.data); !made) return std::unexpected(made.error());
  std::unique_ptr<DevServer> server(new DevServer(std::move(options)));
  const std::filesystem::path data = server->options_.data;

  auto tls = prepare_tls(data);
  if (!tls) return std::unexpected(tls.error());
  const QSslCertificate certificate(QByteArray::fromStdString(tls->certificate_pem), QSsl::Pem);
  QByteArray key_pem = QByteArray::fromStdString(tls->private_key_pem);
  // The key has to be an elliptic curve key: text of another kind leaves it null and ends the
  // start below. Once it is parsed, the PEM copy made for it is overwritten.
  const QSslKey key(key_pem, QSsl::Ec, QSsl::Pem);
  key_pem.fill('\0');
  if (certificate.isNull() || key.isNull()) return std::unexpected("Qt cannot read the server certificate or key");
  QSslConfiguration tls_configuration = QSslConfiguration::defaultConfiguration();
  tls_configuration.setLocalCertificate(certificate);
  tls_configuration.setPrivateKey(key);
  tls_configuration.setProtocol(QSsl::SecureProtocols);

  // The chat service, the issuer and the hooks are each given a reference to this store, so it is
  // opened before them and has to outlive them.
  auto store = StateStore::open(data / "state.sqlite");
  if (!store) return std::unexpected(store.error());
  server->store_ = std::move(*store);
  ServiceOptions service_options;
  // From the server's own copy: `options` was moved into it.
  service_options.admins = server->options_.admins;
  service_options.trellan_projects = server->options_.trellan_projects;
  auto chat = JournaledService::open(*server->store_, std::move(service_options), wall_clock_ms);
  if (!chat) return std::unexpected(chat.error());
  server->chat_ = std::move(*chat);

  // Our own listener, not Qt's: it refuses oversized requests before Qt reads their bodies.
  auto* listener = new BoundedHttpServer(server.get());
  // Set before listen, so that the first connection already finds the certificate.
  listener->setSslConfiguration(tls_configuration);
  if (!listener->listen(QHostAddress::LocalHost, server->options_.port)) {
    return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(server->options_.port));
  }
  // Read back from the listener because an asked port of 0 lets the system choose one, and the
  // issuer's address below needs the real number.
  server->port_ = listener->serverPort();
  server->bind(listener);
  auto token_seed = server->store_->secret("token-signing", crypto::kEd25519SeedSize);
  if (!token_seed) return std::unexpected(token_seed.error());
  IssuerOptions issuer{"https://127.0.0.1:" + std::to_string(server->port_) + std::string(kAuthBase),
                       server->options_.client_id, server->options_.redirect_uris,
                       server->chat_->service().options().org, server->options_.access_lifetime_s};
  // The port is open by now, but Qt hands over connections from the event loop, so issuer_ and
  // hooks_ are in place before a request needs them.
  server->issuer_ = std::make_unique<TokenIssuer>(std::move(issuer), *token_seed, *server->store_);
  connect(server.get(), &QAbstractHttpServer::newWebSocketConnection, server.get(), &DevServer::take_sockets);
  server->hooks_ = std::make_unique<HookPosts>(*server->chat_, *server->store_);
  if (server->options_.seed == "demo") {
    server->demo_ = std::make_unique<DemoSeed>(*server->chat_, *server->store_, server->options_.reply_timer);
  }
  return server;
}

// Lets a request pass when no minimum is set or when it names no version, so only a client that
// states an older version is turned away.
bool DevServer::too_old(const QByteArray& app_version) const {
  return options_.min_app_version && !app_version.isEmpty() &&
         older_than(text_of(app_version), *options_.min_app_version);
}

// Each branch returns true, so a request is finished here. The order of the branches is the access
// rule: what stands above the bearer check is reached without signing in, so the place of a new
// route decides who can call it.
bool DevServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  const std::string method = method_of(request.method());
  // Qt asks here before it upgrades a WebSocket request on any path: nothing may be written, the
  // socket's checks come once it is upgraded (open_socket). A request that only names the upgrade
  // (another method, a body) is answered as any other.
  if (asks_socket_upgrade(method, text_of(request.value("Connection")), text_of(request.value("Upgrade")),
                          request.body().size())) {
    return true;
  }
  QHttpServerResponder responder = makeResponder(request, socket);
  const QUrl url = request.url();
  // Kept encoded, so a "%2F" inside a name stays part of that name and is not taken for a
  // separator by the comparisons below.
  const std::string path = url.path(QUrl::FullyEncoded).toStdString();
  // Read once, so every time check made for this request uses the same instant.
  const std::int64_t now = wall_clock_ms();

  // Ahead of the version and sign-in checks, so a client that fails either of them can still
  // report an error.
  if (path == kClientErrorsPath) {
    keep_client_error(request, responder);
    return true;
  }

  // A webhook's address is its own credential: no sign-in.
  if (path.starts_with(kHooksBase)) {
    // Only "/api" is cut off: "/api/hooks/abc" is handed on as "/hooks/abc". A path in which no
    // token is found gets the plain 404, and hooks_ is not asked.
    const std::optional<std::string_view> hook = hook_token_in(std::string_view(path).substr(kApiRoot.size()));
    const HttpResponse reply = hook ? hooks_->post(method, *hook, text_of(request.body()))
                                    : HttpResponse{404, R"({"error":"not found"})"};
    answer(responder, reply.status, reply.body);
    return true;
  }

  // The base itself or something below it. The character after the base is read only when the path
  // is longer than the base.
  if (path.starts_with(kAuthBase) && (path.size() == kAuthBase.size() || path[kAuthBase.size()] == '/')) {
    const std::string_view under = std::string_view(path).substr(kAuthBase.size());
    if (method == "GET" && under == "/.well-known/openid-configuration") {
      answer(responder, 200, issuer_->discovery());
    } else if (method == "GET" && under == "/.well-known/jwks.json") {
      answer(responder, 200, issuer_->jwks());
    } else if (method == "GET" && under == "/oauth2/authorize") {
      // The query goes in still encoded, because fields_of has to split it and treat "+" before
      // decoding: an encoded "&" inside a redirect address would otherwise start a new field.
      answer_issuer(responder, issuer_->authorize(fields_of(url.query(QUrl::FullyEncoded).toLatin1()), now));
    } else if (method == "POST" && under == "/oauth2/token") {
      answer_issuer(responder, issuer_->token(fields_of(request.body()), now));
    } else if (method == "POST" && under == "/oauth2/revoke") {
      answer_issuer(responder, issuer_->revoke(fields_of(request.body())));
    } else {
      answer(responder, 404, R"({"error":"not found"})");
    }
    return true;
  }

  // The help articles' pictures are public, as on the service's web site.
  if (path.starts_with(kHelpMedia)) {
    // Exactly one name may follow the base: "a.png" gets the picture, "a/b.png" and an empty name
    // do not. A name ending in "missing.png" gives clients a picture that is not there.
    if (method != "GET" || path.size() == kHelpMedia.size() || path.find("/", kHelpMedia.size()) != std::string::npos ||
        path.ends_with("missing.png")) {
      answer(responder, 404, R"({"error":"not found"})");
      return true;
    }
    // Written without answer, which would label the bytes as JSON and forbid caching them.
    const QByteArray picture = QByteArray::fromStdString(help_picture());
    responder.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
    responder.writeHeader("Content-Type", "image/gif");
    responder.writeHeader("Content-Length", QByteArray::number(picture.size()));
    responder.writeBody(picture);
    return true;
  }

  // The option alone opens these routes, since they stand ahead of the bearer check; with it off
  // they answer like an unknown path. A branch that succeeds without an answer of its own falls
  // through to the shared 200 at the end, so a branch that has answered must return.
  if (path.starts_with("/control/")) {
    if (!options_.test_controls || method != "POST") {
      answer(responder, 404, R"({"error":"not found"})");
      return true;
    }
    const QUrlQuery query(url);
    if (path == "/control/expire-access-tokens") {
      expire_access_tokens();
    } else if (path == "/control/drop-sockets") {
      drop_sockets();
    } else if (path == "/control/refuse-sockets") {
      // toUInt gives 0 for missing or malformed text as well, so the flag is what tells these from
      // a real "0".
      bool read = false;
      const uint count = query.queryItemValue(QStringLiteral("count")).toUInt(&read);
      if (!read) {
        answer(responder, 400, R"({"error":"count is required"})");
        return true;
      }
      refuse_sockets(count);
    } else if (path == "/control/help-answer") {
      const std::string ticket = query.queryItemValue(QStringLiteral("ticket")).toStdString();
      const std::string status = query.queryItemValue(QStringLiteral("status")).toStdString();
      const HttpResponse reply = chat_->help_answer(ticket, status, text_of(request.body()));
      answer(responder, reply.status, reply.body);
      return true;
    } else if (path == "/control/fail-next" || path == "/control/cut-next") {
      std::string target = query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded).toStdString();
      // Takes both forms: "/api/chat/v1/rooms" and "/rooms" name the same target, stored without
      // the base because cuts_ is compared with paths in that form. The base alone leaves an empty
      // text, which is refused.
      if (target.starts_with(kChatBase)) target = target.substr(kChatBase.size());
      if (!target.starts_with("/")) {
        answer(responder, 400, R"({"error":"path is required"})");
        return true;
      }
      if (path == "/control/cut-next") {
        cut_next(std::move(target));
      } else {
        bool read = false;
        const uint status = query.queryItemValue(QStringLiteral("status")).toUInt(&read);
        // The range also makes the cast to 16 bits below lossless.
        if (!read || status < 100 || status > 599) {
          answer(responder, 400, R"({"error":"status takes a number from 100 to 599"})");
          return true;
        }
        const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        fail_next(std::move(target), static_cast<std::uint16_t>(status),
                  code.isEmpty() ? std::nullopt : std::optional<std::string>(code.toStdString()));
      }
    } else if (path == "/control/min-app-version") {
      const std::string version = query.queryItemValue(QStringLiteral("version")).toStdString();
      // An empty or absent version removes the minimum; other text must parse here, because
      // too_old compares with it later.
      if (!version.empty() && !version_numbers(version)) {
        answer(responder, 400, R"({"error":"version takes dotted numbers"})");
        return true;
      }
      set_min_app_version(version.empty() ? std::nullopt : std::optional<std::string>(version));
    } else {
      answer(responder, 404, R"({"error":"not found"})");
      return true;
    }
    answer(responder, 200, "{}");
    return true;
  }

  // The next character is checked again, so "/api/helpers" is not help and "/api/chat/v10" is not
  // chat; both get the 404.
  const bool help = path.starts_with(kHelpBase) && (path.size() == kHelpBase.size() || path[kHelpBase.size()] == '/');
  if (!help && (!path.starts_with(kChatBase) || (path.size() > kChatBase.size() && path[kChatBase.size()] != '/'))) {
    answer(responder, 404, R"({"error":"not found"})");
    return true;
  }
  // Checked before the token, so an outdated app with an expired token is told to update instead
  // of being sent to sign in again.
  if (too_old(request.value("X-App-Version"))) {
    answer(responder, 426, R"({"error":"update required"})");
    return true;
  }
  const auto token = bearer_of(request.value("Authorization"));
  // A missing header, a token that fails the check and a grant for another organisation all end in
  // the same 401, which does not say which it was.
  const auto grant = token ? issuer_->check_access(*token, now) : std::nullopt;
  if (!grant || grant->org != chat_->service().options().org) {
    answer(responder, 401, R"({"error":"invalid_token"})", {{"WWW-Authenticate", R"(Bearer error="invalid_token")"}});
    return true;
  }
  if (help) {
    // Unlike the chat path, this one keeps part of its base: "/api/help/x?y=1" becomes
    // "/help/x?y=1".
    std::string help_path = path.substr(std::string_view("/api").size());
    if (url.hasQuery()) help_path += "?" + url.query(QUrl::FullyEncoded).toStdString();
    const QByteArray body = request.body();
    // Held in a local because the service receives only a view of it, which must stay valid
    // through the call.
    const std::string body_text = text_of(body);
    const bool admin = std::find(options_.admins.begin(), options_.admins.end(), grant->user) != options_.admins.end();
    const HttpResponse reply = chat_->help(grant->user, admin, method, help_path,
                                           method == "POST" ? std::optional<std::string_view>(body_text) : std::nullopt);
    answer(responder, reply.status, reply.body);
    return true;
  }
  std::string logic_path = path.substr(kChatBase.size());
  if (logic_path.empty()) logic_path = "/";
  // The organisation's people come from the sign-in records, which only the server keeps.
  if (logic_path == "/people" && !url.hasQuery()) {
    if (method != "GET") {
      answer(responder, 405, R"({"error":"method not allowed"})");
    } else {
      answer_people(responder, *store_, chat_->service());
    }
    return true;
  }
  if (url.hasQuery()) logic_path += "?" + url.query(QUrl::FullyEncoded).toStdString();
  Headers headers;
  for (const auto& [name, value] : request.headers()) headers.push_back({text_of(name), text_of(value)});
  const QByteArray body = request.body();
  // Tells an empty body from none: a POST without bytes passes an empty text, a GET without bytes
  // passes nothing, and a DELETE that does carry bytes passes them.
  const bool has_body = method == "POST" || method == "PUT" || method == "PATCH" || !body.isEmpty();
  const std::string body_text = text_of(body);
  const HttpResponse reply = chat_->handle(grant->user, method, logic_path, std::move(headers),
                                           has_body ? std::optional<std::string_view>(body_text) : std::nullopt);
  // Cuts match by path alone: one set for "/rooms" meets a GET or a POST of "/rooms?limit=5"
  // alike. Without a "?" find gives npos and substr keeps the whole path. The lookup follows
  // handle, so whatever the request changed stays changed, and a request answered earlier uses up
  // no cut.
  const std::string bare = logic_path.substr(0, logic_path.find('?'));
  if (const auto cut = std::find(cuts_.begin(), cuts_.end(), bare); cut != cuts_.end()) {
    // Done, and the answer lost on the way: the client sees its connection close.
    cuts_.erase(cut);
    // Closes at once with no status line written, so nothing may go to the responder after this.
    // Only one entry was erased: a path listed twice cuts two requests.
    socket->abort();
    return true;
  }
  answer(responder, reply.status, reply.body);
  return true;
}

void DevServer::keep_client_error(const QHttpServerRequest& request, QHttpServerResponder& responder) {
  if (request.method() != QHttpServerRequest::Method::Post) {
    answer(responder, 405, R"({"error":"method not allowed"})");
    return;
  }
  const QByteArray body = request.body();
  // A body of exactly kMaxOtherBody bytes is still kept.
  if (body.size() > kMaxOtherBody) {
    answer(responder, 413, R"({"error":"the report is too large"})");
    return;
  }
  // The client hears success only once the store has taken the report, so a 503 means it was not
  // kept.
  if (!store_->add_client_error(text_of(body), kKeptClientErrors)) {
    answer(responder, 503, R"({"error":"the service cannot keep its state"})");
    return;
  }
  answer(responder, 204, "");
}

// Qt's fallback for a request that handleRequest declines with false; it answers in the same JSON
// form as the other refusals.
void DevServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  QHttpServerResponder responder = makeResponder(request, socket);
  answer(responder, 404, R"({"error":"not found"})");
}

// Empties the queue, since several sockets may be waiting by the time the signal is handled. Each
// is passed on with its ownership.
void DevServer::take_sockets() {
  while (hasPendingWebSocketConnections()) open_socket(nextPendingWebSocketConnection());
}

void DevServer::open_socket(std::unique_ptr<QWebSocket> socket) {
  if (!socket) return;
  // Qt's server upgrades any path: whatever is not the chat socket of a signed-in user's own
  // device is closed at once.
  // Before anything else: even a socket about to be refused reads no larger frame meanwhile.
  socket->setMaxAllowedIncomingFrameSize(kMaxFrame);
  // Needed besides the frame limit, because a message may be spread over many frames that are each
  // small enough.
  socket->setMaxAllowedIncomingMessageSize(kMaxFrame);
  // Closing is a handshake that ends later, so the socket is released from its unique_ptr and
  // deletes itself once disconnected; destroying it on return could lose the close code. As a
  // child of the server it is also freed if the server goes first. The caller must return right
  // after, for socket is null by then.
  const auto refuse = [this, &socket](QWebSocketProtocol::CloseCode code, const char* reason) {
    QWebSocket* closing = socket.release();
    closing->setParent(this);
    QObject::connect(closing, &QWebSocket::disconnected, closing, &QObject::deleteLater);
    closing->close(code, QString::fromLatin1(reason));
  };
  const QUrl url = socket->requestUrl();
  if (url.path(QUrl::FullyEncoded).toStdString() != kSocketPath) {
    return refuse(QWebSocketProtocol::CloseCodePolicyViolated, "no socket on this path");
  }
  const QNetworkRequest& request = socket->request();
  const auto token = bearer_of(request.rawHeader("Authorization"));
  const auto grant = token ? issuer_->check_access(*token, wall_clock_ms()) : std::nullopt;
  if (!grant || grant->org != chat_->service().options().org) {
    return refuse(QWebSocketProtocol::CloseCodePolicyViolated, "not signed in");
  }
  if (too_old(request.rawHeader("X-App-Version"))) {
    return refuse(QWebSocketProtocol::CloseCodePolicyViolated, "update required");
  }
  // Comes after the sign-in and version checks, so sockets that fail those do not use up the
  // count: with 2 set, the next two that pass them are refused and the third goes on.
  if (options_.refuse_sockets > 0) {
    --options_.refuse_sockets;
    return refuse(kRefusedForNow, "refused by test control");
  }
  const std::string query = url.query(QUrl::FullyEncoded).toStdString();
  const auto read = read_connect_query(query);
  // The owner is compared before connect is called, so naming another user's device opens nothing
  // in the service. An unreadable query, an unknown device and someone else's device get the same
  // reason.
  const auto device = read ? chat_->service().device(read->device) : std::nullopt;
  if (!device || device->user != grant->user) {
    return refuse(QWebSocketProtocol::CloseCodePolicyViolated, "not a device of this user");
  }
  const auto connection = chat_->connect(query);
  if (!connection) return refuse(QWebSocketProtocol::CloseCodePolicyViolated, "connect refused");
  // The link takes over the socket and calls back when it is gone. The callback holds this, which
  // stays valid because the destructor deletes the links still in links_ first.
  auto* link = new SocketLink(std::move(socket), *chat_, *connection, [this](SocketLink* gone) { forget(gone); });
  link->setParent(this);
  links_.insert(link);
}

// Only takes the link out of the set and does not delete it; a link that is no longer there
// changes nothing.
void DevServer::forget(SocketLink* link) { links_.erase(link); }

// Walks a copy for the same reason as the destructor: a drop may lead to forget while the loop is
// still running.
void DevServer::drop_sockets() {
  for (SocketLink* link : std::set<SocketLink*>(links_)) link->drop();
}

}  // namespace corvane::devservice::server
