/*
 * Turns a scenario into lookup tables keyed by person or room. Rooms, logs, members and presence
 * are moved over from the scenario's values; names, photos, partners, assistants and titles are
 * worked out here. The order matters, because titleOf reads the half-built result: all names come
 * before the first room, and a room's partner and assistant before its title.
 */
#include "app/desktop/testing/ScreenScenario.h"

#include "app/model/testing/ScenarioModel.h"

namespace corvane::app::desktop::testing {
namespace {

// As the model's room membership tells them apart.
bool isBotOrHook(const std::string& user) { return user.starts_with("bot:") || user.starts_with("hook:"); }
// The hyphen matters: "bot:ai-x" is an assistant, "bot:aix" is only a bot.
bool isAssistant(const std::string& user) { return user == "bot:ai" || user.starts_with("bot:ai-"); }

std::string nameOf(const ScreenScenario& screens, const std::string& user) {
  const auto found = screens.names.find(user);
  return found == screens.names.end() || found->second.empty() ? user : found->second;
}

// The model's room titles: the name the room state gives, else by kind; a direct message is
// named after the other person, else its assistant.
std::string titleOf(const ScreenScenario& screens, const model::testing::Scenario& scenario,
                    const model::testing::ScenarioRoom& room) {
  // A given name wins for every type of room, direct messages included.
  if (room.name) return *room.name;
  if (room.type == "channel") return "Channel";
  if (room.type != "dm") return "Group";
  if (const auto partner = screens.partners.find(room.id); partner != screens.partners.end()) {
    return nameOf(screens, partner->second);
  }
  const auto assistant = screens.assistants.find(room.id);
  if (assistant == screens.assistants.end()) return "Direct message";
  // An assistant listed among the scenario's people goes by its name there, or its id when it has
  // none; only an unlisted one reaches the built-in name.
  if (scenario.person(assistant->second) != nullptr) return nameOf(screens, assistant->second);
  return assistant->second == "bot:ai" ? "Corvane AI" : assistant->second;
}

}  // namespace

ScreenScenario screenScenario(const model::testing::Scenario& scenario) {
  model::testing::ScenarioValues values = model::testing::scenarioValues(scenario);
  ScreenScenario screens;
  screens.me = scenario.me;
  screens.rooms = std::move(values.rooms);
  screens.logs = std::move(values.logs);
  screens.members = std::move(values.members);
  screens.presence = std::move(values.presence);
  for (const model::testing::ScenarioPerson& person : scenario.people) {
    // An empty name is none: the model shows the id.
    if (person.name && !person.name->empty()) screens.names[person.id] = *person.name;
    if (person.photo) screens.photos[person.id] = *person.photo;
  }
  for (const model::testing::ScenarioRoom& room : scenario.rooms) {
    for (const std::string& member : room.members) {
      // The first match in member order is kept, so reordering a room's members can change its
      // partner and title.
      if (room.type == "dm" && member != scenario.me && !isBotOrHook(member) && !screens.partners.contains(room.id)) {
        screens.partners[room.id] = member;
      }
      // Recorded for any type of room, though only a direct message's title uses it.
      if (isAssistant(member) && !screens.assistants.contains(room.id)) screens.assistants[room.id] = member;
    }
    screens.titles[room.id] = titleOf(screens, scenario, room);
  }
  return screens;
}

ScreenScenario loadScreenScenario(std::string_view name) { return screenScenario(model::testing::loadScenario(name)); }

}  // namespace corvane::app::desktop::testing
