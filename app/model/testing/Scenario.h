#pragma once
// Test helper: a scenario, the people, rooms and messages of a test world written once as a JSON
// file under scenarios/ and read by the model's fakes and the screens' fakes alike.
//
//   {
//     "me": "me",
//     "people": [{"id": "me", "name": "Me"}, {"id": "ana", "name": "Ana Lima", "presence": "auto", "photo": 3}],
//     "rooms": [{"id": "g1", "type": "group", "name": "Team Plans", "members": ["me", "ana"],
//                "lastSeq": 2, "readSeq": 1}],
//     "messages": {"g1": [{"seq": 1, "id": "m1", "from": "ana", "at": "2026-12-14T03:00:00.000Z", "text": "Hi"},
//                         {"seq": 2, "id": "m2", "from": "me", "text": "Hello", "thread": "m1"}]}
//   }
//
// The reader is strict: an unknown key, a missing or mistyped field, a duplicate id, a room member
// or sender who is not among the people, or a message that points at no message of its room fails
// the whole file with its name and the field's path.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app::model::testing {

struct ScenarioPerson {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> presence;  // online with this status; absent: offline
  std::optional<std::int64_t> photo;    // the profile photo's version
};

struct ScenarioRoom {
  std::string id;
  std::string type;                  // "dm", "group", "channel" or "linked"
  std::optional<std::string> name;   // the name its room state gives it
  std::vector<std::string> members;  // ids of people
  std::uint64_t lastSeq = 0;         // absent in the file: the room's highest message seq
  std::optional<std::uint64_t> readSeq;
};

// One message; exactly one of its kinds: a text (optionally in a thread or replying to another
// message), an edit of `edits` with `text`, a reaction with `emoji` to `reactsTo`, or the deletion
// of `deletes`. Targets are message ids of the same room.
struct ScenarioMessage {
  std::uint64_t seq = 0;
  std::string id;
  std::string from;
  std::string at;  // an internet date-time; absent in the file: the Unix epoch
  std::optional<std::string> text;
  std::optional<std::string> thread;
  std::optional<std::string> replyTo;
  std::optional<std::string> edits;
  std::optional<std::string> reactsTo;
  std::optional<std::string> emoji;
  std::optional<std::string> deletes;
};

struct Scenario {
  std::string file;  // where it was read from, for messages
  std::string me;
  std::vector<ScenarioPerson> people;
  std::vector<ScenarioRoom> rooms;
  std::map<std::string, std::vector<ScenarioMessage>> messages;  // room id -> messages in file order

  const ScenarioPerson* person(std::string_view id) const;
  const ScenarioRoom* room(std::string_view id) const;
};

// Why a scenario was refused: the file, the path of the field ("rooms[1].members[0]") and what is
// wrong with it.
struct ScenarioError {
  std::string file;
  std::string field;
  std::string reason;
  // "file: field reason", the line a failing test prints.
  std::string message() const;
};

// Reads a scenario from JSON text; `file` names it in errors.
std::expected<Scenario, ScenarioError> parseScenario(std::string_view text, std::string_view file);
// Reads a scenario file.
std::expected<Scenario, ScenarioError> readScenarioFile(const std::filesystem::path& path);
// The folder of the scenario files of this source tree.
std::filesystem::path scenariosFolder();
// The scenario `name` of that folder ("team" reads team.json). A refused file throws a
// std::runtime_error with the error's message, which fails the test that asked for it.
Scenario loadScenario(std::string_view name);

}  // namespace corvane::app::model::testing
