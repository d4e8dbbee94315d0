// Presigned uploads: an address and a key, the bytes put there once, and the caller's listing.
#include <gtest/gtest.h>

#include <string>

#include "devservice/logic/chat_service.h"
#include "devservice/testing/test_service.h"
#include "json/read.h"
#include "service_fixture.h"
#include "service_helpers.h"

namespace corvane::devservice::testing {
namespace {

class UploadsTest : public ServiceTest {
 protected:
  // The id of a new upload of `caller`, checked against its address and key.
  std::string presign(const ClientDevice& caller) {
    // The answer names the upload twice, as a key "uploads/<id>" and as an address ending in the
    // same id. The address carries the "/api/chat/v1" prefix, which the paths given to call()
    // leave out.
    const HttpResponse answer = call(caller, "POST", "/uploads/presign", R"({"filename":"a.pdf"})");
    EXPECT_EQ(answer.status, 200) << answer.body;
    const json::Value body = parsed(answer.body);
    const std::string key = text_at(body, "fileKey");
    EXPECT_TRUE(key.starts_with("uploads/")) << key;
    const std::string id = key.substr(std::string("uploads/").size());
    EXPECT_EQ(text_at(body, "uploadUrl"), "/api/chat/v1/uploads/" + id);
    return id;
  }

  ClientDevice alice_ = register_device(service(), "alice");
  ClientDevice bob_ = register_device(service(), "bob");
};

TEST_F(UploadsTest, BytesArePutOnceAndReadBackByTheirOwnerOnly) {
  const std::string id = presign(alice_);
  EXPECT_EQ(call(alice_, "GET", "/uploads/" + id).status, 404);  // nothing put yet
  EXPECT_EQ(call(alice_, "PUT", "/uploads/" + id, "the bytes").status, 200);
  // The second PUT is refused and changes nothing: the read below still returns the first bytes.
  EXPECT_EQ(call(alice_, "PUT", "/uploads/" + id, "other bytes").status, 409);
  const HttpResponse read = call(alice_, "GET", "/uploads/" + id);
  EXPECT_EQ(read, (HttpResponse{200, "the bytes"}));
  // Bob gets 404 for reading and for writing, the same as for an id that does not exist, so the
  // answer does not tell him that the upload is there.
  EXPECT_EQ(call(bob_, "GET", "/uploads/" + id).status, 404);
  EXPECT_EQ(call(bob_, "PUT", "/uploads/" + id, "x").status, 404);
  EXPECT_EQ(call(alice_, "GET", "/uploads/missing").status, 404);
  EXPECT_EQ(call(alice_, "DELETE", "/uploads/" + id).status, 405);
}

TEST_F(UploadsTest, ListingsAndTheSizeLimit) {
  const std::string first = presign(alice_);
  // Made between alice's two, so the listing must both leave out bob's upload and keep hers in the
  // order they were made.
  presign(bob_);
  const std::string second = presign(alice_);
  const json::Value listed = parsed(call(alice_, "GET", "/uploads").body);
  std::vector<std::string> ids;
  for (const json::Value& id : array_at(listed, "uploads")) ids.push_back(id.as_text() ? *id.as_text() : "");
  EXPECT_EQ(ids, (std::vector<std::string>{first, second}));

  // Set after the presigning, yet it applies to `first`. Five bytes are over the limit and four
  // are exactly at it, which is allowed. The refused PUT does not use up the single write, or the
  // next would get 409.
  service().set_upload_limit(4);
  EXPECT_EQ(call(alice_, "PUT", "/uploads/" + first, "12345").status, 413);
  EXPECT_EQ(call(alice_, "PUT", "/uploads/" + first, "1234").status, 200);
}

}  // namespace
}  // namespace corvane::devservice::testing
