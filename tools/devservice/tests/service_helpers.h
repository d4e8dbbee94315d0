#pragma once

// A device as a client makes it against the in-process service: its seed, registration through
// the HTTP API, and the signed texts it sends.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "crypto/ed25519.h"
#include "devservice/logic/chat_service.h"
#include "devservice/logic/proofs.h"
#include "devservice/logic/wire.h"
#include "devservice/tests/loop_results.h"
#include "groupbase/certificate.h"
#include "json/read.h"
#include "json/write.h"
#include "keys/base64.h"
#include "room/device.h"
#include "room/key_packages.h"

namespace corvane::devservice::testing {

inline Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// An answer's body as a JSON value; fails the test (and gives null) when it is no JSON.
inline json::Value parsed(std::string_view text) {
  auto value = json::parse_json_value(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::Value();
}

// The array under `key`; fails the test (and gives an empty one) when there is none.
inline const json::Value::Array& array_at(const json::Value& value, std::string_view key) {
  static const json::Value::Array kNone;
  const json::Value* member = value.find(key);
  const json::Value::Array* array = member ? member->as_array() : nullptr;
  EXPECT_NE(array, nullptr) << key;
  return array ? *array : kNone;
}

// The text under `key`; fails the test (and gives "") when there is none.
inline std::string text_at(const json::Value& value, std::string_view key) {
  const std::string* text = value.find_text(key);
  EXPECT_NE(text, nullptr) << key;
  return text ? *text : std::string();
}

struct ClientDevice {
  std::string token;
  std::string user;
  std::string id;
  crypto::SecretBytes seed;
  groupbase::SignedCertificate certificate;

  [[nodiscard]] crypto::Bytes public_key() const { return crypto::ed25519_public_key(seed.view()).value(); }
  [[nodiscard]] std::string sign(const crypto::Bytes& text) const {
    return keys::to_b64url(crypto::ed25519_sign(seed.view(), text).value());
  }
  [[nodiscard]] std::string connect_query(const ChatService& service, std::int64_t time) const {
    return "device=" + id + "&ts=" + std::to_string(time) +
           "&sig=" + sign(connect_proof(service.options().product, id, time));
  }
  [[nodiscard]] room::Device core_device() const {
    return {user, id, seed.clone(), groupbase::encode_credential_identity(certificate)};
  }
};

// Signs `user` in and registers a new device for them; the test stops when the service refuses.
inline ClientDevice register_device(ChatService& service, const std::string& user) {
  ClientDevice device;
  device.user = user;
  device.token = service.sign_in(user).value();
  device.seed = crypto::ed25519_new_seed();
  const std::string body = R"({"signatureKey":")" + keys::to_b64url(device.public_key()) + "\"}";
  const HttpResponse answer = service.handle("POST", "/devices", bearer(device.token), body);
  if (answer.status != 201) stop_fixture(user, "'s device was not registered: ", answer.status, " ", answer.body);
  auto registered = json::read<wire::Registered>(answer.body);
  if (!registered) stop_fixture(user, "'s registration answer does not read: ", answer.body);
  device.id = registered->device;
  device.certificate = registered->certificate;
  return device;
}

// Makes `count` key packages of `device` at `now_ms` and stocks them with the service; the private
// parts stay in `packages`.
inline void stock_key_packages(ChatService& service, const ClientDevice& device, room::KeyPackages& packages, int count,
                               std::int64_t now_ms) {
  std::string body = R"({"keyPackages":[)";
  for (int i = 0; i < count; ++i) {
    auto made =
        packages.generate(device.core_device(), service.options().suite, static_cast<std::uint64_t>(now_ms / 1000));
    ASSERT_TRUE(made) << made.error().message();
    body += (i ? ",\"" : "\"") + keys::to_b64url(*made) + "\"";
  }
  body += "]}";
  const HttpResponse answer =
      service.handle("POST", "/devices/" + device.id + "/key-packages", bearer(device.token), body);
  ASSERT_EQ(answer.status, 200) << answer.body;
}

}  // namespace corvane::devservice::testing
