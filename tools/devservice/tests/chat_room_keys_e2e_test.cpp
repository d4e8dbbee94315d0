// Room keys the service can send, against the in-process service acting as a hostile one would: it
// answers Alice's envelope list with a key of its choosing sealed to her published membership key.
// Whatever her next commit is (the weekly update before a message, a rotation), no epoch record of
// it opens with that key and her next message does not read with it; a key of the last generation
// leaves rotations and removals possible.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/random.h"
#include "devservice/tests/chat_send_fixture.h"
#include "devservice/tests/service_helpers.h"
#include "keys/base64.h"
#include "room/envelope.h"
#include "room/key_material.h"
#include "room/record.h"

namespace corvane::devservice::testing {
namespace {

class ChatRoomKeysE2e : public ChatSendE2e {
 protected:
  // The next envelope list Alice asks for holds one key of the service's choosing, sealed to her
  // published membership key as an envelope of `generation`; she opens it.
  crypto::SecretBytes chosen_key_opened(std::uint64_t generation) {
    const HttpResponse keys = service().handle("GET", "/rooms/r1/member-keys",
                                               bearer(service().sign_in("alice").value()), std::nullopt);
    const auto body = json::parse_json_value(keys.body);
    EXPECT_TRUE(body && body->find("keys") && body->find("keys")->as_array()) << keys.body;
    std::uint64_t version = 0;
    crypto::Bytes published;
    for (const json::Value& key : *body->find("keys")->as_array()) {
      if (text_at(key, "user") != "alice") continue;
      version = number_at(key, "version");
      published = keys::from_b64url(text_at(key, "publicKey")).value_or(crypto::Bytes());
    }
    crypto::SecretBytes chosen = crypto::random_bytes(32);
    const auto sealed = room::seal_envelope(published, {"r1", "alice", generation, version}, chosen.view());
    EXPECT_TRUE(sealed.has_value());
    service().fail_next("/rooms/r1/envelopes", 200,
                        R"({"envelopes":[{"user":"alice","version":)" + std::to_string(version) + R"(,"generation":)" +
                            std::to_string(generation) + R"(,"sealed":")" + keys::to_b64url(*sealed) + R"("}]})");
    chat::RoomLock held = lock(*alice, "r1");
    EXPECT_EQ(drive(alice->client->open_envelopes(held.room)), chat::Result<std::uint64_t>(1));
    return chosen;
  }

  std::uint64_t top_generation() {
    chat::RoomLock held = lock(*alice, "r1");
    return held.engine().held_generations().back();
  }

  // The epoch keys that the key records of Alice's commits give to whoever holds `key`.
  std::vector<crypto::SecretBytes> epoch_keys_opened_with(const crypto::SecretBytes& key) {
    std::vector<crypto::SecretBytes> opened;
    for (const json::Value& frame : sent_frames(*alice, "commit")) {
      const json::Value* records = frame.find("body") ? frame.find("body")->find("keyRecords") : nullptr;
      if (records == nullptr || records->as_array() == nullptr) continue;
      for (const json::Value& text : *records->as_array()) {
        const auto bytes = keys::from_b64url(text.as_text() ? *text.as_text() : "");
        const auto material = bytes ? room::decode_key_material(*bytes) : std::nullopt;
        if (!material || material->kind != room::KeyKind::Epoch) continue;
        if (auto epoch_key = room::open_epoch_key("r1", *material, key.view())) opened.push_back(std::move(*epoch_key));
      }
    }
    return opened;
  }

  // Whether the newest record Bob was sent opens under one of `epoch_keys`. Bob himself, once he
  // has worked off what the service sent him, reads it.
  bool newest_record_reads_with(const std::vector<crypto::SecretBytes>& epoch_keys) {
    const std::vector<chat::RecordFrame> got = records(*bob);
    EXPECT_FALSE(got.empty());
    if (got.empty()) return false;
    const chat::RecordFrame newest = got.back();
    bob->events->take();
    drive(bob->client->process());
    bool bob_reads = false;
    for (const chat::ClientEvent& event : bob->events->take()) {
      const auto* message = std::get_if<chat::ClientEvent::Message>(&event.value);
      if (message != nullptr && message->message.msg_id == newest.msg_id) bob_reads = message->message.payload.has_value();
    }
    EXPECT_TRUE(bob_reads) << "Bob reads what Alice said";

    const room::RecordContext context{"r1", newest.sender, newest.msg_id, newest.epoch};
    const crypto::Bytes record = keys::from_b64url(newest.record).value_or(crypto::Bytes());
    const crypto::Bytes sender_key = keys::from_b64url(signer_of(*alice)).value_or(crypto::Bytes());
    for (const crypto::SecretBytes& epoch_key : epoch_keys) {
      if (room::decrypt_record(epoch_key.view(), sender_key, context, record, false)) return true;
    }
    return false;
  }

  std::string signer_of(ChatDevice& device) {
    chat::RoomLock held = lock(device, "r1");
    const std::optional<crypto::Bytes> key = held.engine().signer_key(device.id());
    return key ? keys::to_b64url(*key) : std::string();
  }

  std::optional<mls::LeafIndex> leaf_of(ChatDevice& device) {
    chat::RoomLock held = lock(*alice, "r1");
    for (const auto& leaf : held.engine().devices()) {
      if (leaf.device == device.id()) return leaf.leaf;
    }
    return std::nullopt;
  }
};

TEST_F(ChatRoomKeysE2e, AChosenKeyDoesNotOpenTheWeeklyUpdateNorTheMessageAfterIt) {
  const crypto::SecretBytes chosen = chosen_key_opened(top_generation() + 1);
  const std::size_t commits_before = sent_frames(*alice, "commit").size();
  // A week on, the message goes after the update that was due.
  test.clock().advance_clock(8 * kDay);
  send_from_alice("after the update");
  ASSERT_EQ(sent_frames(*alice, "commit").size(), commits_before + 1) << "the weekly update was committed";
  EXPECT_EQ(service().room("r1")->epoch, 2u);
  const std::vector<crypto::SecretBytes> opened = epoch_keys_opened_with(chosen);
  EXPECT_TRUE(opened.empty()) << "an epoch record opened with the chosen key";
  EXPECT_FALSE(newest_record_reads_with(opened));
}

TEST_F(ChatRoomKeysE2e, AChosenKeyDoesNotOpenARotationNorTheMessageAfterIt) {
  const crypto::SecretBytes chosen = chosen_key_opened(top_generation() + 1);
  {
    chat::RoomLock held = lock(*alice, "r1");
    ASSERT_EQ(drive(alice->client->commit_room(held.room, {}, true)), chat::Result<bool>(true));
  }
  settle();
  send_from_alice("after the rotation");
  const std::vector<crypto::SecretBytes> opened = epoch_keys_opened_with(chosen);
  EXPECT_TRUE(opened.empty()) << "an epoch record opened with the chosen key";
  EXPECT_FALSE(newest_record_reads_with(opened));
}

TEST_F(ChatRoomKeysE2e, AChosenKeyOfTheLastGenerationLeavesRotationsAndRemovalsPossible) {
  chosen_key_opened(room::kMaxGeneration.value);
  {
    chat::RoomLock held = lock(*alice, "r1");
    ASSERT_EQ(drive(alice->client->commit_room(held.room, {}, true)), chat::Result<bool>(true));
  }
  EXPECT_EQ(service().room("r1")->epoch, 2u);
  settle();
  const std::optional<mls::LeafIndex> bob_leaf = leaf_of(*bob);
  ASSERT_TRUE(bob_leaf.has_value());
  {
    chat::RoomLock held = lock(*alice, "r1");
    ASSERT_EQ(drive(alice->client->commit_room(held.room, {*bob_leaf}, false)), chat::Result<bool>(true));
  }
  EXPECT_EQ(service().room("r1")->epoch, 3u);
  EXPECT_EQ(service().room("r1")->devices, std::vector<std::string>{alice->id()});
}

}  // namespace
}  // namespace corvane::devservice::testing
