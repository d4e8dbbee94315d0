// A restarted service: the state comes back from its data folder.
#include <gtest/gtest.h>

#include <QtCore/QDateTime>

#include <filesystem>
#include <fstream>

#include "crypto/ed25519.h"
#include "devservice/server/testing/relay_room.h"
#include "keys/base64.h"
#include "server_fixture.h"

namespace corvane::devservice::server::testing {
namespace {

using RestartTest = ServerTest;

// Takes the answers before the stop and compares them as whole texts after it, so a changed order
// or field fails as well as a lost room.
TEST_F(RestartTest, RestartKeepsRoomsDevicesTokensAndTheAuthority) {
  auto alice = sign_in("alice");
  const std::string bob = sign_in("bob")["access_token"];
  Reply made = chat_post(alice["access_token"], "/rooms", R"({"type":"group","members":[{"userId":"bob"}]})");
  ASSERT_EQ(made.status, 201) << made.body;
  const std::string room = members(made.body)["roomId"];
  const std::string rooms_before = chat_get(bob, "/rooms").body;
  const std::string org_before = chat_get(bob, "/org").body;
  const std::string ca_before = server().issuer().jwks();
  // Read while the server still runs, then passed to start() so that the new one listens at the
  // same address.
  const std::uint16_t port = server().port();

  stop();
  start(port);
  // Shows that requests were read back from the journal; the comparisons below then test what the
  // replay built.
  EXPECT_GT(server().chat().replayed(), 0u);
  // The same port and key: tokens issued before the restart still work, refresh tokens too.
  EXPECT_EQ(server().issuer().jwks(), ca_before);
  EXPECT_EQ(chat_get(bob, "/rooms").body, rooms_before);
  EXPECT_EQ(chat_get(bob, "/org").body, org_before);
  // Two equal lists could both lack the room, so its id is looked for as well.
  EXPECT_NE(chat_get(bob, "/rooms").body.find(room), std::string::npos);
  EXPECT_EQ(
      post_form("/api/auth/oauth2/token",
                {{"grant_type", "refresh_token"}, {"refresh_token", alice["refresh_token"]}, {"client_id", kClient}})
          .status,
      200);
  // A new room does not take the number of an old one.
  Reply next = chat_post(alice["access_token"], "/rooms", R"({"type":"group","members":[{"userId":"bob"}]})");
  ASSERT_EQ(next.status, 201) << next.body;
  EXPECT_NE(members(next.body)["roomId"], room);
}

TEST_F(RestartTest, APushRegistrationAndItsRemovalOutliveARestart) {
  const std::string token = sign_in("alice")["access_token"];
  const auto seed = crypto::ed25519_new_seed();
  // Only the public half of a fresh key pair is sent, in base64url, as the device's signature key.
  const auto key = crypto::ed25519_public_key(seed.view()).value();
  Reply made = chat_post(token, "/devices", R"({"signatureKey":")" + keys::to_b64url(key) + "\"}");
  ASSERT_EQ(made.status, 201) << made.body;
  const std::string device = members(made.body)["device"];
  const std::string registration = R"({"platform":"linux","token":"ab"})";
  // Calls the chat service directly with the user's name, so no token or HTTP request is involved.
  EXPECT_EQ(server().chat().handle("alice", "PUT", "/devices/" + device + "/push", {}, registration).status, 204);

  const std::uint16_t port = server().port();
  stop();
  start(port);
  EXPECT_EQ(server().chat().service().device(device)->push, registration);

  // The removal gets a restart of its own. If the journal brought back the PUT without the DELETE,
  // the registration would return here.
  EXPECT_EQ(server().chat().handle("alice", "DELETE", "/devices/" + device + "/push", {}, std::nullopt).status, 204);
  stop();
  start(port);
  EXPECT_FALSE(server().chat().service().device(device)->push);
}

TEST_F(RestartTest, ThePeopleWhoSignedInAreListedInSignInOrderAcrossARestart) {
  const std::string token = sign_in("carol")["access_token"];
  sign_in("alice");
  // A second sign-in neither adds carol again nor moves her: the order is that of first sign-ins,
  // carol before alice.
  sign_in("carol");
  const std::string people = R"({"people":[{"name":"carol","userId":"carol"},{"name":"alice","userId":"alice"}]})";
  Reply listed = chat_get(token, "/people");
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.body, people);

  const std::uint16_t port = server().port();
  stop();
  start(port);
  EXPECT_EQ(chat_get(token, "/people").body, people);
  EXPECT_EQ(chat_get("not-a-token", "/people").status, 401);
}

TEST_F(RestartTest, RestartKeepsTheRecordsOfAGroupAndItsSocketMessages) {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  auto room = make_relay_room(calls_of(server().chat()), server().chat().service(), "alice", "bob", now);
  ASSERT_TRUE(room) << room.error();
  const std::string alice = sign_in("alice")["access_token"];
  const SocketEnd end = socket("/api/chat/v1/connect?" + room->sender.connect_query("corvane", now),
                               {{"Authorization", "Bearer " + alice}}, {room->send_frame(1)}, 2);
  // The presence list the socket starts with, then the answer.
  ASSERT_EQ(end.frames.size(), 2u);
  EXPECT_EQ(members(end.frames[0])["type"], "presence-list") << end.frames[0];
  EXPECT_EQ(members(end.frames[1])["type"], "ack") << end.frames[1];
  const std::string bob = sign_in("bob")["access_token"];
  const std::string path = "/rooms/" + room->room + "/records?after=0";
  const std::string records = chat_get(bob, path).body;
  // Makes sure the message was stored before the restart; otherwise the comparison after it could
  // pass on two lists that both lack it.
  ASSERT_NE(records.find("\"m1\""), std::string::npos) << records;
  const std::string group_info = chat_get(bob, "/rooms/" + room->room + "/group-info").body;
  const std::uint16_t port = server().port();

  stop();
  start(port);
  EXPECT_EQ(chat_get(bob, path).body, records);
  EXPECT_EQ(chat_get(bob, "/rooms/" + room->room + "/group-info").body, group_info);
  // The group goes on where it was: the next message of the same epoch is taken.
  const SocketEnd later = socket("/api/chat/v1/connect?" + room->sender.connect_query("corvane", now + 1000),
                                 {{"Authorization", "Bearer " + alice}}, {room->send_frame(2)}, 2);
  // The presence list the socket starts with, then the answer.
  ASSERT_EQ(later.frames.size(), 2u);
  EXPECT_EQ(members(later.frames[0])["type"], "presence-list") << later.frames[0];
  EXPECT_EQ(members(later.frames[1])["type"], "ack") << later.frames[1];
}

TEST_F(RestartTest, OnlyRequestsThatMayChangeTheStateAreReplayed) {
  const std::string alice = sign_in("alice")["access_token"];
  ASSERT_EQ(chat_post(alice, "/rooms", R"({"type":"group","members":[{"userId":"bob"}]})").status, 201);
  const std::uint16_t port = server().port();
  stop();
  start(port);
  // replayed() tells what a start read back, so the baseline needs a restart of its own. The
  // refused requests below must leave the count of the next start at the same number.
  const std::size_t kept = server().chat().replayed();
  ASSERT_GT(kept, 0u);

  // No route, no such room, a method the route does not take: nothing changed, nothing kept.
  EXPECT_EQ(chat_post(alice, "/nowhere", "{}").status, 404);
  EXPECT_EQ(chat_post(alice, "/rooms/no-such-room/nowhere", "{}").status, 404);
  // The route exists, since bob reads /org with GET in the first test; only the method is wrong,
  // hence 405 and not 404.
  EXPECT_EQ(chat_post(alice, "/org", "{}").status, 405);
  stop();
  start(port);
  EXPECT_EQ(server().chat().replayed(), kept);
  EXPECT_EQ(chat_get(alice, "/rooms").status, 200);
}

TEST_F(RestartTest, ExpiredAccessTokensAndRevokedRefreshTokensAreForgotten) {
  // The fixture's server is already running with its own options, so it is stopped to start one
  // with short-lived tokens.
  stop();
  // Long enough for three sign-ins on a slow (sanitized, loaded) machine; the wait below is for the
  // last of the three to expire, so that all of them have.
  start(0, {"--access-token-lifetime", "5"});
  const auto first = sign_in("alice");
  (void)sign_in("alice");
  const auto last = sign_in("bob");
  // Tokens are counted by sign-in and not by person: alice's two and bob's one make 3.
  EXPECT_EQ(server().issuer().remembered_access_tokens(), 3u);
  // Waits for the expiry itself instead of sleeping a fixed time. The limit of 20000 ms is four
  // times the 5 second lifetime.
  ASSERT_TRUE(run_until(
      [&] { return !server().issuer().check_access(last.at("access_token"), QDateTime::currentMSecsSinceEpoch()); },
      20000));
  (void)sign_in("carol");
  // Counted after one more sign-in: the three expired tokens are gone and carol's new one is
  // there, which leaves 1.
  EXPECT_EQ(server().issuer().remembered_access_tokens(), 1u) << "the three expired ones are forgotten";

  // The test compares with the count just before the revocation, so it does not depend on how many
  // refresh tokens the sign-ins left in the state.
  const std::int64_t refresh_tokens = server().state().refresh_count();
  ASSERT_EQ(post_form("/api/auth/oauth2/revoke", {{"token", first.at("refresh_token")}, {"client_id", kClient}}).status,
            200);
  EXPECT_EQ(server().state().refresh_count(), refresh_tokens - 1);
  EXPECT_EQ(
      post_form("/api/auth/oauth2/token",
                {{"grant_type", "refresh_token"}, {"refresh_token", first.at("refresh_token")}, {"client_id", kClient}})
          .status,
      400);
}

TEST_F(RestartTest, TheAuthorityIsMadeOnceAndItsKeyKeptPrivate) {
  const std::filesystem::path dir = dir_.path().toStdString();
  const auto key_permissions = std::filesystem::status(dir / "ca-key.pem").permissions();
  // Masks out all but the group and other bits; none may be set, so only the owner has access to
  // the key file.
  EXPECT_EQ(key_permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  const auto ca_written = std::filesystem::last_write_time(dir / "ca.pem");
  // Kept from before the restart and put back after it, so that the last request checks the
  // restarted server against the first authority, whatever start() has set meanwhile.
  const QList<QSslCertificate> trusted = tls_.caCertificates();
  stop();
  start();
  EXPECT_EQ(std::filesystem::last_write_time(dir / "ca.pem"), ca_written);
  // The client that trusted the first authority trusts the restarted service.
  tls_.setCaCertificates(trusted);
  EXPECT_EQ(get("/api/auth/.well-known/openid-configuration").status, 200);
}

TEST_F(RestartTest, WithoutTheAuthorityTheClientRefusesTheService) {
  tls_.setCaCertificates({});
  Reply reply = get("/api/auth/.well-known/openid-configuration");
  // Status 0 means that no HTTP answer came: with no authority to trust, the TLS handshake fails
  // before a request is sent, and the reason is in the error text.
  EXPECT_EQ(reply.status, 0);
  EXPECT_FALSE(reply.error.empty());
}

TEST_F(RestartTest, ADamagedStateFileIsReportedNotReplaced) {
  stop();
  const std::filesystem::path file = std::filesystem::path(dir_.path().toStdString()) / "state.sqlite";
  // SQLite keeps recent writes in the -wal file beside the database. Both side files go, so that
  // the start meets only the damaged file.
  std::filesystem::remove(file.string() + "-wal");
  std::filesystem::remove(file.string() + "-shm");
  {
    // The inner block closes the stream, so the text is on disk before the server opens the file.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "not a database at all, but it must not be overwritten";
  }
  const std::vector<std::string> texts{"--port", "0", "--data", dir_.path().toStdString()};
  // These are views into the strings of texts, which must therefore outlive the parsing.
  const std::vector<std::string_view> arguments(texts.begin(), texts.end());
  // Starts the server without the fixture's start(), because here the failure is the expected
  // result and its message is read.
  auto started = DevServer::start(parse_arguments(arguments).value());
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("state"), std::string::npos) << started.error();
  EXPECT_EQ(std::filesystem::file_size(file),
            std::string("not a database at all, but it must not be overwritten").size());
  // The damaged file would make the next start fail too, so it is removed first.
  std::filesystem::remove(file);
  start();  // for TearDown
}

}  // namespace
}  // namespace corvane::devservice::server::testing
