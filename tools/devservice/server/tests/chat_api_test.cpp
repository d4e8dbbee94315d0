// The chat API and socket behind the sign-in service's tokens, and the test controls.
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtWebSockets/QWebSocket>

#include "crypto/ed25519.h"
#include "devservice/logic/proofs.h"
#include "json/read.h"
#include "keys/base64.h"
#include "server_fixture.h"

namespace corvane::devservice::server::testing {
namespace {

// A device a signed-in user registered, and the socket query it signs.
struct Device {
  // Access token from the sign-in, used for plain requests and for opening the socket.
  std::string token;
  // Assigned by the service in its answer to the registration, and part of what query() signs.
  std::string id;
  // Private half of the registered key; the service has only been sent the public half.
  crypto::SecretBytes seed;

  // Reads the clock on each call and signs the same value that it puts in `ts`. The result starts
  // with '?' so that it can be appended to a path. The product name is part of the signed text, so
  // it must match the one the server checks against.
  [[nodiscard]] std::string query() const {
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    const auto signature = crypto::ed25519_sign(seed.view(), connect_proof("corvane", id, now)).value();
    return "?device=" + id + "&ts=" + std::to_string(now) + "&sig=" + keys::to_b64url(signature);
  }
  // Separate from query() so that a test can combine one user's token with another user's device.
  [[nodiscard]] std::map<std::string, std::string> auth() const { return {{"Authorization", "Bearer " + token}}; }
};

class ChatApiTest : public ServerTest {
 protected:
  // Uses EXPECT because gtest's ASSERT macros can only return from a void function. After a
  // refusal the test therefore goes on, with the failure already recorded.
  Device register_device(const std::string& user) {
    Device device{sign_in(user)["access_token"], {}, crypto::ed25519_new_seed()};
    const auto key = crypto::ed25519_public_key(device.seed.view()).value();
    Reply reply = chat_post(device.token, "/devices", R"({"signatureKey":")" + keys::to_b64url(key) + "\"}");
    EXPECT_EQ(reply.status, 201) << reply.body;
    device.id = members(reply.body)["device"];
    return device;
  }
  // A frame of a type the service does not know. It is answered with the code "unknown-type" and
  // the same id, which lets a test see a reply without needing a room.
  static constexpr const char* kProbe = R"({"type":"probe","id":"p1"})";
};

TEST_F(ChatApiTest, ApiNeedsAnAccessTokenOfTheIssuer) {
  const std::string token = sign_in("alice")["access_token"];
  EXPECT_EQ(chat_get(token, "/rooms").status, 200);
  Reply none = get("/api/chat/v1/rooms");
  EXPECT_EQ(none.status, 401);
  EXPECT_EQ(none.headers["www-authenticate"], R"(Bearer error="invalid_token")");
  // The same claims with a broken signature, and an id token, are no access tokens.
  std::string forged = token;
  forged.back() = forged.back() == 'A' ? 'B' : 'A';
  EXPECT_EQ(chat_get(forged, "/rooms").status, 401);
  Authorization authorization = authorize("alice");
  // The id token comes from the same issuer as the access token, so the refusal here depends on
  // the kind of token and not on who signed it.
  EXPECT_EQ(chat_get(members(exchange(authorization).body)["id_token"], "/rooms").status, 401);
  // Paths outside the API are not the API's.
  EXPECT_EQ(get("/api/chat/v10/rooms", {{"Authorization", "Bearer " + token}}).status, 404);
}

TEST_F(ChatApiTest, RequestsReachTheServiceAsTheTokensUser) {
  const std::string alice = sign_in("alice")["access_token"];
  const std::string bob = sign_in("bob")["access_token"];
  Reply made = chat_post(alice, "/rooms", R"({"type":"dm","members":[{"userId":"bob"}]})");
  ASSERT_EQ(made.status, 201) << made.body;
  const std::string room = members(made.body)["roomId"];
  // Bob did nothing but sign in; the room is in his list because Alice's request named him as a
  // member.
  EXPECT_NE(chat_get(bob, "/rooms").body.find(room), std::string::npos);
  // Carol's token is valid but she is not a member. The status is 404 and not 403, so it does not
  // tell her that the room exists.
  EXPECT_EQ(chat_get(sign_in("carol")["access_token"], "/rooms/" + room + "/members").status, 404);
}

TEST_F(ChatApiTest, ExpiredAccessTokensAreRefusedAndRefreshedOnesTaken) {
  auto tokens = sign_in("alice");
  // Shows that the token worked beforehand, so the 401 below can be put down to the control.
  ASSERT_EQ(chat_get(tokens["access_token"], "/rooms").status, 200);
  ASSERT_EQ(post("/control/expire-access-tokens", "", "text/plain").status, 200);
  EXPECT_EQ(chat_get(tokens["access_token"], "/rooms").status, 401);
  // The control ends access tokens only: the refresh token from the same sign-in must still buy a
  // new one.
  Reply refreshed =
      post_form("/api/auth/oauth2/token",
                {{"grant_type", "refresh_token"}, {"refresh_token", tokens["refresh_token"]}, {"client_id", kClient}});
  EXPECT_EQ(chat_get(members(refreshed.body)["access_token"], "/rooms").status, 200);
}

TEST_F(ChatApiTest, OlderAppVersionsGet426) {
  const std::string token = sign_in("alice")["access_token"];
  ASSERT_EQ(post("/control/min-app-version?version=2.1", "", "text/plain").status, 200);
  struct Case {
    const char* header;
    int status;
  };
  // With a minimum of 2.1, versions compare part by part as numbers. 2.0.9 is older because 0 < 1,
  // 2.1.0 equals 2.1 because a missing part counts as zero, and 10.0 is newer because 10 > 2,
  // although as text "10.0" sorts before "2.1".
  for (const Case& version : {Case{"linux/2.0.9 (300)", 426}, Case{"linux/2.1 (310)", 200},
                              Case{"linux/2.1.0 (1)", 200}, Case{"linux/10.0 (1)", 200}, Case{"linux/1 (1)", 426}}) {
    EXPECT_EQ(chat_get(token, "/rooms", {{"X-App-Version", version.header}}).status, version.status) << version.header;
  }
  EXPECT_EQ(chat_get(token, "/rooms").status, 200);  // no header: not older
  // Sign-in is not held back: an old application can still refresh.
  EXPECT_EQ(post_form("/api/auth/oauth2/token", {{"grant_type", "refresh_token"}, {"client_id", kClient}}).status, 400);
  // Without a version the control lifts the minimum, so the header "linux/1 (1)", refused with 426
  // above, is now accepted.
  ASSERT_EQ(post("/control/min-app-version", "", "text/plain").status, 200);
  EXPECT_EQ(chat_get(token, "/rooms", {{"X-App-Version", "linux/1 (1)"}}).status, 200);
}

TEST_F(ChatApiTest, SocketTakesFramesBothWays) {
  const Device alice = register_device("alice");
  const SocketEnd end = socket("/api/chat/v1/connect" + alice.query(), alice.auth(), {kProbe}, 2);
  ASSERT_TRUE(end.connected);
  // The presence list every socket starts with, then the answer to the probe.
  ASSERT_EQ(end.frames.size(), 2u);
  EXPECT_EQ(members(end.frames[0])["type"], "presence-list");
  // The code and the returned id show that the service read this very frame, and so that both
  // directions work.
  EXPECT_EQ(members(end.frames[1])["code"], "unknown-type");
  EXPECT_EQ(members(end.frames[1])["id"], "p1");
}

TEST_F(ChatApiTest, SocketsThatAreNotTheChatSocketOfTheUserAreClosedWith1008) {
  const Device alice = register_device("alice");
  const Device bob = register_device("bob");
  struct Case {
    const char* name;
    std::string path;
    std::map<std::string, std::string> headers;
  };
  // Each case spoils one part of a connection that would otherwise be accepted, so the refusal can
  // be traced to it. In "another user's device" both the query and the token are valid, but they
  // belong to different users.
  const std::vector<Case> cases{
      {"another path", "/api/chat/v1/other" + alice.query(), alice.auth()},
      {"the root", "/" + alice.query(), alice.auth()},
      {"no authorisation", "/api/chat/v1/connect" + alice.query(), {}},
      {"a bad token", "/api/chat/v1/connect" + alice.query(), {{"Authorization", "Bearer x.y.z"}}},
      {"another user's device", "/api/chat/v1/connect" + bob.query(), alice.auth()},
      {"an unsigned query", "/api/chat/v1/connect?device=" + alice.id + "&ts=1&sig=AA", alice.auth()},
  };
  for (const Case& refused : cases) {
    const SocketEnd end = socket(refused.path, refused.headers, {kProbe}, 1);
    EXPECT_EQ(end.close_code, 1008) << refused.name;
    // Not even the presence list may reach a refused socket.
    EXPECT_TRUE(end.frames.empty()) << refused.name;
  }
}

TEST_F(ChatApiTest, ControlsRefuseAndDropSockets) {
  const Device alice = register_device("alice");
  ASSERT_EQ(post("/control/refuse-sockets?count=1", "", "text/plain").status, 200);
  // Token and query are valid here, so the refusal comes from the control. Its code, 1011, differs
  // from the 1008 given to connections that are themselves at fault.
  EXPECT_EQ(socket("/api/chat/v1/connect" + alice.query(), alice.auth(), {kProbe}, 1).close_code, 1011);
  // Only the next one.
  EXPECT_EQ(socket("/api/chat/v1/connect" + alice.query(), alice.auth(), {kProbe}, 2).frames.size(), 2u);

  // A dropped socket is closed with 1001 and its connection leaves the service.
  QWebSocket client;
  // A client of the test's own, because the socket has to stay open while the test looks at the
  // server and drops it.
  client.setSslConfiguration(tls_);
  bool closed = false;
  QObject::connect(&client, &QWebSocket::disconnected, [&] { closed = true; });
  QNetworkRequest request(QUrl(QString::fromStdString("wss://127.0.0.1:" + std::to_string(server().port()) +
                                                      "/api/chat/v1/connect" + alice.query())));
  request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + alice.token));
  client.open(request);
  // Waits for both ends, since either may see the connection established before the other does.
  ASSERT_TRUE(
      run_until([&] { return server().open_sockets() == 1 && client.state() == QAbstractSocket::ConnectedState; }));
  ASSERT_EQ(server().chat().service().connections_of(alice.id).size(), 1u);
  server().drop_sockets();
  ASSERT_TRUE(run_until([&] { return closed; })) << client.state();
  EXPECT_EQ(client.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
  // The server may notice the end later than the client, hence a second wait before the service's
  // connections are checked.
  EXPECT_TRUE(run_until([&] { return server().open_sockets() == 0; }));
  EXPECT_TRUE(server().chat().service().connections_of(alice.id).empty());
}

TEST_F(ChatApiTest, ControlsNeedTheirFlag) {
  // The fixture's server has them; one started without the flag does not.
  stop();
  // The views in `arguments` point into these strings, so `texts` must outlive them. Port 0 lets
  // the system pick a free port.
  const std::vector<std::string> texts{"--port", "0", "--data", dir_.path().toStdString()};
  const std::vector<std::string_view> arguments(texts.begin(), texts.end());
  auto started = DevServer::start(parse_arguments(arguments).value());
  ASSERT_TRUE(started) << started.error();
  // Handed to the fixture so that its request helpers and its teardown work on this server.
  server_ = std::move(*started);
  EXPECT_EQ(post("/control/expire-access-tokens", "", "text/plain").status, 404);
}

}  // namespace
}  // namespace corvane::devservice::server::testing
