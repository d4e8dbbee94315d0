// The scenario reader: the files of the scenarios folder read, a malformed file is refused with its
// name and the field's path, and a scenario becomes the model's values (threads, replies, edits,
// reactions and deletions merged as the core's messages would be).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/model/testing/Scenario.h"
#include "app/model/testing/ScenarioModel.h"

namespace corvane::app::model::testing {
namespace {

// A small world every malformed case below breaks in one place.
constexpr const char* kValid = R"({
  "me": "me",
  "people": [{"id": "me", "name": "Me"}, {"id": "ann", "name": "Ann", "presence": "away", "photo": 2}],
  "rooms": [{"id": "r1", "type": "group", "name": "Plans", "members": ["me", "ann"], "readSeq": 1}],
  "messages": {"r1": [
    {"seq": 1, "id": "m1", "from": "ann", "at": "2026-12-14T03:00:00.000Z", "text": "hi"},
    {"seq": 2, "id": "m2", "from": "me", "text": "yes", "thread": "m1"},
    {"seq": 3, "id": "m3", "from": "ann", "reactsTo": "m2", "emoji": "👍"},
    {"seq": 5, "id": "m5", "from": "me", "edits": "m2", "text": "yes!"},
    {"seq": 6, "id": "m6", "from": "ann", "text": "oops", "replyTo": "m1"},
    {"seq": 7, "id": "m7", "from": "ann", "deletes": "m6"}
  ]}
})";

// The defaults seen here are of two kinds: an absent optional field stays without a value, while
// lastSeq and a message's time are filled in.
TEST(ScenarioReader, ReadsEveryFieldAndFillsTheDefaults) {
  const auto read = parseScenario(kValid, "valid.json");
  ASSERT_TRUE(read.has_value()) << read.error().message();
  // A reference into the result, so read has to stay alive for as long as scenario is used.
  const Scenario& scenario = *read;
  EXPECT_EQ(scenario.file, "valid.json");
  EXPECT_EQ(scenario.me, "me");
  ASSERT_EQ(scenario.people.size(), 2u);
  EXPECT_EQ(scenario.people[1].name, std::optional<std::string>("Ann"));
  EXPECT_EQ(scenario.people[1].presence, std::optional<std::string>("away"));
  EXPECT_EQ(scenario.people[1].photo, std::optional<std::int64_t>(2));
  EXPECT_EQ(scenario.people[0].presence, std::nullopt);
  ASSERT_EQ(scenario.rooms.size(), 1u);
  // The text gives no lastSeq, so it comes from the highest seq, 7, and not from the number of
  // messages, which is 6 because seq 4 is skipped.
  EXPECT_EQ(scenario.rooms[0].lastSeq, 7u) << "the newest message's seq";
  EXPECT_EQ(scenario.rooms[0].readSeq, std::optional<std::uint64_t>(1));
  const std::vector<ScenarioMessage>& messages = scenario.messages.at("r1");
  ASSERT_EQ(messages.size(), 6u);
  // Message m2 gives no time and gets the epoch, not the time of m1 before it.
  EXPECT_EQ(messages[1].at, "1970-01-01T00:00:00.000Z") << "a line's own default time";
  EXPECT_EQ(messages[1].thread, std::optional<std::string>("m1"));
  EXPECT_EQ(messages[2].emoji, std::optional<std::string>("👍"));
}

TEST(ScenarioReader, EveryFileOfTheScenariosFolderReads) {
  // Counted so that the test cannot pass by finding nothing to read: a folder with no scenarios
  // would run the loop without a single check.
  std::size_t files = 0;
  // The iterator looks at the folder itself and not at folders inside it, so a scenario moved one
  // level down would no longer be read here.
  for (const auto& entry : std::filesystem::directory_iterator(scenariosFolder())) {
    if (entry.path().extension() != ".json") continue;
    ++files;
    const auto read = readScenarioFile(entry.path());
    EXPECT_TRUE(read.has_value()) << read.error().message();
  }
  EXPECT_GE(files, 2u);
  // This loader takes the bare name, without folder or extension, and reports failure by throwing
  // instead of returning an error.
  EXPECT_NO_THROW(loadScenario("team"));
}

TEST(ScenarioReader, AFileThatIsNotThereIsNamedInTheFailure) {
  const auto read = readScenarioFile(scenariosFolder() / "absent.json");
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error().message().find("absent.json: the file cannot be opened"), std::string::npos)
      << read.error().message();
  // The same failure by the throwing route: the exception's text must still name the file,
  // although the caller gave only "absent". An exception of another type would pass this handler
  // and fail the test.
  try {
    loadScenario("absent");
    ADD_FAILURE() << "a missing scenario loaded";
  } catch (const std::runtime_error& refused) {
    EXPECT_NE(std::string(refused.what()).find("absent.json"), std::string::npos) << refused.what();
  }
}

// Each case replaces one piece of the valid text: the file is refused naming that field.
TEST(ScenarioReader, RefusesMalformedFilesNamingTheField) {
  struct Case {
    const char* name;
    // The first place where the piece occurs is the one replaced, so it must be long enough to
    // reach the intended spot before any other match.
    std::string from;  // a piece of kValid
    // An empty string removes the piece, which is how most of the missing-field cases are made.
    std::string to;    // what it becomes
    // The path of the refused field: names joined by dots, list positions counted from 0 in
    // brackets, as in messages.r1[3].text. It is empty when the text is not JSON, since no field
    // can be named then.
    std::string field;
    std::string reason;  // words the reason holds
  };
  // One replacement can break several rules, and the expected field then fixes which is reported.
  // Renaming ann to me leaves the room with a member who is nobody, yet people[1].id is named;
  // renaming m2 to m1 leaves a reaction without its target, yet the repeated id is named. A
  // message with neither text nor another kind's key is treated as a text, hence its missing text.
  // The read mark of 9 is refused against a lastSeq of 7 that the file never states.
  const std::vector<Case> cases{
      {"not JSON", R"("me": "me",)", R"("me": "me")", "", "is not JSON"},
      {"a key twice", R"("me": "me",)", R"("me": "me", "me": "ann",)", "me", "used twice"},
      {"an unknown key", R"("me": "me",)", R"("me": "me", "you": "ann",)", "you", "not a field"},
      {"me missing", R"("me": "me",)", "", "me", "is missing"},
      {"me nobody", R"("me": "me",)", R"("me": "zed",)", "me", "\"zed\" is not one of the people"},
      {"me a number", R"("me": "me",)", R"("me": 7,)", "me", "is not a string"},
      {"people not a list",
       R"([{"id": "me", "name": "Me"}, {"id": "ann", "name": "Ann", "presence": "away", "photo": 2}])",
       R"({"id": "me"})", "people", "is not an array"},
      {"a person without id", R"({"id": "me", "name": "Me"})", R"({"name": "Me"})", "people[0].id", "is missing"},
      {"an empty id", R"({"id": "me", "name": "Me"})", R"({"id": "", "name": "Me"})", "people[0].id", "is empty"},
      {"a misspelt key", R"("presence": "away")", R"("presense": "away")", "people[1].presense", "not a field"},
      {"a photo as text", R"("photo": 2)", R"("photo": "2")", "people[1].photo", "not a whole number"},
      {"a person twice", R"({"id": "ann", "name": "Ann")", R"({"id": "me", "name": "Ann")", "people[1].id",
       "\"me\" is used twice"},
      {"a room without type", R"("type": "group", )", "", "rooms[0].type", "is missing"},
      {"an unknown room type", R"("type": "group")", R"("type": "team")", "rooms[0].type", "\"team\" is not dm"},
      {"a member nobody", R"(["me", "ann"])", R"(["me", "zed"])", "rooms[0].members[1]", "\"zed\" is not one of"},
      {"a member twice", R"(["me", "ann"])", R"(["me", "me"])", "rooms[0].members[1]", "listed twice"},
      {"members as text", R"(["me", "ann"])", R"("me, ann")", "rooms[0].members", "is not an array"},
      {"a read mark as text", R"("readSeq": 1)", R"("readSeq": "1")", "rooms[0].readSeq", "not a whole number"},
      {"a read mark after the end", R"("readSeq": 1)", R"("readSeq": 9)", "rooms[0].readSeq", "after lastSeq"},
      {"a last seq before a message", R"("readSeq": 1)", R"("readSeq": 1, "lastSeq": 3)", "rooms[0].lastSeq",
       "older than the room's message 7"},
      {"a room twice", R"("readSeq": 1}])", R"("readSeq": 1}, {"id": "r1", "type": "dm", "members": []}])",
       "rooms[1].id", "\"r1\" is used twice"},
      {"messages of no room", R"({"r1": [)", R"({"r1": [], "r2": [)", "messages.r2", "\"r2\" is not one of the rooms"},
      {"a message without seq", R"({"seq": 1, "id": "m1")", R"({"id": "m1")", "messages.r1[0].seq", "is missing"},
      {"a seq as text", R"({"seq": 1, "id": "m1")", R"({"seq": "1", "id": "m1")", "messages.r1[0].seq",
       "not a whole number"},
      {"a negative seq", R"({"seq": 1, "id": "m1")", R"({"seq": -1, "id": "m1")", "messages.r1[0].seq",
       "not a whole number"},
      {"a seq of 0", R"({"seq": 1, "id": "m1")", R"({"seq": 0, "id": "m1")", "messages.r1[0].seq", "is 0"},
      {"a seq twice", R"({"seq": 2, "id": "m2")", R"({"seq": 1, "id": "m2")", "messages.r1[1].seq", "1 is used twice"},
      {"an id twice", R"({"seq": 2, "id": "m2")", R"({"seq": 2, "id": "m1")", "messages.r1[1].id",
       "\"m1\" is used twice"},
      {"a sender nobody", R"("from": "ann", "at")", R"("from": "zed", "at")", "messages.r1[0].from",
       "\"zed\" is not one of the people"},
      {"a time without fraction", R"("2026-12-14T03:00:00.000Z")", R"("2026-12-14T03:00:00Z")", "messages.r1[0].at",
       "not a date-time"},
      {"a thread of no message", R"("thread": "m1")", R"("thread": "m9")", "messages.r1[1].thread",
       "\"m9\" is not a message of this room"},
      {"a reaction to no message", R"("reactsTo": "m2")", R"("reactsTo": "m9")", "messages.r1[2].reactsTo",
       "not a message of this room"},
      {"a reaction without emoji", R"("reactsTo": "m2", "emoji": "👍")", R"("reactsTo": "m2")", "messages.r1[2].emoji",
       "is missing"},
      {"an edit without text", R"("edits": "m2", "text": "yes!")", R"("edits": "m2")", "messages.r1[3].text",
       "is missing"},
      {"an edit in a thread", R"("edits": "m2", "text": "yes!")", R"("edits": "m2", "text": "yes!", "thread": "m1")",
       "messages.r1[3].thread", "does not go with an edit"},
      {"a text with an emoji", R"("text": "hi")", R"("text": "hi", "emoji": "👍")", "messages.r1[0].emoji",
       "does not go with a text"},
      {"a message of no kind", R"(, "text": "hi")", "", "messages.r1[0].text", "is missing"},
      {"a deletion of no message", R"("deletes": "m6")", R"("deletes": "m8")", "messages.r1[5].deletes",
       "not a message of this room"},
  };
  for (const Case& c : cases) {
    std::string text = kValid;
    const std::size_t at = text.find(c.from);
    // If the valid text is edited and a piece no longer occurs in it, the test stops here with the
    // case's name; replacing at npos would throw without saying which case it was.
    ASSERT_NE(at, std::string::npos) << c.name << ": the case's piece is not in the valid text";
    text.replace(at, c.from.size(), c.to);
    const auto read = parseScenario(text, "broken.json");
    // A result that was read holds no error to inspect, so the case is reported and skipped, and
    // the later cases still run.
    if (read.has_value()) {
      ADD_FAILURE() << c.name << ": read";
      continue;
    }
    EXPECT_EQ(read.error().file, "broken.json") << c.name;
    EXPECT_EQ(read.error().field, c.field) << c.name << ": " << read.error().message();
    // Only a few words of the reason are looked for, so its wording may change around them, while
    // the file and the field above must match exactly.
    EXPECT_NE(read.error().reason.find(c.reason), std::string::npos) << c.name << ": " << read.error().message();
    EXPECT_TRUE(read.error().message().starts_with("broken.json: ")) << c.name;
  }
}

// The messages reach the log as the core's would: a thread reply under its root, an edit and a
// reaction on their targets, a deletion, and the room's name as its state.
TEST(ScenarioValuesTest, MessagesMergeAsTheCoresWould) {
  const auto read = parseScenario(kValid, "valid.json");
  ASSERT_TRUE(read.has_value()) << read.error().message();
  const ScenarioValues values = scenarioValues(*read);
  ASSERT_EQ(values.rooms.size(), 1u);
  EXPECT_EQ(values.rooms[0].type, RoomType::group);
  EXPECT_EQ(values.rooms[0].lastSeq, 7u);
  // The photo 2 of the scenario becomes the person's avatar.
  EXPECT_EQ(values.people.at("ann"), (Person{"ann", "Ann", 2}));
  // Only people with a stated presence get an entry; me has none and must be absent from the map,
  // not present with an empty text.
  EXPECT_EQ(values.presence, (std::map<std::string, std::string>{{"ann", "away"}}));
  // The scenario lists members by id alone, so each gets the role "member", in the order listed.
  EXPECT_EQ(values.members.at("r1"), (std::vector<RoomMember>{{"me", "member"}, {"ann", "member"}}));
  // The batch keeps all six messages, the reaction, edit and deletion among them; only the log
  // below folds these into their targets.
  ASSERT_EQ(values.batches.at("r1").size(), 6u);
  // A message's sender is the person's id with "dev-" in front, while the log's reactions below
  // are kept under the plain id.
  EXPECT_EQ(values.batches.at("r1")[0].sender, "dev-ann");

  const RoomLog& log = values.logs.at("r1");
  EXPECT_EQ(log.name(), std::optional<std::string>("Plans"));
  std::vector<std::string> ids;
  for (const Line& line : log.lines()) ids.push_back(line.msgId);
  // The reaction m3, the edit m5 and the deletion m7 are gone as lines of their own, but the
  // deleted m6 keeps its place.
  EXPECT_EQ(ids, (std::vector<std::string>{"m1", "m2", "m6"})) << "control messages make no line";
  const Line& reply = log.lines()[1];
  ASSERT_TRUE(reply.payload.has_value());
  // The edit m5 names no thread, so the root m1 must survive from the first version of m2 while
  // the text changes from "yes" to "yes!".
  EXPECT_EQ(reply.payload->threadRoot, std::optional<std::string>("m1"));
  EXPECT_EQ(reply.payload->text, std::optional<std::string>("yes!"));
  EXPECT_TRUE(reply.edited);
  EXPECT_EQ(reply.reactions, (std::map<std::string, std::set<std::string>>{{"👍", {"ann"}}}));
  // The number is 2026-12-14T03:00:00Z in seconds since 1970: 20,801 whole days of 86,400 seconds
  // make 1,797,206,400, and three hours add 10,800.
  EXPECT_EQ(log.lines()[0].at, Instant{} + std::chrono::seconds(1'797'217'200));
  EXPECT_TRUE(log.lines()[2].deleted);
  // A deletion marks the line and leaves its payload readable, so what m6 replied to is still
  // known.
  EXPECT_EQ(log.lines()[2].payload->replyTo, std::optional<std::string>("m1"));
  // Only m2 counts: the root m1 is not among its own thread's lines, and m6, which answers m1
  // through replyTo, does not join the thread by that.
  EXPECT_EQ(log.threadLines("m1").size(), 1u);
}

}  // namespace
}  // namespace corvane::app::model::testing
