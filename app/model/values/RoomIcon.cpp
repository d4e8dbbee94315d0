/*
 * Converts a room's picture between its variant and a JSON object whose "kind" names the
 * alternative; json() and decodeRoomIcon only add the step to and from text, so nested and
 * standalone icons follow the same rules.
 */
#include "app/model/values/RoomIcon.h"

#include "app/model/values/RecordJson.h"

namespace corvane::app::model {

namespace records {

Decoded<RoomIcon> readRoomIcon(const strict::Json& value) {
  strict::ObjectReader in(value, "room icon");
  const std::string kind = in.string("kind");
  // Stays in place for "letters" and for a kind that no branch below matches.
  RoomIcon icon{RoomIcon::Letters{}};
  if (kind == "symbol") {
    RoomIcon::Symbol symbol{in.string("value"), false};
    // Only the exact text "color" selects the coloured image; anything else is no error.
    const strict::Json* style = in.find("style");
    // The null and type checks come first because get_ref needs a string to refer to.
    symbol.color = style != nullptr && style->is_string() && style->get_ref<const std::string&>() == "color";
    icon.value = std::move(symbol);
  } else if (kind == "emoji") {
    icon.value = RoomIcon::Emoji{in.string("value")};
  } else if (kind == "image") {
    icon.value = RoomIcon::Image{in.object<FileRef>("file", readFileRef)};
  }
  return in.finish(std::move(icon));
}

strict::OrderedJson writeRoomIcon(const RoomIcon& icon) {
  strict::OrderedJson out = strict::OrderedJson::object();
  if (const auto* symbol = std::get_if<RoomIcon::Symbol>(&icon.value)) {
    out["kind"] = "symbol";
    out["value"] = symbol->name;
    // Any other style was read as false, so "mono" is gone after a round trip.
    if (symbol->color) out["style"] = "color";
  } else if (const auto* emoji = std::get_if<RoomIcon::Emoji>(&icon.value)) {
    out["kind"] = "emoji";
    out["value"] = emoji->value;
  } else if (const auto* image = std::get_if<RoomIcon::Image>(&icon.value)) {
    out["kind"] = "image";
    out["file"] = writeFileRef(image->file);
  } else {
    // An icon read with an unknown kind is written back as letters too.
    out["kind"] = "letters";
  }
  return out;
}

}  // namespace records

std::string RoomIcon::json() const { return strict::dump(records::writeRoomIcon(*this)); }

Decoded<RoomIcon> decodeRoomIcon(std::string_view text) {
  return strict::decodeText<RoomIcon>(text, records::readRoomIcon);
}

}  // namespace corvane::app::model
