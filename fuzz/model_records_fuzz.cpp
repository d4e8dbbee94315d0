// Feeds arbitrary text to the application's record decoders; the first byte picks the decoder.
// Each must decode or fail cleanly; so must the quiet-hours time reader. A payload, preference, flag or room-settings record that
// decodes must write text that reads back to an equal record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/model/values/AccountDevices.h"
#include "app/model/values/Assistant.h"
#include "app/model/values/FollowUpFlag.h"
#include "app/model/values/Hook.h"
#include "app/model/values/MessageExtras.h"
#include "app/model/values/Payload.h"
#include "app/model/values/QuietTime.h"
#include "app/model/values/RoomIcon.h"
#include "app/model/values/RoomSettings.h"
#include "app/model/values/RoomSummary.h"
#include "app/model/values/SecurityCode.h"
#include "app/model/values/UserPrefs.h"

using namespace corvane::app::model;

namespace {

// Decodes, writes and decodes again; the two records must be equal.
template <class Decode>
void roundTrip(std::string_view text, Decode decode) {
  const auto first = decode(text);
  if (!first) return;
  const std::string written = first->json();
  const auto second = decode(written);
  if (!second || !(*second == *first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 14) {
    case 0: roundTrip(text, decodePayload); break;
    case 1: roundTrip(text, decodeUserPrefs); break;
    case 2: roundTrip(text, decodeFollowUpFlag); break;
    case 3: roundTrip(text, decodeFollowUpFlags); break;
    case 4: roundTrip(text, decodeRoomSettings); break;
    case 5: roundTrip(text, decodeFileRef); break;
    case 6: roundTrip(text, decodeRoomIcon); break;
    case 7: roundTrip(text, decodeGifRef); break;
    case 8: roundTrip(text, decodeAiUsage); break;
    case 9: (void)decodeRoomSummaries(text); break;
    case 11:
      (void)decodeHookList(text);
      (void)decodeCreatedHookPath(text);
      (void)decodeMemberKey(text);
      break;
    case 12:
      (void)decodeMyDevices(text);
      (void)decodeSecurityEvents(text);
      break;
    case 13:
      (void)decodeAssistantList(text);
      (void)decodeAiConnections(text);
      // A quiet-hours time that reads is in range and writes text that reads back to it.
      if (const auto time = readQuietTime(text)) {
        if (time->hour < 0 || time->hour > 23 || time->minute < 0 || time->minute > 59) std::abort();
        if (readQuietTime(writeQuietTime(*time)) != time) std::abort();
      }
      break;
    default:
      (void)decodePeople(text);
      (void)decodeRoomMembers(text);
      (void)decodeGifSearch(text);
      break;
  }
  return 0;
}
