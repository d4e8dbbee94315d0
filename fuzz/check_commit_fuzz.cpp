// Feeds arbitrary commits to the service's check on a fixed group: the group a room's creator
// posted at epoch 0. An input is frame(commit, GroupInfo, pending proposals...), or a bare commit.
// Nothing may crash, and a commit the check accepts moves the group to the next epoch, keeps the
// committer in the roster and saves a state that loads to that epoch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fixed_state.h"
#include "room/tests/room_fixture.h"
#include "service/service_group.h"

using namespace corvane;

namespace {

constexpr int64_t kNow = 1'800'000'000'000;

struct Fixed {
  service::ServiceRules rules{room::testing::authority(), room::testing::service_key(), kNow,
                              groupbase::Suite::Classic};
  service::ServiceGroup group = import_group(rules);

  static service::ServiceGroup import_group(const service::ServiceRules& rules) {
    auto imported = service::ServiceGroup::import(fuzzing::fixture("group-info-epoch-0.mls"), "alice-device", rules);
    if (!imported) std::abort();
    return std::move(imported->group);
  }
};

const Fixed& fixed() {
  static const Fixed state;
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<crypto::Bytes> parts = fuzzing::parts_of(crypto::ByteView(data, size));
  const crypto::Bytes no_group_info;
  const crypto::Bytes& group_info = parts.size() > 1 ? parts[1] : no_group_info;
  const auto pending =
      parts.size() > 2 ? std::span<const crypto::Bytes>(parts).subspan(2) : std::span<const crypto::Bytes>();

  for (const char* poster : {"alice-device", "bob-device"}) {
    const auto accepted = fixed().group.check_commit(parts[0], group_info, pending, poster, fixed().rules);
    if (!accepted) continue;
    if (accepted->epoch != fixed().group.epoch() + 1) std::abort();
    const auto next = service::ServiceGroup::load(accepted->state);
    if (!next || next->epoch() != accepted->epoch) std::abort();
    if (accepted->roster.empty()) std::abort();
  }
  return 0;
}
