// The background sync against corvane-devservice: a request queued while the service is away goes
// out with the flush that the network's return starts, once.
#include <QNetworkInformation>
#include <memory>

#include "app/async/tests/TestSupport.h"
#include "app/kit/service/tests/ServiceE2EFixture.h"
#include "app/offline/BackgroundSync.h"
#include "app/offline/OfflineQueue.h"
#include "app/offline/tests/PathMonitorFixture.h"

namespace corvane::app::offline {
namespace {

using Reachability = QNetworkInformation::Reachability;

class BackgroundSyncE2E : public kit::e2e::ServiceE2E {
 protected:
  void SetUp() override {
    ServiceE2E::SetUp();
    trustTheService();
    signIn(alice, "alice");
    client = std::make_shared<kit::APIClient>(base + "/api/chat/v1", alice.access, http, identity, *qtTimers);
    queue = OfflineQueue::open({client, &pool, std::make_shared<kit::SystemClock>()}, alice.auth,
                               std::filesystem::path(data.path().toStdString()) / "queue",
                               kit::FailurePolicy::standard());
  }
  void TearDown() override {
    sync.reset();
    queue.reset();
    ServiceE2E::TearDown();
  }

  std::shared_ptr<kit::APIClient> client;
  std::shared_ptr<OfflineQueue> queue;
  std::shared_ptr<BackgroundSync> sync;
};

TEST_F(BackgroundSyncE2E, TheNetworksReturnSendsWhatWasQueuedExactlyOnce) {
  auto fake = std::make_unique<testing::FakePathMonitor>();
  testing::FakePathMonitor* monitor = fake.get();
  sync = BackgroundSync::make(queue, "e2e", {}, pool, *qtTimers, std::move(fake));
  sync->startConnectivityTrigger();
  monitor->report(Reachability::Online);

  const int port = service.port();
  service.stop();
  const std::string body =
      R"j({"platform":"linux","token":"0aff","environment":"production","appVersion":"linux/1.4.0 (1)","bundleId":"b"})j";
  kit::APIRequest request(kit::HTTPMethod::post, "/push/registrations", {}, kit::Bytes(body.begin(), body.end()),
                          std::nullopt, {}, std::nullopt, 20, std::nullopt, true);
  run(queue->enqueue(std::move(request), "Push", "default", std::nullopt, {}, {}));
  base = service.start(port);

  monitor->report(Reachability::Disconnected);
  monitor->report(Reachability::Online);
  monitor->report(Reachability::Site);
  ASSERT_TRUE(async::testing::pumpUntil([&] { return run(queue->pendingCount()) == 0; }));
  // Every run the reports started was on the pool before they returned: once neither the pool nor
  // the transport has anything left, a second flush would have sent its request.
  ASSERT_TRUE(async::testing::pumpUntil(
      async::testing::twiceInARow([&] { return pool.idle() && http->inFlight() == 0; })));
  EXPECT_EQ(http->count("/push/registrations"), 1u);

  kit::APIRequest listing(kit::HTTPMethod::get, "/push/registrations", {}, std::nullopt, std::nullopt, {},
                          std::nullopt, 20, std::nullopt, true);
  const kit::HTTPResponse answer = run(client->send(std::move(listing)));
  EXPECT_NE(std::string(answer.body.begin(), answer.body.end()).find(R"("token":"0aff")"), std::string::npos);
}

}  // namespace
}  // namespace corvane::app::offline
