/*
 * Decides which face a person or room shows and how large its contents are, from plain values and
 * without painting. userKind picks the branch in personFace, while roomFace tests its cases in a
 * fixed order and returns at the first that fits. For a room shown as a person it gives the user
 * id, and that person's own face is worked out separately.
 */
#include "app/desktop/components/AvatarRules.h"

#include "app/look/RoomLook.h"

namespace corvane::app::desktop {

UserKind userKind(std::string_view user) {
  // Tested before the general prefix, which these ids also match: "bot:ai-x" is an assistant,
  // while "bot:aide" falls to the next line as a bot.
  if (user == "bot:ai" || user.starts_with("bot:ai-")) return UserKind::assistant;
  if (user.starts_with("bot:") || user.starts_with("hook:")) return UserKind::bot;
  return UserKind::person;
}

HueGradient hueGradient(std::string_view key) {
  const int hue = look::avatarHue(key);
  // The second hue wraps to stay within Qt's 0 to 1 range: hue 350 gives (350 + 18) % 360 = 8.
  return {QColor::fromHsvF(static_cast<float>(hue) / 360.0f, 0.3f, 0.76f),
          QColor::fromHsvF(static_cast<float>((hue + 18) % 360) / 360.0f, 0.36f, 0.56f)};
}

PersonFace personFace(std::string_view user, std::string_view name, bool hasPhoto, double size) {
  if (hasPhoto) return {PersonFace::Kind::photo, "", "", 0};
  switch (userKind(user)) {
    case UserKind::assistant: return {PersonFace::Kind::assistant, "", "sparkles", 0.44 * size};
    case UserKind::bot: return {PersonFace::Kind::bot, "", "point.3.connected.trianglepath.dotted", 0.42 * size};
    case UserKind::person: break;
  }
  return {PersonFace::Kind::initials, look::initials(name), "", 0.38 * size};
}

RoomFace roomFace(const RoomAvatarInputs& room, double size) {
  RoomFace face;
  face.colorId = room.color.value_or("slate");
  if (room.icon) {
    // An image icon whose photo has not arrived passes none of the icon tests, so the room shows
    // its partner, channel sign or initials meanwhile.
    if (std::holds_alternative<model::RoomIcon::Image>(room.icon->value) && room.hasPhoto) {
      face.kind = RoomFace::Kind::photo;
      return face;
    }
    if (const auto* symbol = std::get_if<model::RoomIcon::Symbol>(&room.icon->value)) {
      face.kind = RoomFace::Kind::symbolArt;
      face.text = symbol->name;
      face.colorArt = symbol->color;
      face.contentSize = 0.56 * size;
      return face;
    }
    if (const auto* emoji = std::get_if<model::RoomIcon::Emoji>(&room.icon->value)) {
      face.kind = RoomFace::Kind::emoji;
      face.text = emoji->value;
      face.contentSize = 0.5 * size;
      return face;
    }
  }
  if (room.type == model::RoomType::dm && room.dmPartner) {
    face.kind = RoomFace::Kind::person;
    face.user = *room.dmPartner;
    face.online = room.partnerOnline;
    return face;
  }
  if (room.type == model::RoomType::dm && room.aiMember) {
    face.kind = RoomFace::Kind::person;
    face.user = *room.aiMember;
    return face;
  }
  if (room.type == model::RoomType::channel) {
    face.kind = RoomFace::Kind::channel;
    face.text = "number";
    face.contentSize = 0.42 * size;
    return face;
  }
  face.kind = RoomFace::Kind::initials;
  face.text = look::initials(room.title);
  face.contentSize = 0.36 * size;
  return face;
}

}  // namespace corvane::app::desktop
