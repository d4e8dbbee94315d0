#include "app/desktop/rooms/CustomizeRules.h"

#include "app/look/RoomLook.h"
#include "app/model/values/TextLimits.h"

namespace corvane::app::desktop {

// Overwrites each field except the symbol style, which changes only when the log's icon is a
// symbol; with an emoji or no icon the earlier style stays.
void loadCustomizeFields(CustomizeFields& fields, const model::RoomLog* log) {
  fields.name = log != nullptr && log->name() ? QString::fromStdString(*log->name()) : QString();
  fields.topic = log != nullptr && log->topic() ? QString::fromStdString(*log->topic()) : QString();
  fields.icon = log != nullptr ? log->icon() : std::nullopt;
  if (fields.icon) {
    if (const auto* symbol = std::get_if<model::RoomIcon::Symbol>(&fields.icon->value)) fields.colorSymbols = symbol->color;
  }
  fields.color = log != nullptr && log->color() ? *log->color() : std::string("default");
}

void setSymbolStyle(CustomizeFields& fields, bool colorSymbols) {
  fields.colorSymbols = colorSymbols;
  if (!fields.icon) return;
  // The style lives both in the fields and inside the chosen symbol, and the two must agree:
  // tileSelected compares whole icons, so a flat symbol with the switch on colour would match no
  // tile.
  if (auto* symbol = std::get_if<model::RoomIcon::Symbol>(&fields.icon->value)) symbol->color = colorSymbols;
}

model::Payload roomStatePayload(const CustomizeFields& fields, const model::RoomLog* log, bool directMessage,
                                bool photoWaiting) {
  const std::optional<model::RoomIcon> logIcon = log != nullptr ? log->icon() : std::nullopt;
  const std::optional<std::string> logName = log != nullptr ? log->name() : std::nullopt;
  const std::string logTopic = log != nullptr && log->topic() ? *log->topic() : std::string();
  const std::string logColor = log != nullptr && log->color() ? *log->color() : std::string("default");

  model::Payload payload;
  payload.kind = model::MessageKind::roomState;
  // An unset payload icon means no change, so a removed icon has to be sent as Letters: with an
  // emoji in the log and none in the fields, Letters goes out.
  if (!photoWaiting && fields.icon != logIcon) payload.icon = fields.icon.value_or(model::RoomIcon{model::RoomIcon::Letters{}});
  const QString name = fields.name.trimmed();
  // A log without a name differs from any text, so a first name is sent. A blank one is left out
  // and therefore cannot clear the room's name.
  if (!directMessage && !name.isEmpty() && name.toStdString() != logName) {
    payload.name = model::cutToTextLimit(name, model::kRoomNameLimit).toStdString();
  }
  const QString topic = fields.topic.trimmed();
  // There is no test for emptiness here, unlike the name: with "Plans" in the log and only spaces
  // in the field, the trimmed text differs and an empty topic is sent. Trimming comes before
  // cutting, so outer spaces use up none of the limit.
  if (topic.toStdString() != logTopic) payload.topic = model::cutToTextLimit(topic, model::kRoomTopicLimit).toStdString();
  if (fields.color != logColor) payload.color = fields.color;
  return payload;
}

std::vector<PictureTile> pictureTiles() {
  std::vector<PictureTile> tiles;
  tiles.reserve(1 + look::roomSymbols.size() + roomEmoji.size());
  tiles.push_back({PictureTile::Kind::initials, {}});
  for (std::string_view symbol : look::roomSymbols) tiles.push_back({PictureTile::Kind::symbol, std::string(symbol)});
  for (std::string_view emoji : roomEmoji) tiles.push_back({PictureTile::Kind::emoji, std::string(emoji)});
  return tiles;
}

bool tileSelected(const PictureTile& tile, const std::optional<model::RoomIcon>& icon, bool colorSymbols,
                  bool photoWaiting) {
  // A cropped photo is what Save sends: no tile is the choice meanwhile.
  if (photoWaiting) return false;
  if (tile.kind == PictureTile::Kind::initials) {
    // No icon and an explicit Letters icon look the same to the user, so both select this tile.
    return !icon || std::holds_alternative<model::RoomIcon::Letters>(icon->value);
  }
  return icon == tileIcon(tile, colorSymbols);
}

model::RoomIcon tileIcon(const PictureTile& tile, bool colorSymbols) {
  switch (tile.kind) {
    case PictureTile::Kind::initials: return {model::RoomIcon::Letters{}};
    case PictureTile::Kind::symbol: return {model::RoomIcon::Symbol{tile.key, colorSymbols}};
    case PictureTile::Kind::emoji: return {model::RoomIcon::Emoji{tile.key}};
  }
  // Reached only with a kind outside the enum's values; initials are the fallback.
  return {model::RoomIcon::Letters{}};
}

QString initialsTileText(const QString& name, const std::optional<std::string>& roomTitle) {
  if (!name.isEmpty()) return QString::fromStdString(look::initials(name.toStdString()));
  // Only a missing title becomes "?"; a title that is present but empty is passed on as it is.
  return QString::fromStdString(look::initials(roomTitle.value_or("?")));
}

PreviewRow previewRow(bool photoDecodes, bool roomListed) {
  // A photo that decodes wins even when the room is not listed.
  if (photoDecodes) return PreviewRow::photo;
  return roomListed ? PreviewRow::preview : PreviewRow::nothing;
}

PreviewContent previewContent(const std::optional<model::RoomIcon>& icon, const QString& name, const std::string& color) {
  // Used only for a symbol or an emoji: an emoji with "default" stands on "slate", while initials
  // ignore the colour altogether.
  const std::string onColor = color == "default" ? std::string("slate") : color;
  if (icon) {
    if (const auto* symbol = std::get_if<model::RoomIcon::Symbol>(&icon->value)) {
      return {PreviewContent::Kind::symbol, {}, *symbol, onColor};
    }
    if (const auto* emoji = std::get_if<model::RoomIcon::Emoji>(&icon->value)) {
      return {PreviewContent::Kind::emoji, emoji->value, {}, onColor};
    }
  }
  // Reached with no icon or with Letters. The room's title plays no part here, unlike in
  // initialsTileText: an empty name gives the initials of "?".
  const std::string source = name.isEmpty() ? std::string("?") : name.toStdString();
  return {PreviewContent::Kind::initials, look::initials(source), {}, std::nullopt};
}

}  // namespace corvane::app::desktop
