// The chat transport, the API client and the sign-in session against corvane-devservice, the
// local chat service, run as its own process over HTTPS: TLS trust through the extra CA file, the
// browser sign-in, a refresh after an expired token, an outdated application, a restart.
#include <gtest/gtest.h>

#include "app/kit/service/APIClient.h"
#include "app/kit/service/APIError.h"
#include "app/kit/service/UserMessage.h"

#include <QFile>
#include <QSslCertificate>
#include "app/kit/service/tests/ServiceE2EFixture.h"

namespace corvane::app::kit::e2e {
namespace {

TEST_F(ServiceE2E, SignInRefreshAndUpdateRequiredThroughTheTransport) {
  // Without the service's CA the first request fails on TLS.
  {
    URLSessionTransport untrusting(60);
    HTTPRequest request;
    request.url = base + "/api/auth/.well-known/openid-configuration";
    EXPECT_THROW(run(untrusting.send(request)), TransportError);
  }
  trustTheService();

  signIn(alice, "alice");
  // Signed in without a device: the service's answer (not a 401) reaches the core as it came.
  const auto deviceRequired = run(alice.transport->fetch("GET", "/account", std::nullopt));
  EXPECT_EQ(deviceRequired.status, 400);
  EXPECT_NE(std::string(deviceRequired.body.begin(), deviceRequired.body.end()).find("device is required"),
            std::string::npos);

  // An expired access token: one refresh and one retry.
  const std::size_t tokenRequests = http->count("/oauth2/token");
  control("/control/expire-access-tokens");
  EXPECT_EQ(run(alice.transport->fetch("GET", "/account", std::nullopt)).status, 400);
  EXPECT_EQ(http->count("/oauth2/token"), tokenRequests + 1);
  const auto log = http->log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3].second, 401);
  EXPECT_EQ(log.back().second, 400);

  // Too old: the core reads the sentence, an API client call fails with updateRequired.
  control("/control/min-app-version?version=999.0.0");
  try {
    (void)run(alice.transport->fetch("GET", "/account", std::nullopt));
    ADD_FAILURE() << "an outdated application was served";
  } catch (const bridge::NativeError& error) {
    EXPECT_EQ(error.status(), 0);
    EXPECT_EQ(error.reason(), tooOldSentence);
  }
  APIClient client(base + "/api/chat/v1", alice.access, http, identity, *qtTimers);
  APIRequest account(HTTPMethod::get, "/account", {}, std::nullopt, std::nullopt, {}, std::nullopt, 20, std::nullopt,
                     true);
  try {
    (void)run(client.send(account));
    ADD_FAILURE() << "no updateRequired";
  } catch (const APIError& error) {
    EXPECT_EQ(error, APIError::updateRequired());
  }
  control("/control/min-app-version?version=0.0.0");
  try {
    (void)run(client.send(account));
    ADD_FAILURE() << "no refusal";
  } catch (const APIError& error) {
    EXPECT_EQ(error.status(), 400);
    EXPECT_EQ(error.message(), "device is required");
  }

  // A restart on the same port keeps the sign-in's state.
  const int port = service.port();
  const std::size_t beforeRestart = http->count("/oauth2/token");
  service.stop();
  base = service.start(port);
  EXPECT_EQ(run(alice.transport->fetch("GET", "/account", std::nullopt)).status, 400);
  EXPECT_EQ(http->count("/oauth2/token"), beforeRestart);  // no 401: the restarted service knows the session
}

TEST_F(ServiceE2E, TheExtraCAFileFromTheSettingsWinsOverTheEnvironment) {
  // Another CA's certificate, not the service's.
  const auto system = QSslConfiguration::systemCaCertificates();
  ASSERT_FALSE(system.isEmpty());
  const std::string other = data.filePath("other-ca.pem").toStdString();
  {
    QFile file(QString::fromStdString(other));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(system.first().toPem());
  }
  const std::string own = service.caFile();
  const struct {
    std::optional<std::string> setting;
    std::optional<std::string> env;
    bool trusted;
  } cases[] = {
      {std::nullopt, std::nullopt, false},
      {own, std::nullopt, true},
      {std::nullopt, own, true},
      {own, other, true},
      {other, own, false},
  };
  HTTPRequest discovery;
  discovery.url = base + "/api/auth/.well-known/openid-configuration";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting.value_or("(no setting)") + " / " + c.env.value_or("(no variable)"));
    if (c.env) {
      ::setenv("CORVANE_EXTRA_CA_FILE", c.env->c_str(), 1);
    } else {
      ::unsetenv("CORVANE_EXTRA_CA_FILE");
    }
    storeFixture.defaults->setExtraCAFile(c.setting);
    const ApplicationNetwork network = ApplicationNetwork::make(*storeFixture.defaults);
    if (c.trusted) {
      EXPECT_EQ(run(network.http->send(discovery)).status, 200);
    } else {
      EXPECT_THROW(run(network.http->send(discovery)), TransportError);
    }
  }
}

}  // namespace
}  // namespace corvane::app::kit::e2e
