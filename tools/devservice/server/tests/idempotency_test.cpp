// Idempotency keys, failures a test asks for and answers lost on the way.
#include <gtest/gtest.h>

#include <string>

#include "devservice/server/idempotency_keys.h"
#include "server_fixture.h"

namespace corvane::devservice::server::testing {
namespace {

using IdempotencyTest = ServerTest;

Headers keyed(const std::string& key) { return {{"Idempotency-Key", key}}; }

TEST_F(IdempotencyTest, ARepeatGetsTheFirstAnswerAndIsDoneOnceAlsoAfterARestart) {
  sign_in("alice");
  sign_in("bob");
  JournaledService& chat = server().chat();
  const HttpResponse first = chat.handle("alice", "POST", "/uploads/presign", keyed("k1"), "{}");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(chat.handle("alice", "POST", "/uploads/presign", keyed("k1"), "{}"), first);
  // The same key on another path or method is refused; another person's key is their own.
  const HttpResponse reused = chat.handle("alice", "POST", "/rooms", keyed("k1"), "{}");
  EXPECT_EQ(reused.status, 422);
  EXPECT_EQ(members(reused.body)["code"], "IDEMPOTENCY_KEY_REUSED");
  EXPECT_EQ(chat.handle("alice", "DELETE", "/uploads/presign", keyed("k1"), std::nullopt).status, 422);
  EXPECT_NE(chat.handle("bob", "POST", "/uploads/presign", keyed("k1"), "{}"), first);
  // A read takes no key.
  EXPECT_EQ(chat.handle("alice", "GET", "/uploads", keyed("k1"), std::nullopt).body, R"({"uploads":["up-1"]})");

  const std::uint16_t port = server().port();
  stop();
  start(port);
  const std::size_t replayed = server().chat().replayed();
  EXPECT_EQ(server().chat().handle("alice", "POST", "/uploads/presign", keyed("k1"), "{}"), first);
  EXPECT_EQ(server().chat().handle("alice", "GET", "/uploads", {}, std::nullopt).body, R"({"uploads":["up-1"]})");
  stop();
  start(port);
  EXPECT_EQ(server().chat().replayed(), replayed);  // the repeat was not journaled
}

TEST(IdempotencyKeysTest, KeysAreKeptForADay) {
  IdempotencyKeys keys;
  const HttpResponse answer{201, R"({"id":1})"};
  keys.remember("alice", "k", "POST", "/rooms", answer, 1000);
  EXPECT_EQ(keys.answer_for("alice", "k", "POST", "/rooms", 1000 + IdempotencyKeys::kKeptMs - 1), answer);
  EXPECT_EQ(keys.answer_for("alice", "k", "PUT", "/rooms", 1000), (HttpResponse{422, R"({"code":"IDEMPOTENCY_KEY_REUSED","error":"this idempotency key was used for another request"})"}));
  EXPECT_EQ(keys.answer_for("alice", "k", "POST", "/rooms", 1000 + IdempotencyKeys::kKeptMs), std::nullopt);
  EXPECT_EQ(keys.size(), 0U);
  for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) EXPECT_TRUE(IdempotencyKeys::takes_key(method));
  EXPECT_FALSE(IdempotencyKeys::takes_key("GET"));
}

TEST_F(IdempotencyTest, AFailureAskedForIsAnsweredAndNothingIsDone) {
  const std::string token = sign_in("alice")["access_token"];
  EXPECT_EQ(post("/control/fail-next?path=/uploads/presign&status=400&code=BAD", "", "text/plain").status, 200);
  const Reply failed = chat_post(token, "/uploads/presign", "{}");
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(members(failed.body)["code"], "BAD");
  EXPECT_EQ(members(failed.body)["error"], "injected failure");
  EXPECT_EQ(chat_get(token, "/uploads").body, R"({"uploads":[]})");
  const std::size_t before = server().chat().replayed();
  const std::uint16_t port = server().port();
  stop();
  start(port);
  EXPECT_EQ(server().chat().replayed(), before);  // not journaled: there was nothing to replay
  // Only the next request: the one after it is served.
  EXPECT_EQ(chat_post(token, "/uploads/presign", "{}").status, 200);
  // Bad controls.
  EXPECT_EQ(post("/control/fail-next?path=/x&status=abc", "", "text/plain").status, 400);
  EXPECT_EQ(post("/control/fail-next?status=500", "", "text/plain").status, 400);
  EXPECT_EQ(post("/control/cut-next", "", "text/plain").status, 400);
}

// Qt's client resends a request whose connection closed before any answer came, as a careful
// client would: the resend shows what the cut did.
TEST_F(IdempotencyTest, ACutRequestIsCarriedOutAndItsAnswerLost) {
  const std::string token = sign_in("alice")["access_token"];
  const auto presign = [&](std::map<std::string, std::string> headers) {
    headers["Authorization"] = "Bearer " + token;
    return post("/api/chat/v1/uploads/presign", "{}", "application/json", headers);
  };
  // Without a key the cut request and its resend each made an upload; the answer is the second's.
  EXPECT_EQ(post("/control/cut-next?path=/api/chat/v1/uploads/presign", "", "text/plain").status, 200);
  const Reply unkeyed = presign({});
  EXPECT_EQ(members(unkeyed.body)["fileKey"], "uploads/up-2");
  EXPECT_EQ(chat_get(token, "/uploads").body, R"({"uploads":["up-1","up-2"]})");
  // With a key the resend gets the cut request's own answer, and nothing more is made.
  EXPECT_EQ(post("/control/cut-next?path=/uploads/presign", "", "text/plain").status, 200);
  const Reply keyed = presign({{"Idempotency-Key", "k1"}});
  EXPECT_EQ(keyed.status, 200);
  EXPECT_EQ(members(keyed.body)["fileKey"], "uploads/up-3");
  EXPECT_EQ(chat_get(token, "/uploads").body, R"({"uploads":["up-1","up-2","up-3"]})");
  // Each cut is used once.
  EXPECT_EQ(members(presign({}).body)["fileKey"], "uploads/up-4");
}

}  // namespace
}  // namespace corvane::devservice::server::testing
