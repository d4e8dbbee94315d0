// Feeds arbitrary bytes to the JSON reader under the record rules. It must accept or refuse
// without crashing and within the depth limit, and whatever it accepts must survive the writer:
// the written text reads back as the same value and is written again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "account/records_status.h"
#include "chat/records_missing.h"
#include "chat/records_room.h"
#include "chat/records_store.h"
#include "json/answer.h"
#include "json/read.h"
#include "json/write.h"

using namespace corvane;

namespace {

template <class T>
void round_trip(std::string_view text) {
  const auto first = json::read<T>(text);
  if (!first) {
    if (first.error().message().empty()) std::abort();
    return;
  }
  const std::string written = json::to_json(*first);
  const auto second = json::read<T>(written);
  if (!second || !(*second == *first) || json::to_json(*second) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  round_trip<json::Value>(text);
  round_trip<std::vector<chat::LoggedRecord>>(text);
  round_trip<std::vector<chat::RoomSummary>>(text);
  round_trip<std::vector<chat::DecryptedMessage>>(text);
  round_trip<chat::StoredDevice>(text);
  round_trip<account::OrgRecoveryStatus>(text);
  round_trip<std::uint64_t>(text);

  // Missing is read only; its reader keeps members and reads them again at the end.
  (void)json::read<std::vector<chat::Missing>>(text);
  (void)json::answer_failure(500, text);
  return 0;
}
