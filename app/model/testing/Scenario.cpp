/*
 * Turns the JSON text of a scenario into a checked Scenario, or into a single ScenarioError naming
 * the field at fault. parseScenario parses the text and looks for repeated keys, then readScenario
 * walks the document through ObjectFields, which knows its own path and refuses unknown keys. The
 * order of reading matters: people come first, then rooms, then messages, because each step looks
 * its ids up in what the Scenario already holds. A failed check throws a Refusal from any depth,
 * and parseScenario catches it, so no half-read Scenario gets out. readScenarioFile and
 * loadScenario put file access in front of the same path.
 */
#include "app/model/testing/Scenario.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/model/values/IsoDate.h"
#include "testing/build_paths.h"

namespace corvane::app::model::testing {
namespace {

using Json = nlohmann::json;

// The first thing found wrong; caught once, at the top, and turned into the ScenarioError.
struct Refusal {
  std::string field;
  // Continues a sentence that begins with the field's path, so it starts with a verb or a quoted
  // value: "rooms[0].id" and "is missing".
  std::string reason;
};

// Being noreturn, it lets callers use a value right after its check without an else branch.
// Refusal doesn't derive from std::exception, so a handler for that type won't stop it.
[[noreturn]] void refuse(std::string field, std::string reason) { throw Refusal{std::move(field), std::move(reason)}; }

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string indexed(const std::string& path, std::size_t index) { return path + "[" + std::to_string(index) + "]"; }

// One JSON object of the file, read field by field; `path` names it in refusals.
class ObjectFields {
 public:
  ObjectFields(const Json& value, std::string path, std::initializer_list<std::string_view> known)
      : value_(value), path_(std::move(path)) {
    if (!value_.is_object()) refuse(path_, "is not an object");
    for (const auto& [key, unused] : value_.items()) {
      // A misspelled optional key would otherwise pass as absent and quietly take its default:
      // "lastseq" in the first room is refused as "rooms[0].lastseq".
      if (std::find(known.begin(), known.end(), key) == known.end()) refuse(at(key), "is not a field of this record");
    }
  }

  std::string at(std::string_view key) const {
    // The document itself has an empty path, so its keys stand alone ("people"), while deeper ones
    // are joined with a dot ("rooms[2].name").
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  }
  // Null only when the key is absent. A key whose value is JSON null is found, and the type checks
  // of the readers then refuse it.
  const Json* find(std::string_view key) const {
    const auto found = value_.find(key);
    return found == value_.end() ? nullptr : &*found;
  }
  const Json& required(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) refuse(at(key), "is missing");
    return *value;
  }

  std::string string(std::string_view key) const {
    const Json& value = required(key);
    if (!value.is_string()) refuse(at(key), "is not a string");
    // optString comes through here too, so an optional text is either absent or has content; an
    // empty one is refused in both cases.
    if (value.get_ref<const std::string&>().empty()) refuse(at(key), "is empty");
    return value.get<std::string>();
  }
  std::optional<std::string> optString(std::string_view key) const {
    if (find(key) == nullptr) return std::nullopt;
    return string(key);
  }
  std::optional<std::uint64_t> optUnsigned(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) return std::nullopt;
    // The parser stores whole numbers without a minus sign as unsigned, so -1 and 1.0 are both
    // refused here.
    if (!value->is_number_unsigned()) refuse(at(key), "is not a whole number of zero or more");
    return value->get<std::uint64_t>();
  }
  std::optional<std::int64_t> optInteger(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_number_integer()) refuse(at(key), "is not a whole number");
    // is_number_integer also holds for unsigned values, and get would wrap one that doesn't fit:
    // 9223372036854775808 would come out negative.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t{INT64_MAX}) {
      refuse(at(key), "is too large");
    }
    return value->get<std::int64_t>();
  }
  const Json& array(std::string_view key) const {
    const Json& value = required(key);
    if (!value.is_array()) refuse(at(key), "is not an array");
    return value;
  }

 private:
  // A reference into the parsed document, which must outlive this reader; the records built from
  // it hold copies.
  const Json& value_;
  std::string path_;
};

ScenarioPerson readPerson(const Json& value, const std::string& path) {
  const ObjectFields fields(value, path, {"id", "name", "presence", "photo"});
  ScenarioPerson person;
  person.id = fields.string("id");
  // A person may have an empty name: screens then show the id.
  if (const Json* name = fields.find("name")) {
    if (!name->is_string()) refuse(fields.at("name"), "is not a string");
    person.name = name->get<std::string>();
  }
  person.presence = fields.optString("presence");
  person.photo = fields.optInteger("photo");
  return person;
}

ScenarioRoom readRoom(const Json& value, const std::string& path, const Scenario& scenario) {
  const ObjectFields fields(value, path, {"id", "type", "name", "members", "lastSeq", "readSeq"});
  ScenarioRoom room;
  room.id = fields.string("id");
  room.type = fields.string("type");
  static const std::set<std::string, std::less<>> types{"dm", "group", "channel", "linked"};
  if (!types.contains(room.type)) {
    refuse(fields.at("type"), inQuotes(room.type) + " is not dm, group, channel or linked");
  }
  room.name = fields.optString("name");
  const Json& members = fields.array("members");
  for (std::size_t index = 0; index < members.size(); ++index) {
    const std::string field = indexed(fields.at("members"), index);
    if (!members[index].is_string()) refuse(field, "is not a string");
    const std::string member = members[index].get<std::string>();
    // Looks only at the people read so far, so the whole people list has to be in the scenario
    // before the first room is read.
    if (scenario.person(member) == nullptr) refuse(field, inQuotes(member) + " is not one of the people");
    if (std::find(room.members.begin(), room.members.end(), member) != room.members.end()) {
      refuse(field, inQuotes(member) + " is listed twice");
    }
    room.members.push_back(member);
  }
  // The 0 stands in for an absent lastSeq and can't be told from a written 0 afterwards;
  // readScenario therefore asks the JSON again before filling it in.
  room.lastSeq = fields.optUnsigned("lastSeq").value_or(0);
  room.readSeq = fields.optUnsigned("readSeq");
  return room;
}

ScenarioMessage readMessage(const Json& value, const std::string& path, const Scenario& scenario) {
  const ObjectFields fields(
      value, path, {"seq", "id", "from", "at", "text", "thread", "replyTo", "edits", "reactsTo", "emoji", "deletes"});
  ScenarioMessage message;
  // Refuses an absent seq first, so the optional dereferenced on the next line has a value.
  fields.required("seq");
  message.seq = *fields.optUnsigned("seq");
  // readScenario starts its search for the newest seq at 0, which so means a room without
  // messages.
  if (message.seq == 0) refuse(fields.at("seq"), "is 0; seqs start at 1");
  message.id = fields.string("id");
  message.from = fields.string("from");
  if (scenario.person(message.from) == nullptr) {
    refuse(fields.at("from"), inQuotes(message.from) + " is not one of the people");
  }
  message.at = fields.optString("at").value_or("1970-01-01T00:00:00.000Z");
  if (!parseInternetDateTime(message.at, Fraction::required)) {
    refuse(fields.at("at"), inQuotes(message.at) + " is not a date-time such as 2026-12-14T03:00:00.000Z");
  }
  message.text = fields.optString("text");
  message.thread = fields.optString("thread");
  message.replyTo = fields.optString("replyTo");
  message.edits = fields.optString("edits");
  message.reactsTo = fields.optString("reactsTo");
  message.emoji = fields.optString("emoji");
  message.deletes = fields.optString("deletes");

  // Exactly one kind, with the fields of that kind only.
  const auto only = [&](std::string_view kind, std::initializer_list<std::string_view> allowed) {
    // Goes by the keys present in the JSON and names the first one that doesn't fit: an edit with
    // a "thread" is refused at its thread field.
    for (const std::string_view key : {"text", "thread", "replyTo", "edits", "reactsTo", "emoji", "deletes"}) {
      if (fields.find(key) != nullptr && std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
        refuse(fields.at(key), "does not go with " + std::string(kind));
      }
    }
  };
  // The first kind that matches decides which fields are allowed, so a record with both edits and
  // reactsTo is read as an edit. With a text, it is then refused for its reactsTo.
  if (message.edits) {
    fields.required("text");
    only("an edit", {"edits", "text"});
  } else if (message.reactsTo) {
    fields.required("emoji");
    only("a reaction", {"reactsTo", "emoji"});
  } else if (message.deletes) {
    only("a deletion", {"deletes"});
  } else {
    if (!message.text) refuse(fields.at("text"), "is missing (or edits, reactsTo or deletes)");
    only("a text", {"text", "thread", "replyTo"});
  }
  return message;
}

// A room's messages: seqs and ids once each, every target a message of the room.
std::vector<ScenarioMessage> readRoomMessages(const Json& value, const std::string& path, const Scenario& scenario) {
  if (!value.is_array()) refuse(path, "is not an array");
  std::vector<ScenarioMessage> messages;
  std::set<std::uint64_t> seqs;
  std::set<std::string, std::less<>> ids;
  for (std::size_t index = 0; index < value.size(); ++index) {
    const std::string at = indexed(path, index);
    ScenarioMessage message = readMessage(value[index], at, scenario);
    if (!seqs.insert(message.seq).second) refuse(at + ".seq", std::to_string(message.seq) + " is used twice");
    if (!ids.insert(message.id).second) refuse(at + ".id", inQuotes(message.id) + " is used twice");
    messages.push_back(std::move(message));
  }
  // A second pass, because ids is complete only now: a message may name one that stands later in
  // the list, such as the first replying to the second.
  for (std::size_t index = 0; index < messages.size(); ++index) {
    const ScenarioMessage& message = messages[index];
    const std::pair<const char*, const std::optional<std::string>*> targets[] = {{"thread", &message.thread},
                                                                                 {"replyTo", &message.replyTo},
                                                                                 {"edits", &message.edits},
                                                                                 {"reactsTo", &message.reactsTo},
                                                                                 {"deletes", &message.deletes}};
    for (const auto& [key, target] : targets) {
      if (*target && !ids.contains(**target)) {
        refuse(indexed(path, index) + "." + key, inQuotes(**target) + " is not a message of this room");
      }
    }
  }
  return messages;
}

Scenario readScenario(const Json& document, std::string file) {
  const ObjectFields top(document, "", {"me", "people", "rooms", "messages"});
  Scenario scenario;
  scenario.file = std::move(file);

  const Json& people = top.array("people");
  for (std::size_t index = 0; index < people.size(); ++index) {
    const std::string path = indexed("people", index);
    ScenarioPerson person = readPerson(people[index], path);
    // Checked before the person is added; afterwards the lookup would find the new entry itself
    // and refuse every person.
    if (scenario.person(person.id) != nullptr) refuse(path + ".id", inQuotes(person.id) + " is used twice");
    scenario.people.push_back(std::move(person));
  }
  scenario.me = top.string("me");
  if (scenario.person(scenario.me) == nullptr) refuse("me", inQuotes(scenario.me) + " is not one of the people");

  const Json& rooms = top.array("rooms");
  for (std::size_t index = 0; index < rooms.size(); ++index) {
    const std::string path = indexed("rooms", index);
    ScenarioRoom room = readRoom(rooms[index], path, scenario);
    if (scenario.room(room.id) != nullptr) refuse(path + ".id", inQuotes(room.id) + " is used twice");
    scenario.rooms.push_back(std::move(room));
  }

  // Messages may be left out altogether, and a room without an entry here simply has none.
  if (const Json* messages = top.find("messages")) {
    if (!messages->is_object()) refuse("messages", "is not an object of room ids");
    for (const auto& [roomId, list] : messages->items()) {
      const std::string path = "messages." + roomId;
      if (scenario.room(roomId) == nullptr) refuse(path, inQuotes(roomId) + " is not one of the rooms");
      scenario.messages[roomId] = readRoomMessages(list, path, scenario);
    }
  }
  // A room's last seq is its newest message's unless the file says otherwise.
  for (std::size_t index = 0; index < scenario.rooms.size(); ++index) {
    // The same index fits both lists, since each entry of the JSON array either added exactly one
    // room or ended the reading.
    ScenarioRoom& room = scenario.rooms[index];
    const auto listed = scenario.messages.find(room.id);
    std::uint64_t newest = 0;
    if (listed != scenario.messages.end()) {
      for (const ScenarioMessage& message : listed->second) newest = std::max(newest, message.seq);
    }
    // Tests for the key, not for 0. With a newest message of 7, an absent lastSeq becomes 7, a
    // written 9 stays, and a written 5 or 0 is refused.
    if (rooms[index].contains("lastSeq")) {
      if (room.lastSeq < newest) {
        refuse(indexed("rooms", index) + ".lastSeq", "is older than the room's message " + std::to_string(newest));
      }
    } else {
      room.lastSeq = newest;
    }
    // Has to follow the step above, as the limit may have just been derived. In a room with
    // neither messages nor lastSeq, only a readSeq of 0 passes.
    if (room.readSeq && *room.readSeq > room.lastSeq) refuse(indexed("rooms", index) + ".readSeq", "is after lastSeq");
  }
  return scenario;
}

}  // namespace

// The pointer leads into the people vector, so adding a person may leave it dangling; use it
// before the list grows.
const ScenarioPerson* Scenario::person(std::string_view id) const {
  const auto found = std::find_if(people.begin(), people.end(), [id](const ScenarioPerson& p) { return p.id == id; });
  return found == people.end() ? nullptr : &*found;
}

const ScenarioRoom* Scenario::room(std::string_view id) const {
  const auto found = std::find_if(rooms.begin(), rooms.end(), [id](const ScenarioRoom& r) { return r.id == id; });
  return found == rooms.end() ? nullptr : &*found;
}

std::string ScenarioError::message() const {
  // An empty field means the file as a whole, which gives "a.json: the file is not JSON";
  // otherwise it reads like "a.json: rooms[0].id is missing".
  return file + ": " + (field.empty() ? std::string("the file") : field) + " " + reason;
}

std::expected<Scenario, ScenarioError> parseScenario(std::string_view text, std::string_view file) {
  // The parser keeps the last of two equal keys; a scenario names each thing once, so a repeated
  // key (a room's messages listed twice, say) is refused instead.
  std::vector<std::set<std::string>> keysOfOpenObjects;
  std::optional<std::string> repeatedKey;
  // Keeps one set of keys for each object still open, innermost last. The same key in two
  // different objects is fine, as in {"a":{"x":1},"b":{"x":2}}; only a repeat within one set is
  // noted, and the first such repeat is kept.
  const Json::parser_callback_t noteKeys = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) keysOfOpenObjects.emplace_back();
    if (event == Json::parse_event_t::object_end && !keysOfOpenObjects.empty()) keysOfOpenObjects.pop_back();
    if (event == Json::parse_event_t::key && !keysOfOpenObjects.empty() &&
        !keysOfOpenObjects.back().insert(parsed.get<std::string>()).second && !repeatedKey) {
      repeatedKey = parsed.get<std::string>();
    }
    // Returning false would make the parser drop the value from the document.
    return true;
  };
  // With exceptions off, a syntax error gives a discarded value. It is tested before repeatedKey,
  // so broken text is reported as such even if a key was repeated before the break.
  const Json document = Json::parse(text, noteKeys, /*allow_exceptions=*/false);
  if (document.is_discarded()) return std::unexpected(ScenarioError{std::string(file), "", "is not JSON"});
  if (repeatedKey) {
    return std::unexpected(ScenarioError{std::string(file), *repeatedKey, "is a key used twice in one object"});
  }
  try {
    return readScenario(document, std::string(file));
  } catch (const Refusal& refusal) {
    return std::unexpected(ScenarioError{std::string(file), refusal.field, refusal.reason});
  }
}

std::expected<Scenario, ScenarioError> readScenarioFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(ScenarioError{path.string(), "", "cannot be opened"});
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file leaves text empty, which the parser rejects, so it is reported as not JSON.
  return parseScenario(text.str(), path.string());
}

std::filesystem::path scenariosFolder() { return corvane::build_paths::scenarios_dir; }

Scenario loadScenario(std::string_view name) {
  // The name comes without its extension: "basic" reads basic.json in the scenarios folder. A
  // failure becomes an exception here, so callers get a Scenario without having to check for an
  // error.
  auto read = readScenarioFile(scenariosFolder() / (std::string(name) + ".json"));
  if (!read) throw std::runtime_error(read.error().message());
  return std::move(*read);
}

}  // namespace corvane::app::model::testing
