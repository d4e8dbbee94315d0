#pragma once

// A room engine of this device over a store, hooks whose answers a test sets, and other devices
// with certificates of the same authority, for the engine's tests and the client's.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "account/testing/faulty_store.h"
#include "async/testing/test_loop.h"
#include "chat/room_engine.h"
#include "chat/room_hooks.h"
#include "crypto/ed25519.h"
#include "keys/aead_seal.h"
#include "keys/base64.h"
#include "keys/frame.h"
#include "room/key_packages.h"
#include "room/record.h"
#include "room/tests/room_fixture.h"

namespace corvane::chat::testing {

// Answers set by the test; every question is counted.
class ScriptedHooks final : public RoomHooks {
 public:
  std::optional<crypto::Bytes> signer;
  LinkAnswer link = LinkAnswer::Yes;
  std::map<std::string, LinkAnswer> link_of;  // by device, over `link`
  MembersAnswer roster = MembersAnswer::cannot_tell();
  int signer_questions = 0;
  int link_questions = 0;
  int member_questions = 0;

  async::Task<std::optional<crypto::Bytes>> signer_for(std::string /*device*/) override {
    ++signer_questions;
    co_return signer;
  }
  async::Task<LinkAnswer> linked(std::string device, std::string /*user*/, std::string /*key*/) override {
    ++link_questions;
    const auto found = link_of.find(device);
    co_return found == link_of.end() ? link : found->second;
  }
  async::Task<MembersAnswer> members(std::string /*room*/) override {
    ++member_questions;
    co_return roster;
  }
};

inline constexpr std::int64_t kEngineNow = 1'767'225'600'000;  // 2026-01-01
inline constexpr std::string_view kRoom = "room-1";

inline crypto::Bytes service_key() { return *crypto::ed25519_public_key(crypto::Bytes(32, 0x5E)); }

// A device of the tests' authority: `user`'s `device`, seed bytes all `seed_byte`, of `kind`.
inline room::Device peer_device(const std::string& user, const std::string& device, std::uint8_t seed_byte) {
  return room::testing::make_device(user, device, seed_byte);
}

inline crypto::Bytes signature_key_of(const room::Device& device) {
  return *crypto::ed25519_public_key(device.seed.view());
}

// A record in the first format (no signature inside the sealed payload over the sender).
inline crypto::Bytes first_format_record(crypto::ByteView epoch_key, crypto::ByteView seed,
                                         const room::RecordContext& ctx, const crypto::Bytes& payload) {
  const crypto::Bytes content = keys::frame({"corvane-chat record v1", ctx.room, ctx.epoch, ctx.msg_id, payload});
  crypto::Bytes plaintext = payload;
  const crypto::Bytes signature = *crypto::ed25519_sign(seed, content);
  plaintext.insert(plaintext.end(), signature.begin(), signature.end());
  return *keys::aead_seal(epoch_key, room::record_associated_data(ctx), plaintext);
}

struct EngineFixture {
  async::testing::TestLoop loop;
  std::shared_ptr<account::testing::FaultyStore> store = std::make_shared<account::testing::FaultyStore>();
  std::shared_ptr<ScriptedHooks> hooks = std::make_shared<ScriptedHooks>();
  room::Device me = peer_device("alice", "dev-1", 0x42);

  template <class T>
  T run(async::Task<T> task) {
    auto future = loop.spawn(std::move(task));
    loop.run_until_idle();
    EXPECT_TRUE(future.ready());
    return std::move(future.take().value());
  }

  RoomEngine load() {
    auto engine = RoomEngine::load(std::string(kRoom), store, me.clone(), room::testing::authority(),
                                   room::testing::test_clock(), hooks, service_key());
    EXPECT_TRUE(engine.has_value()) << engine.error();
    return std::move(*engine);
  }

  // A room whose group this device founded, adding `adds`, adopted and saved at kEngineNow.
  std::pair<RoomEngine, PreparedCommit> founded(std::vector<crypto::Bytes> adds = {}) {
    RoomEngine engine = load();
    auto commit = run(engine.start_group(std::nullopt, std::move(adds), {}, kEngineNow));
    EXPECT_TRUE(commit.has_value()) << commit.error();
    EXPECT_TRUE(engine.adopt(*commit, kEngineNow).has_value());
    return {std::move(engine), std::move(*commit)};
  }

  // A key package of `device` for the room's suite.
  static crypto::Bytes key_package(const room::Device& device, room::KeyPackages& packages) {
    return *packages.generate(device, groupbase::Suite::PostQuantum, static_cast<std::uint64_t>(kEngineNow / 1000));
  }

  std::optional<std::string> stored_text(const std::string& key) {
    auto value = store->get(key);
    if (!value) return std::nullopt;
    return std::string(value->begin(), value->end());
  }
};

}  // namespace corvane::chat::testing
