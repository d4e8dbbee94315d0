#pragma once

// An organisation authority, certificates it signs, a scripted chat service answering by path, and
// a client opened over them, for the chat client's tests.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "account/account_texts.h"
#include "account/pins.h"
#include "account/store_json.h"
#include "account/testing/fake_account_transport.h"
#include "account/testing/faulty_store.h"
#include "async/testing/test_loop.h"
#include "chat/chat_client.h"
#include "chat/records_store.h"
#include "chat/testing/recording_hosts.h"
#include "crypto/ed25519.h"
#include "groupbase/certificate.h"
#include "json/read.h"
#include "json/write.h"
#include "keys/base64.h"

namespace corvane::chat::testing {

using async::testing::FetchOutcome;
using async::testing::HttpAnswer;
using async::testing::RecordedRequest;

inline crypto::SecretBytes seed_of(std::uint8_t byte) {
  crypto::SecretBytes seed(32);
  for (auto& b : seed) b = byte;
  return seed;
}

inline std::string public_key_text(const crypto::SecretBytes& seed) {
  return keys::to_b64url(*crypto::ed25519_public_key(seed.view()));
}

// Day 0 of the tests' clock: 2026-01-01T00:00:00Z.
inline constexpr std::int64_t kNow = 1'767'225'600'000;
inline constexpr std::int64_t kDay = 86'400'000;
inline constexpr std::int64_t kMinute = 60'000;
// A plain message payload.
inline const std::string kHello = R"({"kind":"message","text":"hi"})";

// An organisation's certificate authority.
struct Authority {
  std::string org = "org-1";
  crypto::SecretBytes seed = seed_of(0xA1);

  [[nodiscard]] std::string public_key() const { return public_key_text(seed); }

  // A certificate for `device` certifying `signature_key`, signed by this authority.
  [[nodiscard]] groupbase::SignedCertificate certify(const std::string& device, const std::string& user,
                                                     const std::string& signature_key,
                                                     std::string expires_at = "2026-12-01T00:00:00Z",
                                                     std::string kind = "user") const {
    groupbase::DeviceCertificate cert{
        1, "corvane", org, user, device, std::move(kind), signature_key, "2025-12-01T00:00:00Z", std::move(expires_at)};
    const auto sig = crypto::ed25519_sign(seed.view(), groupbase::certificate_bytes(cert));
    return {cert, keys::to_b64url(*sig)};
  }

  [[nodiscard]] std::string org_answer() const {
    return R"({"orgId":")" + org + R"(","certPublicKey":")" + public_key() + R"(","senderPublicKey":")" +
           public_key_text(seed_of(0x5E)) + R"("})";
  }
};

inline std::string text_of(const crypto::SecretBytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The sequence numbers of decrypted messages, in their order.
inline std::vector<std::uint64_t> seqs(const std::vector<DecryptedMessage>& messages) {
  std::vector<std::uint64_t> out;
  for (const auto& message : messages) out.push_back(message.seq);
  return out;
}

// The chat service as a function of the request. Unless a test overrides a route ("METHOD path"):
// "/org" answers the authority, "/devices" registers "dev-1" of "alice", "/devices/{id}" holds
// `available` key packages, uploads are taken, and the account's own requests fail with 503 (the
// account refresh is dropped).
struct ScriptedService {
  Authority authority;
  std::uint64_t available = 10;
  std::string registered_id = "dev-1";
  // How the registration's certificate is made from the posted signature key.
  std::function<groupbase::SignedCertificate(const std::string& signature_key)> registration_certificate;
  std::map<std::string, std::function<HttpAnswer(const RecordedRequest&)>> routes;

  HttpAnswer answer(const RecordedRequest& request) {
    const std::string route = request.method + " " + request.path;
    if (auto found = routes.find(route); found != routes.end()) return found->second(request);
    if (route == "GET /org") return {200, authority.org_answer()};
    if (route == "POST /devices") {
      const auto body = json::parse_json_value(*request.body);
      const std::string key = *body->find("signatureKey")->as_text();
      const groupbase::SignedCertificate cert =
          registration_certificate ? registration_certificate(key) : authority.certify(registered_id, "alice", key);
      return {201, R"({"device":")" + registered_id + R"(","certificate":)" + json::to_json(cert) + "}"};
    }
    if (request.method == "GET" && request.path.starts_with("/devices/")) {
      return {200, R"({"availableKeyPackages":)" + std::to_string(available) + "}"};
    }
    if (request.method == "POST" && request.path.ends_with("/key-packages")) return {200, "{}"};
    if (request.path.starts_with("/account")) return {503, R"({"message":"later"})"};
    return {404, R"({"message":"no route"})"};
  }
};

// Another person's device as the service shows it: its certificate, and its link to its user,
// signed with the membership signing key that this device pins for that user.
struct OtherDevice {
  std::string id;
  std::string user;
  crypto::SecretBytes seed;
  crypto::SecretBytes member_seed;  // the user's membership signing key

  [[nodiscard]] std::string signature_key() const { return public_key_text(seed); }
  [[nodiscard]] crypto::Bytes signature_key_bytes() const { return *crypto::ed25519_public_key(seed.view()); }

  // {"user","version":1,"sig"} signed over the device-link text for `link_user`.
  [[nodiscard]] std::string link_answer(const std::string& link_user, const std::string& org = "org-1") const {
    const std::string text = account::device_link_bytes("corvane", org, link_user, id, signature_key());
    const auto sig = crypto::ed25519_sign(member_seed.view(), crypto::as_bytes(text));
    return R"({"user":")" + link_user + R"(","version":1,"sig":")" + keys::to_b64url(*sig) + R"("})";
  }
};

// One chat client over the scripted service, a store whose writes can fail and recording hosts.
struct ChatFixture {
  async::testing::TestLoop loop;
  std::shared_ptr<account::testing::FakeAccountTransport> transport =
      std::make_shared<account::testing::FakeAccountTransport>();
  std::shared_ptr<account::testing::FaultyStore> store = std::make_shared<account::testing::FaultyStore>();
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  ScriptedService service;
  crypto::SecretBytes device_seed = seed_of(0x42);
  // Whether the clients this fixture opens keep a history cache.
  bool cache_history = true;

  ChatFixture() { transport->fake().set_now_ms(kNow); }

  async::testing::FakeTransport& fake() { return transport->fake(); }

  // Runs `future`, answering each request through the service, until it is ready or stuck.
  template <class T>
  void serve(async::testing::LoopFuture<T>& future) {
    for (int round = 0; round < 200; ++round) {
      loop.run_until_idle();
      if (future.ready()) return;
      const std::size_t waiting = fake().waiting_requests();
      if (waiting == 0) return;
      const auto requests = fake().requests();
      fake().answer_next(FetchOutcome(service.answer(requests[requests.size() - waiting])));
    }
  }

  template <class T>
  T run(async::Task<T> task) {
    auto future = loop.spawn(std::move(task));
    serve(future);
    EXPECT_TRUE(future.ready());
    if constexpr (std::is_void_v<T>) {
      EXPECT_TRUE(future.take().has_value());
    } else {
      return std::move(future.take().value());
    }
  }

  Result<std::shared_ptr<ChatClient>> open() {
    return run(ChatClient::open("corvane", transport, store, events, std::make_shared<NoUploads>(), cache_history));
  }

  // An opened client, or a test failure.
  std::shared_ptr<ChatClient> opened() {
    auto client = open();
    EXPECT_TRUE(client.has_value()) << client.error();
    return client ? *client : nullptr;
  }

  // A device stored as "device": `id` of "alice" with `seed`, certified by `authority`.
  void store_device(const std::string& id = "dev-1", std::string expires_at = "2026-12-01T00:00:00Z",
                    const Authority* by = nullptr) {
    const Authority& authority = by ? *by : service.authority;
    StoredDevice device{id, "alice", crypto::SecretBytes(crypto::as_bytes(keys::to_b64url(device_seed.view()))),
                        authority.certify(id, "alice", public_key_text(device_seed), std::move(expires_at)),
                        std::nullopt, std::nullopt};
    ASSERT_TRUE(store->put("device", json::to_json_secret(device)).has_value());
  }

  std::optional<StoredDevice> stored_device() {
    auto value = store->get("device");
    if (!value) return std::nullopt;
    auto device = json::read<StoredDevice>(value->view());
    if (!device) return std::nullopt;
    return std::move(*device);
  }

  // Routes for `device`'s certificate (of `kind`, certified by the service's authority) and its
  // link; the user's membership signing key pinned in the store, with `public_key` as its key.
  void serve_device(const OtherDevice& device, const std::string& kind = "user", bool link = true) {
    const std::string certificate = json::to_json(
        service.authority.certify(device.id, device.user, device.signature_key(), "2026-12-01T00:00:00Z", kind));
    service.routes["GET /devices/" + device.id + "/certificate"] = [certificate](const RecordedRequest&) {
      return HttpAnswer{200, certificate};
    };
    if (link) {
      const std::string answer = device.link_answer(device.user);
      service.routes["GET /devices/" + device.id + "/link"] = [answer](const RecordedRequest&) {
        return HttpAnswer{200, answer};
      };
    }
    pin(device.user, device.member_seed, "key-of-" + device.user);
  }

  // Pins `user`'s membership key (version 1) with the signing key of `member_seed`.
  void pin(const std::string& user, const crypto::SecretBytes& member_seed, const std::string& public_key) {
    account::Pins pins = account::get_json<account::Pins>(*store, "account:pins:org-1").value_or(account::Pins{});
    pins[user] = account::Pin{1, public_key_text(member_seed), public_key};
    ASSERT_TRUE(account::put_json(*store, "account:pins:org-1", pins).has_value());
  }

  // How many requests went to "METHOD path".
  std::size_t count(const std::string& route) {
    const auto all = paths();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), route));
  }

  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& request : fake().requests()) out.push_back(request.method + " " + request.path);
    return out;
  }

  // The number of key packages each upload carried, in order.
  std::vector<std::size_t> uploaded_key_packages() {
    std::vector<std::size_t> counts;
    for (const auto& request : fake().requests()) {
      if (request.method != "POST" || !request.path.ends_with("/key-packages")) continue;
      const auto body = json::parse_json_value(request.body.value_or(""));
      const json::Value* list = body ? body->find("keyPackages") : nullptr;
      const json::Value::Array* items = list ? list->as_array() : nullptr;
      counts.push_back(items ? items->size() : 0);
    }
    return counts;
  }
};

}  // namespace corvane::chat::testing
