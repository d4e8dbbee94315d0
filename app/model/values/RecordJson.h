#pragma once
// Internal: the JSON value forms of the records that nest inside others, and of the room list.
#include <optional>
#include <vector>

#include "app/model/values/FileRef.h"
#include "app/model/values/MessageExtras.h"
#include "app/model/values/RoomIcon.h"
#include "app/model/values/RoomSummary.h"
#include "app/model/values/StrictJson.h"

namespace corvane::app::model::records {

Decoded<FileRef> readFileRef(const strict::Json& value);
strict::OrderedJson writeFileRef(const FileRef& file);

Decoded<RoomIcon> readRoomIcon(const strict::Json& value);
strict::OrderedJson writeRoomIcon(const RoomIcon& icon);

Decoded<GifRef> readGifRef(const strict::Json& value);
strict::OrderedJson writeGifRef(const GifRef& gif);

Decoded<AiUsage> readAiUsage(const strict::Json& value);
// Absent when costUsd is not finite: JSON cannot carry it.
std::optional<strict::OrderedJson> writeAiUsage(const AiUsage& usage);

// A room list read from its whole document; the reader of record, which the plain shape's own
// reader must answer as.
Decoded<std::vector<RoomSummary>> readRoomList(const strict::Json& value);

}  // namespace corvane::app::model::records
