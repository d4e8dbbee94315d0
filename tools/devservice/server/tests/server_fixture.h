#pragma once

// corvane-devservice in-process for tests: the server on a free port with a temporary data
// folder, a client that trusts only its authority (TLS verification on), sign-in through its
// issuer as the application does it, and sockets.
#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QSslConfiguration>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devservice/server/DevServer.h"

class QWebSocket;

namespace corvane::devservice::server::testing {

struct Reply {
  int status = 0;  // 0: no HTTP answer
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string error;                           // Qt's error text when there was no answer
};

// What the authorisation request and its callback carried.
struct Authorization {
  std::string verifier;
  std::string state;
  std::string nonce;
  Reply redirect;
  std::map<std::string, std::string> callback;  // the query of the Location
};

struct SocketEnd {
  bool connected = false;
  int close_code = -1;
  std::vector<std::string> frames;
};

// Runs the event loop until `done` or `wait_ms` passed; whether `done` came.
bool run_until(const std::function<bool()>& done, int wait_ms = 5000);

class ServerTest : public ::testing::Test {
 protected:
  static constexpr const char* kClient = "corvane-chat-dev";
  static constexpr const char* kRedirect = "com.corvane.chat:/auth/callback";

  void SetUp() override;
  void TearDown() override;

  // (Re)starts the server on the folder; `port` 0 picks one.
  void start(std::uint16_t port = 0, std::vector<std::string> extra = {});
  void stop();
  DevServer& server() { return *server_; }
  [[nodiscard]] std::string base() const;

  Reply get(const std::string& path, std::map<std::string, std::string> headers = {});
  Reply post(const std::string& path, const std::string& body, const std::string& type,
             std::map<std::string, std::string> headers = {});
  Reply post_form(const std::string& path, const std::vector<std::pair<std::string, std::string>>& form);
  // GET on the chat API with the access token.
  Reply chat_get(const std::string& token, const std::string& path, std::map<std::string, std::string> headers = {});
  Reply chat_post(const std::string& token, const std::string& path, const std::string& json);

  // The browser step: the authorisation request for `hint`, not following the redirect.
  Authorization authorize(const std::string& hint, const std::string& redirect = kRedirect);
  // The code exchange of an authorisation.
  Reply exchange(const Authorization& authorization, const std::string& redirect = kRedirect,
                 std::optional<std::string> verifier = std::nullopt, const std::string& client = kClient);
  // Signs `user` in: the token answer's members.
  std::map<std::string, std::string> sign_in(const std::string& user);

  // Opens a socket to `path` with these headers and runs until it is connected and `frames`
  // frames came, or it closed, or `wait_ms` passed. Sends `send` once connected.
  SocketEnd socket(const std::string& path_and_query, std::map<std::string, std::string> headers,
                   std::vector<std::string> send = {}, std::size_t frames = 0, int wait_ms = 5000);

  QTemporaryDir dir_;
  // Handed to the server at each start, when set.
  ReplyTimer reply_timer_;
  std::unique_ptr<DevServer> server_;
  std::unique_ptr<QNetworkAccessManager> network_;
  QSslConfiguration tls_;
};

// JSON members of a body, texts only (others as their JSON text).
std::map<std::string, std::string> members(const std::string& json);
// The claims of a compact JWT, unchecked.
std::map<std::string, std::string> claims(const std::string& jwt);

}  // namespace corvane::devservice::server::testing
