// Opening records through the chat client against the bare room decryption beneath it: 1,000
// records from the 63 other devices of a 64-device room, every sender's certificate, signer and
// link already known, so that what is measured is the client's own work per record (two signer
// reads from the store, the link lookup, the payload check) on top of the decryption.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "account/memory_store.h"
#include "account/testing/fake_account_transport.h"
#include "async/testing/test_loop.h"
#include "chat/chat_client.h"
#include "chat/testing/recording_hosts.h"
#include "groupbase/certificate.h"
#include "keys/base64.h"
#include "mls/schedule/signing_key.h"
#include "room/key_packages.h"
#include "room/record.h"
#include "room_bench_devices.h"

namespace corvane::chat {
namespace {

using room::bench::bench_authority;
using room::bench::bench_device;
using room::bench::kNow;
using room::bench::kNowSeconds;
using room::bench::must;

// Both benchmarks share one World, built on first use before any timed loop. Its constructor
// founds the group with a separate engine, lets the client open the room from the same store,
// fills the client's peer entries and encrypts the records on behalf of the other devices. One
// benchmark then passes each logged record through the client on the test loop; the other gives
// the same record's raw bytes and sender key straight to the room. The constructor's order
// matters: the group must be adopted before the client opens the room, and the epoch key read
// before records can be made.
constexpr std::uint32_t kDevices = 64;
constexpr int kRecords = 1'000;
constexpr std::uint8_t kTag = 0x0c;
const std::string kRoom = "room-bench";
const std::string kPayload = R"({"kind":"message","text":"a line of an ordinary conversation"})";

// Drives a task to its end on the loop alone, so it suits only tasks that wait for nothing from
// outside. The must here unwraps the future; a task's own result comes back as it is, hence the
// second must around many calls.
template <class T>
T run(async::testing::TestLoop& loop, async::Task<T> task) {
  auto future = loop.spawn(std::move(task));
  loop.run_until_idle();
  return std::move(must(future.take()));
}

// A client whose room holds a group of kDevices devices, and records of the others.
struct World {
  async::testing::TestLoop loop;
  std::shared_ptr<account::testing::FakeAccountTransport> transport =
      std::make_shared<account::testing::FakeAccountTransport>();
  // Shared by the founding engine and the client, which is how the client comes to find the group.
  std::shared_ptr<account::MemoryStore> store = std::make_shared<account::MemoryStore>();
  std::shared_ptr<ChatClient> client;
  std::shared_ptr<LockedEngine> room;
  std::vector<LoggedRecord> records;
  // Runs in step with records, as does sender_keys: entry i of each belongs to records[i].
  std::vector<crypto::Bytes> record_bytes;
  std::vector<crypto::Bytes> sender_keys;

  World() {
    transport->fake().set_now_ms(kNow);
    const room::Device me = bench_device(0, kTag);
    const groupbase::CertificateAuthority authority = bench_authority();
    const crypto::Bytes sender_key = must(crypto::ed25519_public_key(room::bench::kServiceSeed));

    // The group, founded by this device with everyone in it.
    std::vector<room::Device> others;
    std::vector<crypto::Bytes> adds;
    // Index 0 is this device, so the loop makes devices 1 to 63.
    for (std::uint32_t i = 1; i < kDevices; ++i) {
      others.push_back(bench_device(i, kTag));
      // Dropped after each pass, as none of these devices joins: the epoch key and a device's seed
      // are enough to make its records.
      room::KeyPackages packages = room::KeyPackages::create();
      adds.push_back(must(packages.generate(others.back(), groupbase::Suite::PostQuantum, kNowSeconds)));
    }
    RoomEngine founder = must(RoomEngine::load(kRoom, store, me.clone(), authority, groupbase::fixed_clock(kNow),
                                               std::make_shared<NoHooks>(), sender_key));
    // start_group only prepares the commit. The founder adopts it directly, with no service in
    // between.
    const PreparedCommit founding = must(run(loop, founder.start_group(std::nullopt, adds, {}, kNow)));
    must(founder.adopt(founding, kNow));

    const groupbase::SignedCertificate certificate = *groupbase::decode_credential_identity(me.certificate);
    account::AccountContext context{"corvane", "org-1", me.user,        me.device, certificate.cert.signature_key,
                                    transport, store,   me.seed.clone()};
    client = std::make_shared<ChatClient>("corvane", authority, sender_key, std::move(context),
                                          Identity{me.device, me.user, certificate, me.seed.clone()},
                                          std::make_shared<testing::RecordingEvents>(),
                                          std::make_shared<testing::NoUploads>(), false);
    room = must(run(loop, client->room(kRoom)));

    const std::uint64_t epoch = *must(room->engine.epoch());
    const crypto::SecretBytes epoch_key = *room->engine.epoch_key(epoch);
    for (const room::Device& other : others) {
      const crypto::Bytes key = must(crypto::ed25519_public_key(other.seed.view()));
      client->peers().keep_checked(other.device, std::pair{key, other.user});
      // The link is the base64url text of the same key that was kept as checked above.
      client->peers().keep_link(other.device, keys::to_b64url(key));
    }
    for (int i = 0; i < kRecords; ++i) {
      // Senders take turns: record 0 is from device-1, record 62 from device-63, record 63 from
      // device-1 again. As 1,000 = 15 * 63 + 55, the first 55 devices send 16 records and the rest
      // 15.
      const room::Device& sender = others[static_cast<std::size_t>(i) % others.size()];
      const std::string msg_id = "msg-" + std::to_string(i);
      // Room, sender, message id and epoch must equal those in the logged record below, since
      // decryption is given them from there.
      crypto::Bytes bytes = must(room::encrypt_record(epoch_key.view(), mls::SigningKey(sender.seed.view()),
                                                      {kRoom, sender.device, msg_id, epoch},
                                                      crypto::as_bytes(std::string_view(kPayload))));
      records.push_back(LoggedRecord{static_cast<std::uint64_t>(i + 1), "record", epoch, sender.device, sender.user,
                                     msg_id, keys::to_b64url(bytes), "2026-12-01T00:00:00.000Z", std::nullopt});
      // Moved only now, because the text form above is made from the same bytes.
      record_bytes.push_back(std::move(bytes));
      sender_keys.push_back(must(crypto::ed25519_public_key(sender.seed.view())));
    }
  }
};

World& world() {
  static World built;
  return built;
}

void BM_OpenRecord_1000Records64Devices(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    for (const LoggedRecord& record : w.records) {
      DecryptedMessage message = must(run(w.loop, w.client->open_record(w.room, record)));
      // Opening can succeed and still give no payload, so this is checked apart from the must.
      if (!message.payload) state.SkipWithError("a record did not open");
      benchmark::DoNotOptimize(message);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_OpenRecord_1000Records64Devices)->Unit(benchmark::kMillisecond);

// The baseline: the room's decryption of the same records, keys in hand.
void BM_BareRoomDecrypt_1000Records(benchmark::State& state) {
  World& w = world();
  const room::Room& room = w.room->engine.room();
  for (auto _ : state) {
    for (std::size_t i = 0; i < w.records.size(); ++i) {
      const LoggedRecord& record = w.records[i];
      auto opened = room.decrypt(room::RoomEpoch{record.epoch}, record.sender, *record.msg_id, w.record_bytes[i],
                                 w.sender_keys[i], false);
      // Two layers: the call itself can fail, or succeed with an empty result.
      if (!opened || !*opened) state.SkipWithError("a record did not open");
      benchmark::DoNotOptimize(opened);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_BareRoomDecrypt_1000Records)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::chat
