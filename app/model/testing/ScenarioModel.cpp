/*
 * Turns a scenario into the values a model holds, then puts them into a model. scenarioValues
 * walks the people and the rooms, and chatMessage writes each room's messages as core messages,
 * which are kept as a batch and merged into that room's log. seedScenario copies the finished
 * values into the model's parts and leaves the batches alone.
 */
#include "app/model/testing/ScenarioModel.h"

#include <stdexcept>

#include "app/model/testing/ModelSeed.h"
#include "app/model/values/Payload.h"

namespace corvane::app::model::testing {

bridge::ChatMessage chatMessage(const std::string& room, const ScenarioMessage& message) {
  Payload payload;
  // An edit is tested for first because it carries text as well; text alone marks nothing, so
  // plain messages are what remains in the last branch.
  if (message.edits) {
    payload.kind = MessageKind::edit;
    payload.target = message.edits;
    payload.text = message.text;
  } else if (message.reactsTo) {
    payload.kind = MessageKind::reaction;
    payload.target = message.reactsTo;
    payload.emoji = message.emoji;
    // A scenario can only add a reaction, since it has no field for taking one back.
    payload.on = true;
  } else if (message.deletes) {
    payload.kind = MessageKind::deletion;
    payload.target = message.deletes;
  } else {
    payload.kind = MessageKind::message;
    payload.text = message.text;
    payload.threadRoot = message.thread;
    payload.replyTo = message.replyTo;
  }
  return bridge::ChatMessage{room,         message.seq, 1,          "dev-" + message.from,
                             message.from, message.id,  message.at, payload.json()};
}

ScenarioValues scenarioValues(const Scenario& scenario) {
  ScenarioValues values;
  values.me = scenario.me;
  for (const ScenarioPerson& person : scenario.people) {
    values.people[person.id] = Person{person.id, person.name, person.photo};
    if (person.presence) values.presence[person.id] = *person.presence;
  }
  for (const ScenarioRoom& room : scenario.rooms) {
    RoomSummary summary;
    summary.roomId = room.id;
    summary.type = RoomType::fromText(room.type);
    summary.historyMode = "full";
    summary.state = "active";
    summary.lastSeq = room.lastSeq;
    summary.readSeq = room.readSeq;
    values.rooms.push_back(std::move(summary));

    std::vector<RoomMember>& members = values.members[room.id];
    for (const std::string& member : room.members) members.push_back(RoomMember{member, "member"});

    const auto listed = scenario.messages.find(room.id);
    // A room without messages is skipped because operator[] would otherwise leave an empty batch
    // and log under its id.
    if (listed != scenario.messages.end() && !listed->second.empty()) {
      std::vector<bridge::ChatMessage>& batch = values.batches[room.id];
      for (const ScenarioMessage& message : listed->second) batch.push_back(chatMessage(room.id, message));
      values.logs[room.id].mergeMessages(batch, Instant{});
    }
    // A named room without messages gets its log here, on first access.
    if (room.name) {
      Payload state;
      state.kind = MessageKind::roomState;
      state.name = room.name;
      values.logs[room.id].apply(state, 0);
    }
  }
  return values;
}

void seedScenario(AppModel& model, const ScenarioValues& values) {
  if (model.ownUserId() != values.me) {
    throw std::runtime_error("the model's user is \"" + model.ownUserId() + "\", the scenario's me is \"" + values.me +
                             "\"");
  }
  const ModelSeed parts = seed(model);
  parts.directory().people.set(values.people);
  parts.directory().members.set(values.members);
  parts.presenceBoard().presence.set(values.presence);
  parts.histories().logs.set(values.logs);
  // The room list goes in last, when the people, members, presence and logs of its rooms are
  // already set.
  parts.directory().rooms.set(values.rooms);
}

}  // namespace corvane::app::model::testing
