/*
 * Plain functions over the sheet's choice: the toggle and the kind change edit it in place, the
 * others return texts, a flag or a plan and keep nothing between calls. The same trimming decides
 * whether a channel's name counts and which name is sent, so the button and the plan agree on what
 * is blank.
 */
#include "app/desktop/rooms/NewRoomRules.h"

#include <algorithm>

namespace corvane::app::desktop {

NewRoomKindTexts newRoomKindTexts(NewRoomKind kind) {
  switch (kind) {
    case NewRoomKind::dm:
      return {QStringLiteral("Message"), QStringLiteral("A private conversation with one person."), {}, {},
              QStringLiteral("Who"), QStringLiteral("Start")};
    case NewRoomKind::group:
      return {QStringLiteral("Group"), QStringLiteral("A few people, for a project or a conversation."),
              QStringLiteral("Group name"), QStringLiteral("Launch crew (optional)"), QStringLiteral("People"),
              QStringLiteral("Create")};
    case NewRoomKind::channel:
      return {QStringLiteral("Channel"), QStringLiteral("A team or topic people can be added to."),
              QStringLiteral("Channel name"), QStringLiteral("engineering"), QStringLiteral("People"),
              QStringLiteral("Create")};
  }
  // Reached only by a value outside the enumerators, since each case returns.
  return {};
}

model::RoomType roomTypeOf(NewRoomKind kind) {
  switch (kind) {
    case NewRoomKind::dm: return model::RoomType::dm;
    case NewRoomKind::group: return model::RoomType::group;
    case NewRoomKind::channel: return model::RoomType::channel;
  }
  return model::RoomType::group;
}

void toggleNewRoomPerson(NewRoomChoice& choice, const std::string& user) {
  std::vector<std::string>& picked = choice.picked;
  if (choice.kind == NewRoomKind::dm) {
    // Pressing A and then B leaves just B; pressing B again leaves nobody.
    if (picked.size() == 1 && picked.front() == user) {
      picked.clear();
    } else {
      picked.assign(1, user);
    }
    return;
  }
  if (std::find(picked.begin(), picked.end(), user) != picked.end()) {
    std::erase(picked, user);
  } else {
    picked.push_back(user);
  }
}

void changeNewRoomKind(NewRoomChoice& choice, NewRoomKind kind) {
  choice.kind = kind;
  if (kind == NewRoomKind::dm && choice.picked.size() > 1) choice.picked.clear();
}

namespace {

// A tab is a control character outside the Separator_Space category, so it is tested by itself; a
// no-break space is inside it.
bool isSpaceOrTab(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

}  // namespace

QString trimSpacesAndTabs(const QString& text) {
  qsizetype first = 0;
  qsizetype end = text.size();
  while (first < end && isSpaceOrTab(text[first])) ++first;
  while (end > first && isSpaceOrTab(text[end - 1])) --end;
  // For a tab, a space, "Crew" and a space, first is 2 and end is 6, giving 4 characters. In text
  // of blanks alone first reaches end, so the result is empty.
  return text.mid(first, end - first);
}

bool newRoomConfirmEnabled(const NewRoomChoice& choice, bool busy) {
  if (busy) return false;
  switch (choice.kind) {
    case NewRoomKind::dm: return choice.picked.size() == 1;
    case NewRoomKind::channel: return !trimSpacesAndTabs(choice.name).isEmpty();
    case NewRoomKind::group: return !choice.picked.empty();
  }
  return false;
}

NewRoomPlan planNewRoom(const NewRoomChoice& choice, const std::vector<model::RoomSummary>& rooms,
                        const std::function<std::optional<std::string>(const std::string& roomId)>& dmPartner) {
  if (choice.kind == NewRoomKind::dm && !choice.picked.empty()) {
    const std::string& partner = choice.picked.front();
    for (const model::RoomSummary& room : rooms) {
      // An empty optional never equals a string, so a room whose partner isn't known can't match,
      // and one that isn't active is passed over. The first match in the order of `rooms` wins.
      if (room.type == model::RoomType::dm && room.state == "active" && dmPartner(room.roomId) == partner) {
        return ExistingRoom{room.roomId};
      }
    }
  }
  RoomToCreate create{roomTypeOf(choice.kind), choice.picked, std::nullopt, std::nullopt};
  if (choice.kind != NewRoomKind::dm) {
    const QString trimmed = trimSpacesAndTabs(choice.name);
    // A blank name stays unset rather than going out as an empty string, as a group may be made
    // without one.
    if (!trimmed.isEmpty()) create.name = trimmed.toStdString();
    create.historyMode = choice.history;
  }
  return create;
}

}  // namespace corvane::app::desktop
