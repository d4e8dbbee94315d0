// Feeds arbitrary messages to a member's room on a fixed group: Bob's saved room of a group that
// he and Alice hold at epoch 1. An input is frame(commit, key records...), or a bare message; it
// is applied as another member's commit, through the group's processing of commits, and offered
// as a proposal of the service. Nothing may crash; a commit that applies moves the room to the
// next epoch, and the room then saves to a state that loads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fixed_state.h"
#include "room/room.h"
#include "room/tests/room_fixture.h"

using namespace corvane;

namespace {

constexpr int64_t kNow = 1'800'000'000'000;

struct Fixed {
  room::Device device = room::testing::make_device("bob", "bob-device", 0x22);
  groupbase::CertificateAuthority ca = room::testing::authority();
  crypto::Bytes saved = fuzzing::fixture("room-bob-epoch-1.state");
};

const Fixed& fixed() {
  static const Fixed state;
  return state;
}

room::Room fresh_room() {
  auto room = room::Room::load(fixed().saved, fixed().device, fixed().ca, groupbase::fixed_clock(kNow));
  if (!room) std::abort();
  return std::move(*room);
}

bool admit_all(const groupbase::DeviceCertificate&) { return true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const crypto::ByteView input(data, size);
  const std::vector<crypto::Bytes> parts = fuzzing::parts_of(input);
  const auto key_records = std::span<const crypto::Bytes>(parts).subspan(1);

  {
    room::Room room = fresh_room();
    const auto before = room.epoch();
    const auto changes = room.apply_commit(parts[0], key_records, kNow, admit_all);
    if (changes && *changes && room.in_group()) {
      const auto after = room.epoch();
      if (!before || !after || !*before || !*after || (*after)->value != (*before)->value + 1) std::abort();
      if (!room::Room::load(room.save().view(), fixed().device, fixed().ca, groupbase::fixed_clock(kNow))) std::abort();
    }
  }
  {
    room::Room room = fresh_room();
    (void)room.apply_proposal(input);
  }
  return 0;
}
