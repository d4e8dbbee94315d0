#pragma once

#include <QtHttpServer/QAbstractHttpServer>

#include <cstdint>
#include <expected>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devservice/server/demo_seed.h"
#include "devservice/server/hook_posts.h"
#include "devservice/server/journaled_service.h"
#include "devservice/server/server_options.h"
#include "devservice/server/state_store.h"
#include "devservice/server/token_issuer.h"

class QHttpServerResponder;
class QWebSocket;

// corvane-devservice: the chat service's logic over HTTPS and WSS on 127.0.0.1, with the sign-in
// service of its test users.
//   /api/auth/...          the OpenID Connect issuer (TokenIssuer)
//   /api/chat/v1/...       the chat API, for the issuer's access tokens
//   /api/chat/v1/connect   the chat socket (WebSocket); every other upgraded path, a socket
//                          without a valid access token or for another user's device is closed
//                          with 1008; one refused by the test control with 1011, and dropped
//                          ones with 1001
//   /api/hooks/{token}     POST {"text"}: a webhook's post, without sign-in (HookPosts)
//   /api/public/client-errors  POST: a client's error report, kept (the newest 100, each at most
//                          16 KiB; larger ones 413) and answered 204, without sign-in
//   /control/...           test controls, with --test-controls only (POST):
//                          expire-access-tokens, drop-sockets, refuse-sockets?count=N,
//                          min-app-version?version=V (no version: none),
//                          fail-next?path=P&status=S&code=C (the next request to P under the chat
//                          API is answered S with that code, and neither done nor journaled),
//                          cut-next?path=P (the next request to P is carried out, then its
//                          connection is closed unanswered)
namespace corvane::devservice::server {

class SocketLink;

class DevServer final : public QAbstractHttpServer {
  Q_OBJECT

 public:
  // Makes the TLS identity and opens the state in the data folder, replays it and listens; an
  // error text when any of it fails.
  static std::expected<std::unique_ptr<DevServer>, std::string> start(ServerOptions options);
  ~DevServer() override;

  [[nodiscard]] std::uint16_t port() const noexcept { return port_; }
  [[nodiscard]] JournaledService& chat() noexcept { return *chat_; }
  [[nodiscard]] TokenIssuer& issuer() noexcept { return *issuer_; }
  [[nodiscard]] StateStore& state() noexcept { return *store_; }
  [[nodiscard]] std::size_t open_sockets() const noexcept { return links_.size(); }
  // The webhooks' posting addresses and their members' clients.
  [[nodiscard]] HookPosts& hooks() noexcept { return *hooks_; }
  // The demo's people, with --seed demo only.
  [[nodiscard]] DemoSeed* demo() noexcept { return demo_.get(); }

  // The test controls, also callable in-process.
  void expire_access_tokens() { issuer_->expire_access_tokens(); }
  void drop_sockets();
  void refuse_sockets(std::uint32_t count) { options_.refuse_sockets = count; }
  void set_min_app_version(std::optional<std::string> version) { options_.min_app_version = std::move(version); }
  void fail_next(std::string path, std::uint16_t status, std::optional<std::string> code) {
    chat_->fail_next(std::move(path), status, std::move(code));
  }
  void cut_next(std::string path) { cuts_.push_back(std::move(path)); }

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  explicit DevServer(ServerOptions options);
  void take_sockets();
  void open_socket(std::unique_ptr<QWebSocket> socket);
  void forget(SocketLink* link);
  [[nodiscard]] bool too_old(const QByteArray& app_version) const;
  void keep_client_error(const QHttpServerRequest& request, QHttpServerResponder& responder);

  ServerOptions options_;
  std::uint16_t port_ = 0;
  std::unique_ptr<StateStore> store_;
  std::unique_ptr<JournaledService> chat_;
  std::unique_ptr<TokenIssuer> issuer_;
  std::set<SocketLink*> links_;
  // Paths under the chat API whose next request loses its answer (cut_next).
  std::vector<std::string> cuts_;
  // Last: they go before the service and the store their clients use.
  std::unique_ptr<HookPosts> hooks_;
  std::unique_ptr<DemoSeed> demo_;
};

}  // namespace corvane::devservice::server
