/*
 * Runs the service inside the test process and talks to it over HTTPS and WebSocket as a client
 * would. start() builds the server on the test's folder, then the TLS settings and network manager
 * the requests use, so a request needs a completed start() before it. get() and post() hand their
 * replies to finish(), and the form, chat and sign-in helpers are built on those two. Server and
 * client share one thread and advance while run_until() turns the event loop, so a blocking call
 * in a test would stall both sides.
 */
#include "server_fixture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslCertificate>
#include <QtWebSockets/QWebSocket>

#include <algorithm>

#include "crypto/hash.h"
#include "crypto/random.h"
#include "json/read.h"
#include "json/write.h"
#include "keys/base64.h"

namespace corvane::devservice::server::testing {
namespace {

// Base64url takes 4 characters for 3 bytes without padding, so 32 bytes give 43 characters, the
// shortest code verifier the issuer accepts, and 16 bytes give 22.
std::string random_text(std::size_t bytes) { return keys::to_b64url(crypto::random_bytes(bytes).view()); }

// The S256 transform of PKCE: the hash runs over the verifier's characters, not over the bytes
// they decode to. The issuer computes the same from the verifier it receives.
std::string challenge_of(const std::string& verifier) {
  return keys::to_b64url(
      crypto::sha256(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(verifier.data()), verifier.size())));
}

// Serves both as a URL query and as a form body. The pairs keep their order and may repeat a name,
// which a map would not allow.
QByteArray form_text(const std::vector<std::pair<std::string, std::string>>& form) {
  QUrlQuery query;
  for (const auto& [name, value] : form)
    query.addQueryItem(QString::fromStdString(name), QString::fromStdString(value));
  return query.query(QUrl::FullyEncoded).toLatin1();
}

}  // namespace

std::map<std::string, std::string> members(const std::string& json) {
  std::map<std::string, std::string> out;
  const auto value = json::parse_json_value(json);
  // Text that is not JSON, or not an object, gives an empty map, so a test fails on the missing
  // member and not on the parsing.
  if (!value || !value->as_object()) return out;
  for (const auto& [name, member] : *value->as_object()) {
    // Numbers and arrays keep their JSON spelling: a test reads "exp" back with std::stoll and
    // compares a list as ["S256"].
    out[name] = member.as_text() ? *member.as_text() : json::json_text(member);
  }
  return out;
}

std::map<std::string, std::string> claims(const std::string& jwt) {
  const auto first = jwt.find('.');
  const auto last = jwt.rfind('.');
  // Fewer than two dots means there is no middle part to read.
  if (first == std::string::npos || first == last) return {};
  // For "aa.bbb.cc" the dots are at 2 and 6, so this takes 3 characters from position 3: "bbb".
  const auto payload = keys::from_b64url(jwt.substr(first + 1, last - first - 1));
  return payload ? members(std::string(payload->begin(), payload->end())) : std::map<std::string, std::string>{};
}

void ServerTest::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  // Comes last because a failed assertion in start() returns from start() alone; GoogleTest then
  // skips the test body but still runs TearDown().
  start();
}

void ServerTest::TearDown() {
  // The client goes first, so that its open connections are gone before the server they lead to.
  network_.reset();
  stop();
}

// A server that is still running is replaced only after the new one has started. A test that
// restarts on the same port therefore calls stop() first.
void ServerTest::start(std::uint16_t port, std::vector<std::string> extra) {
  std::vector<std::string> texts{"--port", std::to_string(port), "--data", dir_.path().toStdString(),
                                 "--test-controls"};
  texts.insert(texts.end(), extra.begin(), extra.end());
  // These views point into texts, which must not change or go away until the arguments are parsed.
  const std::vector<std::string_view> arguments(texts.begin(), texts.end());
  auto options = parse_arguments(arguments);
  ASSERT_TRUE(options) << options.error();
  // A timer is an object and cannot be given as an argument text, so it is put into the parsed
  // options.
  if (reply_timer_) options->reply_timer = reply_timer_;
  auto started = DevServer::start(std::move(*options));
  ASSERT_TRUE(started) << started.error();
  server_ = std::move(*started);
  // Trust the service's authority and nothing else; verification stays on.
  tls_ = QSslConfiguration::defaultConfiguration();
  // Read after the server has started, because nothing in the fixture itself writes ca.pem.
  // Setting the list replaces the system's authorities instead of adding to them.
  tls_.setCaCertificates(QSslCertificate::fromPath(dir_.filePath(QStringLiteral("ca.pem"))));
  // A missing or unreadable file gives an empty list. Stopping here names the cause, where later
  // each request would fail in its TLS handshake.
  ASSERT_FALSE(tls_.caCertificates().isEmpty());
  // A new manager for each start keeps no connection to an earlier server.
  network_ = std::make_unique<QNetworkAccessManager>();
}

void ServerTest::stop() {
  server_.reset();
  // Replies are released with deleteLater(), which waits for an event loop. Between tests none
  // runs, so the pending deletions are delivered here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Asks the running server for its port, since start() may have been given 0. Needs a server.
std::string ServerTest::base() const { return "https://127.0.0.1:" + std::to_string(server_->port()); }

bool run_until(const std::function<bool()>& done, int wait_ms) {
  // The service, its clients and Qt's network answers all report through this thread's event loop,
  // so the wait sleeps until its next event instead of polling. A condition that only time brings
  // (a token's lifetime running out) comes with no event: the timer wakes the loop a few times a
  // second for it, and once the bound has passed.
  const QDeadlineTimer deadline(wait_ms, Qt::PreciseTimer);
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  // The interval stays between 1 and 200 ms: a wait of 5000 wakes every 200 ms, a wait of 50 after
  // 50 ms.
  tick.start(std::clamp(wait_ms, 1, 200));
  // The condition is tested before the deadline, so one that came true during the last wake-up
  // still counts, and one that already holds returns without handling any event.
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

namespace {

// Turns Qt's asynchronous reply into a plain value by running the event loop for up to 10 seconds.
// Takes over the reply and releases it.
Reply finish(QNetworkReply* reply) {
  run_until([reply] { return reply->isFinished(); }, 10000);
  Reply out;
  // Without an HTTP answer the attribute is an invalid variant, which toInt() turns into 0.
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  out.body = reply->readAll().toStdString();
  for (const auto& [name, value] : reply->rawHeaderPairs())
    out.headers[name.toLower().toStdString()] = value.toStdString();
  // Qt reports 4xx and 5xx answers as errors too, so the text is kept only when no status came. If
  // the wait ran out before any answer, status is 0 and the error stays empty.
  if (reply->error() != QNetworkReply::NoError && out.status == 0) out.error = reply->errorString().toStdString();
  reply->deleteLater();
  return out;
}

}  // namespace

Reply ServerTest::get(const std::string& path, std::map<std::string, std::string> headers) {
  QNetworkRequest request(QUrl(QString::fromStdString(base() + path)));
  request.setSslConfiguration(tls_);
  // The sign-in redirect leads to the application's own URI scheme, which no HTTP client can
  // follow; the tests need the 302 and its Location.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  for (const auto& [name, value] : headers)
    request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  return finish(network_->get(request));
}

Reply ServerTest::post(const std::string& path, const std::string& body, const std::string& type,
                       std::map<std::string, std::string> headers) {
  QNetworkRequest request(QUrl(QString::fromStdString(base() + path)));
  request.setSslConfiguration(tls_);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QString::fromStdString(type));
  // Set after the content type, so a Content-Type among the headers replaces it.
  for (const auto& [name, value] : headers)
    request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  return finish(network_->post(request, QByteArray::fromStdString(body)));
}

Reply ServerTest::post_form(const std::string& path, const std::vector<std::pair<std::string, std::string>>& form) {
  return post(path, form_text(form).toStdString(), "application/x-www-form-urlencoded");
}

Reply ServerTest::chat_get(const std::string& token, const std::string& path,
                           std::map<std::string, std::string> headers) {
  // Replaces an Authorization header the caller may have passed.
  headers["Authorization"] = "Bearer " + token;
  return get("/api/chat/v1" + path, std::move(headers));
}

Reply ServerTest::chat_post(const std::string& token, const std::string& path, const std::string& json) {
  return post("/api/chat/v1" + path, json, "application/json", {{"Authorization", "Bearer " + token}});
}

Authorization ServerTest::authorize(const std::string& hint, const std::string& redirect) {
  // Fresh values for each request: verifier, state and nonce, in the order of the struct's fields.
  Authorization out{random_text(32), random_text(16), random_text(16), {}, {}};
  const QByteArray query = form_text({{"response_type", "code"},
                                      {"client_id", kClient},
                                      {"redirect_uri", redirect},
                                      {"scope", "openid profile email offline_access"},
                                      {"state", out.state},
                                      {"nonce", out.nonce},
                                      {"code_challenge", challenge_of(out.verifier)},
                                      {"code_challenge_method", "S256"},
                                      {"login_hint", hint}});
  out.redirect = get("/api/auth/oauth2/authorize?" + query.toStdString());
  const auto found = out.redirect.headers.find("location");
  // An answer without a Location, such as a 400, leaves the callback empty.
  const std::string location = found == out.redirect.headers.end() ? std::string() : found->second;
  const QUrl url(QString::fromStdString(location));
  // Fully decoded, so that state and issuer can be compared directly with what was sent.
  for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
    out.callback[name.toStdString()] = value.toStdString();
  }
  return out;
}

Reply ServerTest::exchange(const Authorization& authorization, const std::string& redirect,
                           std::optional<std::string> verifier, const std::string& client) {
  const auto code = authorization.callback.find("code");
  // A failed authorisation has no code. The empty text sent instead counts as absent at the
  // issuer, which answers invalid_grant.
  return post_form("/api/auth/oauth2/token", {{"grant_type", "authorization_code"},
                                              {"code", code == authorization.callback.end() ? "" : code->second},
                                              {"redirect_uri", redirect},
                                              {"code_verifier", verifier.value_or(authorization.verifier)},
                                              {"client_id", client},
                                              {"resource", base() + "/api"}});
}

std::map<std::string, std::string> ServerTest::sign_in(const std::string& user) {
  const Reply answer = exchange(authorize(user));
  // ASSERT_EQ cannot be used in a function that returns a value. After a failure the test goes on
  // with the error's members, and its token lookups give empty texts.
  EXPECT_EQ(answer.status, 200) << answer.body;
  return members(answer.body);
}

// The handlers are connected before open(), so no signal is missed. They write into locals of this
// call, which is why the socket is closed and waited for before returning.
SocketEnd ServerTest::socket(const std::string& path_and_query, std::map<std::string, std::string> headers,
                             std::vector<std::string> send, std::size_t frames, int wait_ms) {
  SocketEnd end;
  QWebSocket socket;
  socket.setSslConfiguration(tls_);
  QObject::connect(&socket, &QWebSocket::connected, [&] {
    end.connected = true;
    for (const std::string& text : send) socket.sendTextMessage(QString::fromStdString(text));
  });
  QObject::connect(&socket, &QWebSocket::textMessageReceived,
                   [&](const QString& text) { end.frames.push_back(text.toStdString()); });
  bool closed = false;
  QObject::connect(&socket, &QWebSocket::disconnected, [&] {
    closed = true;
    end.close_code = socket.closeCode();
  });
  QNetworkRequest request(
      QUrl(QString::fromStdString("wss://127.0.0.1:" + std::to_string(server_->port()) + path_and_query)));
  for (const auto& [name, value] : headers)
    request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  socket.open(request);
  // With frames at 0 the count is not a reason to stop: the wait lasts until the socket closes or
  // the time runs out. That suits tests that expect the service to close it.
  run_until([&] { return closed || (end.connected && end.frames.size() >= frames && frames > 0); }, wait_ms);
  if (!closed) {
    socket.close();
    // close() only begins the closing handshake; the close code is recorded when disconnected
    // arrives, within 2 seconds at most.
    run_until([&] { return closed; }, 2000);
  }
  return end;
}

}  // namespace corvane::devservice::server::testing
