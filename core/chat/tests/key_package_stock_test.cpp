// Topping up the service's stock of this device's key packages.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/tests/chat_fixture.h"
#include "room/key_packages.h"

namespace corvane::chat {
namespace {

using testing::ChatFixture;
using testing::HttpAnswer;
using testing::RecordedRequest;

// Runs top_up_key_packages against a scripted service and a store that can be made to fail, then
// judges it by the uploads recorded, the stored key set and the error returned. SetUp stores a
// device before opening the client, since the client is opened on that store. Tests that count
// uploads set uploads_at_open right before the call, and new_uploads() returns what came after
// that point.
class KeyPackageStock : public ChatFixture, public ::testing::Test {
 protected:
  void SetUp() override {
    store_device();
    client = opened();
    ASSERT_TRUE(client);
    opening_requests = fake().requests().size();
  }

  // The uploads made since opening.
  std::vector<std::size_t> new_uploads() {
    auto all = uploaded_key_packages();
    return {all.begin() + static_cast<std::ptrdiff_t>(uploads_at_open), all.end()};
  }

  std::shared_ptr<ChatClient> client;
  std::size_t opening_requests = 0;
  std::size_t uploads_at_open = 0;
};

TEST_F(KeyPackageStock, MakesTwentyWhenTheServiceHoldsFourOrFewer) {
  // Five packages on hand need nothing, four call for a batch. A negative count, a count sent as
  // text, a missing count and a refused request are treated like zero, so they lead to a batch of
  // twenty instead of an error.
  const struct {
    HttpAnswer device;
    std::size_t made;
  } cases[] = {
      {{200, R"({"availableKeyPackages":5})"}, 0},
      {{200, R"({"availableKeyPackages":4})"}, 20},
      {{200, R"({"availableKeyPackages":0})"}, 20},
      {{200, R"({"availableKeyPackages":-1})"}, 20},
      {{200, R"({"availableKeyPackages":"9"})"}, 20},
      {{200, R"({})"}, 20},
      {{500, "oops"}, 20},
      {{404, ""}, 20},
  };
  for (const auto& c : cases) {
    // One client serves all the cases, so the mark moves forward each time to leave out the
    // uploads of earlier cases.
    uploads_at_open = uploaded_key_packages().size();
    const HttpAnswer answer = c.device;
    service.routes["GET /devices/dev-1"] = [answer](const RecordedRequest&) { return answer; };
    const auto topped = run(client->top_up_key_packages());
    ASSERT_TRUE(topped.has_value()) << c.device.body << ": " << topped.error();
    // An entry stands for one upload and holds its number of packages: the twenty go up in a
    // single request.
    EXPECT_EQ(new_uploads(), c.made ? std::vector<std::size_t>{c.made} : std::vector<std::size_t>{})
        << c.device.status << " " << c.device.body;
  }
}

TEST_F(KeyPackageStock, StoresThePrivateKeysBeforeUploadingAndKeepsEarlierOnes) {
  service.available = 0;
  ASSERT_TRUE(run(client->top_up_key_packages()).has_value());
  const auto first = store->get("core:key-packages");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(run(client->top_up_key_packages()).has_value());
  const auto second = store->get("core:key-packages");
  ASSERT_TRUE(second.has_value());
  // A second batch written over the first would leave the size about the same; growth shows that
  // the earlier keys were kept. They are still needed, because a Welcome made for an earlier
  // package opens only with that package's private key.
  EXPECT_GT(second->size(), first->size());
  ASSERT_TRUE(client->key_packages().has_value());
}

TEST_F(KeyPackageStock, AnUploadRefusedByStatusStillCounts) {
  service.available = 1;
  // With one package left an upload is due, and its 500 doesn't turn the top-up into a failure.
  service.routes["POST /devices/dev-1/key-packages"] = [](const RecordedRequest&) { return HttpAnswer{500, ""}; };
  EXPECT_TRUE(run(client->top_up_key_packages()).has_value());
}

TEST_F(KeyPackageStock, FailsOnAnUnreadableDeviceAnswerOrAFailedWriteWithoutUploading) {
  // Unlike the "{}" answer, which parses and merely lacks the count, this body with status 200
  // isn't JSON and fails the call.
  service.routes["GET /devices/dev-1"] = [](const RecordedRequest&) { return HttpAnswer{200, "{"}; };
  auto topped = run(client->top_up_key_packages());
  ASSERT_FALSE(topped.has_value());
  EXPECT_TRUE(topped.error().message().starts_with("unexpected answer: "));

  service.routes.clear();
  service.available = 0;
  uploads_at_open = uploaded_key_packages().size();
  // The write comes before the upload, so a full store stops the top-up while nothing has been
  // published whose private key would be lost.
  store->fail_writes(account::AccountError::storage("full"));
  topped = run(client->top_up_key_packages());
  ASSERT_FALSE(topped.has_value());
  EXPECT_EQ(topped.error(), Error(account::AccountError::storage("full")));
  EXPECT_TRUE(new_uploads().empty());
}

TEST_F(KeyPackageStock, AStoredSetThatDoesNotLoadFailsTheTopUp) {
  service.available = 0;
  // Valid JSON but no key set. The top-up has to load what is stored before adding to it, and
  // reports the failure instead of starting a fresh set.
  ASSERT_TRUE(store->put("core:key-packages", crypto::SecretBytes(crypto::as_bytes("[1]"))).has_value());
  const auto topped = run(client->top_up_key_packages());
  ASSERT_FALSE(topped.has_value());
  EXPECT_EQ(topped.error().kind(), Error::Kind::Core);
}

}  // namespace
}  // namespace corvane::chat
