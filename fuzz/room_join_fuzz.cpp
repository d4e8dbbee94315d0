// Feeds arbitrary Welcomes to a device joining a room with a fixed store of key packages: Bob's,
// saved holding one unused key package. An input is frame(Welcome, ratchet tree), or a bare
// Welcome. Nothing may crash; a join that succeeds uses up the key package and gives a room in a
// group, and a join that fails keeps every key package.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "fixed_state.h"
#include "room/key_packages.h"
#include "room/room.h"
#include "room/tests/room_fixture.h"

using namespace corvane;

namespace {

constexpr int64_t kNow = 1'800'000'000'000;

struct Fixed {
  room::Device device = room::testing::make_device("bob", "bob-device", 0x22);
  groupbase::CertificateAuthority ca = room::testing::authority();
  crypto::Bytes saved_key_packages = fuzzing::fixture("key-packages-bob.state");
};

const Fixed& fixed() {
  static const Fixed state;
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<crypto::Bytes> parts = fuzzing::parts_of(crypto::ByteView(data, size));
  std::optional<crypto::ByteView> ratchet_tree;
  if (parts.size() > 1) ratchet_tree = crypto::ByteView(parts[1]);

  auto key_packages = room::KeyPackages::load(fixed().saved_key_packages);
  if (!key_packages) std::abort();
  const crypto::Bytes before = key_packages->save().expose();
  const auto joined = room::Room::join("fuzz-room", fixed().device, fixed().ca, groupbase::fixed_clock(kNow), parts[0],
                                       *key_packages, room::RoomEpoch{0}, kNow, ratchet_tree);
  const crypto::Bytes after = key_packages->save().expose();
  if (joined) {
    if (!joined->in_group() || after == before) std::abort();
  } else if (after != before) {
    std::abort();
  }
  return 0;
}
