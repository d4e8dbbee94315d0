// A restarted service: the state comes back from its data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "server_fixture.h"

namespace corvane::devservice::server::testing {
namespace {

using RestartTest = ServerTest;

TEST_F(RestartTest, RestartKeepsRoomsDevicesTokensAndTheAuthority) {
  auto alice = sign_in("alice");
  const std::string bob = sign_in("bob")["access_token"];
  Reply made = chat_post(alice["access_token"], "/rooms", R"({"type":"group","members":[{"userId":"bob"}]})");
  ASSERT_EQ(made.status, 201) << made.body;
  const std::string room = members(made.body)["roomId"];
  const std::string rooms_before = chat_get(bob, "/rooms").body;
  const std::string org_before = chat_get(bob, "/org").body;
  const std::string ca_before = server().issuer().jwks();
  const std::uint16_t port = server().port();

  stop();
  start(port);
  EXPECT_GT(server().chat().replayed(), 0u);
  // The same port and key: tokens issued before the restart still work, refresh tokens too.
  EXPECT_EQ(server().issuer().jwks(), ca_before);
  EXPECT_EQ(chat_get(bob, "/rooms").body, rooms_before);
  EXPECT_EQ(chat_get(bob, "/org").body, org_before);
  EXPECT_NE(chat_get(bob, "/rooms").body.find(room), std::string::npos);
  EXPECT_EQ(post_form("/api/auth/oauth2/token", {{"grant_type", "refresh_token"},
                                                 {"refresh_token", alice["refresh_token"]},
                                                 {"client_id", kClient}})
                .status,
            200);
  // A new room does not take the number of an old one.
  Reply next = chat_post(alice["access_token"], "/rooms", R"({"type":"group","members":[{"userId":"bob"}]})");
  ASSERT_EQ(next.status, 201) << next.body;
  EXPECT_NE(members(next.body)["roomId"], room);
}

TEST_F(RestartTest, TheAuthorityIsMadeOnceAndItsKeyKeptPrivate) {
  const std::filesystem::path dir = dir_.path().toStdString();
  const auto key_permissions = std::filesystem::status(dir / "ca-key.pem").permissions();
  EXPECT_EQ(key_permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  const auto ca_written = std::filesystem::last_write_time(dir / "ca.pem");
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
  EXPECT_EQ(reply.status, 0);
  EXPECT_FALSE(reply.error.empty());
}

TEST_F(RestartTest, ADamagedStateFileIsReportedNotReplaced) {
  stop();
  const std::filesystem::path file = std::filesystem::path(dir_.path().toStdString()) / "state.sqlite";
  std::filesystem::remove(file.string() + "-wal");
  std::filesystem::remove(file.string() + "-shm");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "not a database at all, but it must not be overwritten";
  }
  const std::vector<std::string> texts{"--port", "0", "--data", dir_.path().toStdString()};
  const std::vector<std::string_view> arguments(texts.begin(), texts.end());
  auto started = DevServer::start(parse_arguments(arguments).value());
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("state"), std::string::npos) << started.error();
  EXPECT_EQ(std::filesystem::file_size(file), std::string("not a database at all, but it must not be overwritten").size());
  std::filesystem::remove(file);
  start();  // for TearDown
}

}  // namespace
}  // namespace corvane::devservice::server::testing
