#pragma once
// The texts of the room header's subtitle and of the welcome card at the start of a history.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/model/values/RoomSummary.h"

namespace corvane::app::desktop {

struct SubtitleInputs {
  // The other person of a direct message, when found.
  std::optional<std::string> dmPartner;
  // The partner's presence status while online; none while offline.
  std::optional<std::string> partnerPresence;
  // The room's members; none while not loaded.
  const std::vector<model::RoomMember>* members = nullptr;
  std::optional<std::string> topic;
  // A presence status as a person reads it ("Busy", "Away", ...).
  std::function<QString(const std::string& status)> presenceLabel;
};

// The subtitle's parts before the lock and "Encrypted": a direct message's partner presence
// ("Online" for "auto"), else the count of people ("1 member", "3 members"; bots and webhooks
// are not people) and the topic.
QStringList subtitleParts(const model::RoomSummary& room, const SubtitleInputs& inputs);

// The welcome card's texts.
struct WelcomeText {
  QString title;
  std::optional<QString> topic;  // present and not empty
  QString encryption;            // always
  std::optional<QString> newcomers;  // rooms that hide history from newcomers
  bool operator==(const WelcomeText&) const = default;
};
WelcomeText welcomeText(const model::RoomSummary& room, const std::string& title, const std::optional<std::string>& topic);

}  // namespace corvane::app::desktop
