// corvane-devservice against its own logic in-process:
//  - messages per second relayed from one client's "send" frames to another client's socket,
//    over WSS through the real server (TLS, WebSocket framing, the journal in SQLite) beside the
//    same frames handed to the logic in-process;
//  - the heap (what operator new holds; Qt's, OpenSSL's and SQLite's malloc are not counted) and
//    the state file of a service holding 1,000 rooms beside an empty one.
// Run by hand: ./build/tools/devservice/server/corvane_devservice_bench
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtWebSockets/QWebSocket>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "counting_allocator.h"
#include "crypto/hash.h"
#include "devservice/server/DevServer.h"
#include "devservice/server/testing/relay_room.h"
#include "keys/base64.h"

namespace corvane::devservice::server {
namespace {

// Both relay benchmarks use the same batch, so their times per iteration compare directly.
constexpr int kBatch = 200;  // messages per iteration

std::int64_t now_ms() { return QDateTime::currentMSecsSinceEpoch(); }

// Set-up runs partly outside any benchmark state that could carry an error, so a failure prints
// its reason and ends the process instead of giving figures for a half-built service.
template <class T>
T must(std::expected<T, std::string> result) {
  if (!result) {
    std::fprintf(stderr, "benchmark set-up failed: %s\n", result.error().c_str());
    std::abort();
  }
  return std::move(*result);
}

// Runs this thread's event loop until `done` holds, or returns false after `wait_ms`. The sockets
// make progress only while events are processed, so a blocking wait here would stall the very
// thing waited for. `done` is tested before the deadline, so a condition that already holds
// succeeds whatever the time left.
bool run_until(const std::function<bool()>& done, int wait_ms = 20000) {
  const QDeadlineTimer deadline(wait_ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Port 0 lets the system pick a free port; callers read the real one from port(). `dir` must
// outlive the server, because QTemporaryDir deletes the directory when destroyed: callers declare
// it first.
std::unique_ptr<DevServer> start_server(const QTemporaryDir& dir) {
  const std::vector<std::string> texts{"--port", "0", "--data", dir.path().toStdString()};
  // These views point into `texts`, which must stay alive and unchanged while they are parsed.
  const std::vector<std::string_view> arguments(texts.begin(), texts.end());
  return must(DevServer::start(must(parse_arguments(arguments))));
}

// An access token of `user` from the server's issuer, as a browser sign-in would get it.
std::string access_token(DevServer& server, const std::string& user) {
  // 43 characters is the shortest verifier PKCE allows. The authorize call sends only its SHA-256
  // digest in base64url; the token call then sends the verifier itself, which has to hash to that
  // challenge.
  const std::string verifier(43, 'v');
  const crypto::Bytes digest =
      crypto::sha256(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(verifier.data()), verifier.size()));
  const IssuerOptions& options = server.issuer().options();
  const IssuerAnswer redirect = server.issuer().authorize({{"response_type", "code"},
                                                           {"client_id", options.client_id},
                                                           {"redirect_uri", options.redirect_uris.front()},
                                                           {"code_challenge", keys::to_b64url(digest)},
                                                           {"code_challenge_method", "S256"},
                                                           {"login_hint", user}},
                                                          now_ms());
  // The authorization code comes back as a query parameter of the redirect's location, so no
  // browser or listening callback is needed.
  const QUrlQuery callback(QUrl(QString::fromStdString(redirect.location.value_or(""))));
  const IssuerAnswer tokens = server.issuer().token({{"grant_type", "authorization_code"},
                                                     {"code", callback.queryItemValue("code").toStdString()},
                                                     {"redirect_uri", options.redirect_uris.front()},
                                                     {"code_verifier", verifier},
                                                     {"client_id", options.client_id}},
                                                    now_ms());
  // 16 is the length of the searched text, quotes and colon included. In {"access_token":"abc"}
  // the match is at 1, the token begins at 17 and the closing quote is at 20, which gives three
  // characters. The search relies on there being no space after the colon.
  const auto begin = tokens.body.find("\"access_token\":\"") + 16;
  return tokens.body.substr(begin, tokens.body.find('"', begin) - begin);
}

void BM_RelayInProcess(benchmark::State& state) {
  ChatService service(now_ms);
  const testing::ServiceCalls calls = testing::calls_of(service);
  const testing::RelayRoom room = must(testing::make_relay_room(calls, service, "alice", "bob", now_ms()));
  const ConnectionId sender = service.connect(room.sender.connect_query("corvane", now_ms())).value();
  const ConnectionId receiver = service.connect(room.receiver.connect_query("corvane", now_ms())).value();
  // The presence frames of the two connects are not relayed messages.
  service.take_frames(sender);
  service.take_frames(receiver);
  // Numbers the frames from 1 without repeating across iterations, and doubles as the total sent.
  std::uint64_t n = 0;
  std::size_t relayed = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      service.receive(sender, room.send_frame(++n));
      // The sender's own frames are drained after each message too, so they don't pile up over the
      // run; that work is part of the time.
      benchmark::DoNotOptimize(service.take_frames(sender));
      relayed += service.take_frames(receiver).size();
    }
  }
  // Exactly one frame per message must reach the receiver: a lost one or an extra one makes the
  // totals differ.
  if (relayed != n) state.SkipWithError("not every message was relayed");
  state.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_RelayInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sends each batch through real sockets and waits until the sender has every ack and the receiver
// every record. The server is declared before the sockets, so it is destroyed after them.
void BM_RelayOverService(benchmark::State& state) {
  QTemporaryDir dir;
  std::unique_ptr<DevServer> server = start_server(dir);
  const testing::RelayRoom room = must(
      testing::make_relay_room(testing::calls_of(server->chat()), server->chat().service(), "alice", "bob", now_ms()));
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  // The server's certificate is checked against the CA file in its data directory, so this must
  // come after start_server. The call replaces the default CA list instead of adding to it.
  tls.setCaCertificates(QSslCertificate::fromPath(dir.filePath(QStringLiteral("ca.pem"))));
  const auto open = [&](QWebSocket& socket, const testing::RegisteredDevice& device) {
    socket.setSslConfiguration(tls);
    QNetworkRequest request(
        QUrl(QString::fromStdString("wss://127.0.0.1:" + std::to_string(server->port()) + "/api/chat/v1/connect?" +
                                    device.connect_query("corvane", now_ms()))));
    request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + access_token(*server, device.user)));
    socket.open(request);
  };
  QWebSocket sender;
  QWebSocket receiver;
  std::size_t acks = 0;
  std::size_t relayed = 0;
  // Presence frames come as the sockets open; only acks and relayed records are counted.
  QObject::connect(&sender, &QWebSocket::textMessageReceived, [&](const QString& text) {
    if (text.contains(QStringLiteral("\"ack\""))) ++acks;
  });
  QObject::connect(&receiver, &QWebSocket::textMessageReceived, [&](const QString& text) {
    if (text.contains(QStringLiteral("\"record\""))) ++relayed;
  });
  open(sender, room.sender);
  open(receiver, room.receiver);
  // open() only begins connecting. The server's own count is awaited as well as the clients'
  // states, so that no frame is sent before it holds both sockets.
  if (!run_until([&] {
        return sender.state() == QAbstractSocket::ConnectedState &&
               receiver.state() == QAbstractSocket::ConnectedState && server->open_sockets() == 2;
      })) {
    state.SkipWithError("the sockets did not open");
    return;
  }
  std::uint64_t n = 0;
  for (auto _ : state) {
    // The whole batch is handed over before any waiting, so an iteration measures throughput, not
    // 200 separate round trips.
    for (int i = 0; i < kBatch; ++i) sender.sendTextMessage(QString::fromStdString(room.send_frame(++n)));
    // The totals run across iterations: after the third, both counters must stand at 600.
    if (!run_until([&] { return relayed == n && acks == n; })) {
      state.SkipWithError("the messages did not all arrive");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(n));
  sender.close();
  receiver.close();
  // Gives the closing handshakes up to two seconds to finish while the server still exists; the
  // result doesn't matter, since the measuring is over.
  run_until([&] { return server->open_sockets() == 0; }, 2000);
}
// Wall time, because processor time would leave out the waiting on sockets.
BENCHMARK(BM_RelayOverService)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bytes of the state file and its write-ahead log.
double state_bytes(const QTemporaryDir& dir) {
  double bytes = 0;
  // In write-ahead mode recent commits can sit in the log alone, so the main file by itself would
  // understate the state. A file that doesn't exist counts as zero.
  for (const char* name : {"state.sqlite", "state.sqlite-wal"}) {
    std::error_code ignored;
    const auto size = std::filesystem::file_size(dir.filePath(QString::fromLatin1(name)).toStdString(), ignored);
    if (!ignored) bytes += static_cast<double>(size);
  }
  return bytes;
}

// The argument is the number of rooms. The run with 0 gives the fixed cost of a service, so the
// difference between the two runs divided by 1,000 is the cost of one room.
void BM_ServiceMemory(benchmark::State& state) {
  const auto rooms = static_cast<int>(state.range(0));
  for (auto _ : state) {
    QTemporaryDir dir;
    // Taken before the server starts, so the difference covers the service itself as well as its
    // rooms.
    const std::size_t heap_before = bench::heap_in_use();
    std::unique_ptr<DevServer> server = start_server(dir);
    for (int i = 0; i < rooms; ++i) {
      const HttpResponse made =
          server->chat().handle("alice", "POST", "/rooms", {}, R"({"type":"group","members":[{"userId":"bob"}]})");
      if (made.status != 201) state.SkipWithError("a room was refused");
    }
    state.counters["heap_bytes"] = static_cast<double>(bench::heap_in_use() - heap_before);
    // Measured while the server is still running: SQLite normally folds the log into the main file
    // and deletes it when the last connection closes.
    state.counters["state_file_bytes"] = state_bytes(dir);
    // Shutting the server down is kept out of the time, which covers the start and the making of
    // the rooms.
    state.PauseTiming();
    server.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ServiceMemory)->Arg(0)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::devservice::server

// Qt's event loop and sockets need an application object, so it is created before any benchmark
// runs and outlives them all.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
