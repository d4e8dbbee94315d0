/*
 * Builds a plain-text support report from the current values of the model's fields and changes
 * none of them. Head lines come first, then the store's events, an empty line, and one line per
 * room in id order. A room's line joins three sources by room id: the directory's summary, the
 * history's load record and the room's log, of which the last two may be missing. The fields are
 * read by reference throughout, so the model must not change while the report is built.
 */
#include "app/model/Diagnostics.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "app/model/values/RoomLoad.h"

namespace corvane::app::model {

namespace {

// The space after \xB7 also ends the hex escape; a hex digit placed straight after it would be
// read as part of the escape.
constexpr std::string_view kDiagnosticsFieldSeparator = " \xC2\xB7 ";  // " · "

// There is no default case, so a compiler that warns about switches can point at an enumerator
// added later. A value outside the four falls through to the last return.
std::string_view keysCaseName(bridge::KeysNeed keys) {
  switch (keys) {
    case bridge::KeysNeed::ready: return "ready";
    case bridge::KeysNeed::link: return "link";
    case bridge::KeysNeed::recoveryKey: return "recoveryKey";
    case bridge::KeysNeed::upgrade: return "upgrade";
  }
  return "ready";
}

// A null `load` or `log` still fills its fields, with "none", 0 or "false", so that each line has
// the same fields in the same order.
std::string diagnosticsRoomLine(const RoomSummary& room, const RoomLoad* load, const RoomLog* log) {
  std::vector<std::string> fields = {
      "room " + room.roomId,
      "type " + std::string(room.type.text()),
      "history " + room.historyMode,
      "state " + room.state,
      "epoch " + std::to_string(room.epoch),
      "server " + std::to_string(room.lastSeq),
      "read " + std::to_string(room.readSeq.value_or(0)),
      "load " + std::string(load ? rawValue(load->status) : std::string_view("none")),
      "after " + std::to_string(load ? load->after : 0),
      "loaded " + std::to_string(load ? load->loaded : 0),
      "unreadable " + std::to_string(load ? load->unreadable : 0),
      "shown " + std::to_string(log ? log->lines().size() : 0),
      std::string("named ") + (log && log->name() && !log->name()->empty() ? "true" : "false"),
      "tries " + std::to_string(load ? load->attempts : 0),
  };
  // Added last because it is optional: the fields before it keep their places whether or not there
  // is an error.
  if (load && load->lastError) fields.push_back("error " + *load->lastError);
  std::string line;
  for (const std::string& field : fields) {
    if (!line.empty()) line += kDiagnosticsFieldSeparator;
    line += field;
  }
  return line;
}

}  // namespace

// Each part falls back by itself: a bundle with only the build 42 gives "? (42)".
std::string appVersionText(const kit::ClientIdentity::Bundle& bundle) {
  return bundle.shortVersion.value_or("?") + " (" + bundle.version.value_or("?") + ")";
}

std::string diagnosticsReport(const DiagnosticsState& model, const std::vector<std::string>& storeEvents,
                              const kit::ClientIdentity::Bundle& bundle) {
  const std::vector<RoomSummary>& rooms = model.directory.rooms.get();
  const std::map<std::string, RoomLoad>& loads = model.histories.loads.get();
  const std::map<std::string, RoomLog>& logs = model.histories.logs.get();
  std::vector<std::string> lines = {
      "Corvane Chat diagnostics",
      "app " + appVersionText(bundle),
      "device " + model.deviceId.value_or("-"),
      std::string("connected ") + (model.presence.connected.get() ? "true" : "false"),
      "keys " + std::string(keysCaseName(model.account.keys.get())),
      "rooms " + std::to_string(rooms.size()),
  };
  for (const std::string& event : storeEvents) lines.push_back("store: " + event);
  // The empty line parts the head from the rooms. With no rooms it is the last entry, and the text
  // then ends with a newline.
  lines.emplace_back();

  // Pointers are sorted instead of summaries, which leaves the directory's own order alone and
  // copies no room. They point into `rooms` and hold only while that vector is unchanged.
  std::vector<const RoomSummary*> sorted;
  sorted.reserve(rooms.size());
  for (const RoomSummary& room : rooms) sorted.push_back(&room);
  // Ids compare as text, so "r10" comes before "r2".
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const RoomSummary* a, const RoomSummary* b) { return a->roomId < b->roomId; });
  for (const RoomSummary* room : sorted) {
    const auto load = loads.find(room->roomId);
    const auto log = logs.find(room->roomId);
    lines.push_back(diagnosticsRoomLine(*room, load == loads.end() ? nullptr : &load->second,
                                        log == logs.end() ? nullptr : &log->second));
  }

  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace corvane::app::model
