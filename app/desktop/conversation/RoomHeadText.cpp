/*
 * Turns room data handed in by the caller into the strings to show, keeping no state and reading
 * no model.
 */
#include "app/desktop/conversation/RoomHeadText.h"

#include "app/desktop/conversation/MessageRowSpec.h"
#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {

QStringList subtitleParts(const model::RoomSummary& room, const SubtitleInputs& inputs) {
  if (room.type == model::RoomType::dm && inputs.dmPartner) {
    // An offline partner gives no parts at all; a direct message whose partner was not found falls
    // through to the member count.
    if (!inputs.partnerPresence) return {};
    const std::string& status = *inputs.partnerPresence;
    if (status == "auto") return {QStringLiteral("Online")};
    return {inputs.presenceLabel ? inputs.presenceLabel(status) : look::utf8Text(status)};
  }
  QStringList parts;
  if (inputs.members) {
    std::size_t people = 0;
    for (const model::RoomMember& member : *inputs.members) {
      // One person and two bots read "1 member"; a list of bots alone reads "0 members".
      if (!isBotLike(member.userId)) ++people;
    }
    parts.push_back(people == 1 ? QStringLiteral("1 member") : QString::number(people) + QStringLiteral(" members"));
  }
  if (inputs.topic && !inputs.topic->empty()) parts.push_back(look::utf8Text(*inputs.topic));
  return parts;
}

WelcomeText welcomeText(const model::RoomSummary& room, const std::string& title, const std::optional<std::string>& topic) {
  WelcomeText text;
  text.title = look::utf8Text(title);
  if (topic && !topic->empty()) text.topic = look::utf8Text(*topic);
  text.encryption = QStringLiteral("Messages here are end-to-end encrypted. Only the people in this chat can read them.");
  // Any other history mode leaves newcomers unset, as an empty or absent topic leaves topic unset.
  if (room.historyMode == "from-join") text.newcomers = QStringLiteral("New members see messages from when they join.");
  return text;
}

}  // namespace corvane::app::desktop
