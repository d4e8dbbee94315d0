// Error reports of clients: kept without sign-in, bounded in size and number.
#include <gtest/gtest.h>

#include <string>

#include "devservice/server/request_head.h"
#include "devservice/server/state_store.h"
#include "server_fixture.h"

namespace corvane::devservice::server::testing {
namespace {

using ClientErrorsTest = ServerTest;

TEST_F(ClientErrorsTest, AReportIsKeptAndAnswered204) {
  const std::string report = R"({"route":"update","message":"it broke"})";
  const Reply kept = post("/api/public/client-errors", report, "application/json");
  EXPECT_EQ(kept.status, 204) << kept.body << kept.error;
  EXPECT_TRUE(kept.body.empty());
  EXPECT_EQ(server().state().client_errors(), std::vector<std::string>{report});

  // Past the limit of small bodies the listener refuses it from its head (see BodyLimitTest).
  EXPECT_NE(post("/api/public/client-errors", std::string(kMaxOtherBody + 1, 'x'), "application/json").status, 204);
  EXPECT_EQ(get("/api/public/client-errors").status, 405);
  EXPECT_EQ(post("/api/public/other", "{}", "application/json").status, 404);
  EXPECT_EQ(server().state().client_errors(), std::vector<std::string>{report}) << "nothing else was kept";
}

TEST_F(ClientErrorsTest, OnlyTheNewestReportsAreKept) {
  StateStore& store = server().state();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(store.add_client_error("report " + std::to_string(i), 3));
  EXPECT_EQ(store.client_errors(), (std::vector<std::string>{"report 2", "report 3", "report 4"}));
}

}  // namespace
}  // namespace corvane::devservice::server::testing
