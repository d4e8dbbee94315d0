// Feeds arbitrary bytes to the readers of a device's saved states: the unpacking of a packed state,
// a saved room loaded for a fixed device, and a saved key-package store. Nothing may crash, and a
// state that loads saves to bytes that load again and save to the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "groupbase/state_pack.h"
#include "room/key_packages.h"
#include "room/room.h"
#include "room/tests/room_fixture.h"

using namespace corvane;

namespace {

// Far below the room's own limit, so that a run spends its time on parsing, not on inflating.
constexpr size_t kFuzzUnpackLimit = size_t{1} << 20;

struct Fixed {
  room::Device device = room::testing::make_device("bob", "bob-device", 0x22);
  groupbase::CertificateAuthority ca = room::testing::authority();
};

const Fixed& fixed() {
  static const Fixed state;
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const crypto::ByteView input(data, size);
  (void)groupbase::state::unpack(input, kFuzzUnpackLimit);

  if (const auto loaded = room::Room::load(input, fixed().device, fixed().ca, room::testing::test_clock())) {
    const crypto::SecretBytes saved = loaded->save();
    const auto reloaded = room::Room::load(saved.view(), fixed().device, fixed().ca, room::testing::test_clock());
    if (!reloaded || reloaded->save().expose() != saved.expose()) std::abort();
  }

  if (const auto store = room::KeyPackages::load(input)) {
    const crypto::SecretBytes saved = store->save();
    const auto reloaded = room::KeyPackages::load(saved.view());
    if (!reloaded || reloaded->save().expose() != saved.expose()) std::abort();
  }
  return 0;
}
