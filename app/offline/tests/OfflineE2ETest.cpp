// The offline queue against corvane-devservice, run as a process of its own: sign-in through the
// real AuthSession, the real API client and HTTPS transport.
#include <fstream>

#include "app/kit/service/tests/ServiceE2EFixture.h"
#include "app/offline/OfflineQueue.h"

namespace corvane::app::offline {
namespace {

using kit::HTTPMethod;

// The base class brings the service, the user, the transport and the pool; SetUp puts one client
// and one queue on top of them, and both share alice's sign-in.
class OfflineE2E : public kit::e2e::ServiceE2E {
 protected:
  void SetUp() override {
    ServiceE2E::SetUp();
    trustTheService();
    signIn(alice, "alice");
    client = std::make_shared<kit::APIClient>(base + "/api/chat/v1", alice.access, http, identity, *qtTimers);
    queue = OfflineQueue::open({client, &pool, std::make_shared<kit::SystemClock>()}, alice.auth, folder(),
                               kit::FailurePolicy::standard());
    // Uploads go into "files" and preferences into "default". With "files" first, an upload that
    // produces a name is sent before the request that requires it.
    queue->setLaneOrder({"files", "default"});
  }
  void TearDown() override {
    // The queue holds a pointer to the pool and keeps its files under the data folder, so it goes
    // before the base class tears down.
    queue.reset();
    ServiceE2E::TearDown();
  }

  std::filesystem::path folder() const { return std::filesystem::path(data.path().toStdString()) / "queue"; }

  QueuedItem enqueueUpload(const std::string& key, const std::string& content, std::optional<std::string> produces) {
    const auto source = std::filesystem::path(data.path().toStdString()) / ("source-" + key + ".txt");
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the upload reads it.
    std::ofstream(source, std::ios::binary) << content;
    kit::UploadRequest upload(source, "text/plain", "notes.txt", {}, "/uploads/presign", key, 60);
    return run(queue->enqueueUpload(std::move(upload), std::move(produces), "Notes", "files"));
  }
  QueuedItem enqueuePrefs(const std::string& body, std::set<std::string> successCodes = {},
                          std::vector<std::string> requiredNames = {}) {
    kit::APIRequest request(HTTPMethod::put, "/me/prefs", {}, kit::Bytes(body.begin(), body.end()), std::nullopt, {},
                            std::nullopt, 20, std::nullopt, true);
    return run(queue->enqueue(std::move(request), "Preferences", "default", std::nullopt, std::move(successCodes),
                              std::move(requiredNames)));
  }
  std::string get(const std::string& path) {
    kit::APIRequest request(HTTPMethod::get, path, {}, std::nullopt, std::nullopt, {}, std::nullopt, 20, std::nullopt,
                            true);
    const kit::HTTPResponse answer = run(client->send(std::move(request)));
    return std::string(answer.body.begin(), answer.body.end());
  }

  std::shared_ptr<kit::APIClient> client;
  std::unique_ptr<OfflineQueue> queue;
};

TEST_F(OfflineE2E, OperationsQueuedOfflineGoOutWhenTheServiceIsBack) {
  // The client keeps the base address it was built with in SetUp. The service must therefore come
  // back on the same port, which is read before the stop.
  const int port = service.port();
  service.stop();
  enqueueUpload("upload-1", "the notes", "doc");
  // The placeholder stands for the value the upload produces under the name "doc"; the queue fills
  // it in when it sends this request.
  enqueuePrefs(R"({"folder":"{{corvane:ref:doc}}"})", {}, {"doc"});
  const FlushReport offline = run(queue->flush());
  EXPECT_EQ(offline.stoppedBy, "NETWORK");
  // The flush stops at the upload, the first item, so the preferences wait behind it and both
  // still count as remaining.
  EXPECT_EQ(offline.remaining, 2);
  const auto waiting = run(queue->pending());
  ASSERT_EQ(waiting.size(), 2U);
  EXPECT_EQ(waiting[0].attempts, 1);
  EXPECT_EQ(waiting[0].lastError, "NETWORK");

  base = service.start(port);
  const FlushReport online = run(queue->flush());
  EXPECT_EQ(online.sent, 2);
  EXPECT_EQ(online.stoppedBy, std::nullopt);
  EXPECT_EQ(online.remaining, 0);
  const auto prefs = kit::JSONValue::parse(get("/me/prefs"));
  // The stored folder is now the uploaded file's key instead of the placeholder, and fetching that
  // key gives the original content.
  const auto fileKey = prefs.objectValue()->at("folder").stringValue().value_or("");
  ASSERT_TRUE(fileKey.starts_with("uploads/")) << fileKey;
  EXPECT_EQ(get("/" + fileKey), "the notes");
  EXPECT_TRUE(std::filesystem::is_empty(folder() / "files"));
}

TEST_F(OfflineE2E, AnUploadWhoseAnswerWasLostIsMadeOnce) {
  // Qt's HTTP client resends a request whose connection closed unanswered, up to three times: four
  // cuts make the send fail. Every one of them reached the service with the upload's key.
  for (int cut = 0; cut < 4; ++cut) control("/control/cut-next?path=/uploads/presign");
  enqueueUpload("upload-1", "bytes", std::nullopt);
  const FlushReport cut = run(queue->flush());
  EXPECT_EQ(cut.sent, 0);
  EXPECT_EQ(cut.stoppedBy, "NETWORK");
  EXPECT_EQ(cut.remaining, 1);
  // The second flush sends the same stored item with the same key, so the service lists one upload
  // although it was asked several times.
  const FlushReport next = run(queue->flush());
  EXPECT_EQ(next.sent, 1);
  EXPECT_EQ(get("/uploads"), R"({"uploads":["up-1"]})");
}

TEST_F(OfflineE2E, TheServicesRefusalsAndSuccessCodes) {
  // The 409 carries a code that the item names as a success, so the flush counts it as sent and
  // drops it.
  control("/control/fail-next?path=/me/prefs&status=409&code=DONE");
  enqueuePrefs(R"({"a":1})", {"DONE"});
  const FlushReport done = run(queue->flush());
  EXPECT_EQ(done.sent, 1);
  EXPECT_TRUE(done.refused.empty());
  EXPECT_EQ(get("/me/prefs"), "{}");  // counted as sent; the service did nothing

  control("/control/fail-next?path=/me/prefs&status=400&code=BAD");
  enqueuePrefs(R"({"a":2})");
  const FlushReport refused = run(queue->flush());
  EXPECT_EQ(refused.sent, 0);
  ASSERT_EQ(refused.refused.size(), 1U);
  EXPECT_EQ(refused.refused.front().code, "BAD");
  EXPECT_EQ(refused.refused.front().message, "injected failure");
  // The refusal is stored as well as reported: the queue's own list equals the one in the flush
  // report.
  EXPECT_EQ(run(queue->refusedItems()), refused.refused);
}

}  // namespace
}  // namespace corvane::app::offline
