// The demo's people inside the service: the rooms and welcome a new person gets, the replies to
// their messages (the assistant's in a room with it), and both after a restart.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devservice/server/demo_seed.h"
#include "devservice/server/local_client.h"
#include "devservice/server/task_pump.h"
#include "json/read.h"
#include "json/write.h"
#include "server_fixture.h"

namespace corvane::devservice::server::testing {
namespace {

using ChatEvent = ffi_types::ChatEvent;

// A message another person's device read, with what its payload says.
struct ReadMessage {
  std::string room;
  std::string user;
  std::string msg_id;
  // Stays empty when the message has no payload that parses or the payload lacks the field; the
  // same holds for the three fields below.
  std::string kind;
  std::string text;
  // Filled from the payload's "name", which the group's "room-state" message carries.
  std::string name;
  // The id of the message being answered, from the payload's "replyTo"; reply_to() finds a reply
  // by it.
  std::string reply_to;
};

// Goes through the JSON writer instead of joining strings, so quotes, backslashes and multi-byte
// characters in `text` still give a valid payload.
std::string payload_text(std::string text) {
  return json::json_text(json::Value(json::Value::Object{{"kind", "message"}, {"text", std::move(text)}}));
}

// `times` counts pieces, not bytes: repeated("é", 150) is 150 characters in 300 bytes. Zero times
// gives an empty string.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Runs the demo service and one outside client, "you", in the same process. What the client hears
// lands in `events_`, and the helpers read their answers from that record while run_until() waits.
// Replies are held in `waiting_replies_`, so a test can look at the time between typing and reply
// without a real delay.
class DemoSeedTest : public ServerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The replies' delay is the test's: each waits until the test lets it go.
    reply_timer_ = [this](std::chrono::milliseconds delay, std::function<void()> fire) {
      // Recorded and not waited for, so a test can compare the delay asked for with
      // DemoSeed::kReplyDelay while running at its own speed.
      delays_.push_back(delay);
      waiting_replies_.push_back(std::move(fire));
    };
    // Comes after the timer is set, so the peers of the server started here have their replies
    // held from the first one.
    ASSERT_NO_FATAL_FAILURE(start_demo());
  }
  void TearDown() override {
    // The client was built on the server's chat and state, so it goes before the base fixture
    // takes its own things down.
    leave();
    ServerTest::TearDown();
  }

  // A fatal assertion returns from this function only, not from its caller. Callers therefore wrap
  // it in ASSERT_NO_FATAL_FAILURE, or a test would go on without a demo.
  void start_demo() {
    ASSERT_NO_FATAL_FAILURE(start(0, {"--seed", "demo"}));
    ASSERT_NE(server().demo(), nullptr);
    // The demo is ready some time after the server starts. On a timeout the message shows what
    // each of the three clients reported, since any one of them can hold it up.
    ASSERT_TRUE(run_until([&] { return server().demo()->ready(); }, 60'000))
        << server().demo()->echo().failure().value_or("") << " / "
        << server().demo()->mirror().failure().value_or("") << " / "
        << server().demo()->assistant().failure().value_or("");
  }

  // "you": another person's first device, a client like the demo's own, in the test.
  void join() {
    // The client is given `*pump_`, so the pump has to exist first. join() can run again after
    // leave(), which resets both.
    pump_ = std::make_unique<TaskPump>();
    you_ = std::make_unique<LocalClient>(server().chat(), server().state(), *pump_, "you",
                                         [this](const ChatEvent& event) { events_.push_back(event); });
    you_->start();
    ASSERT_TRUE(run_until([&] { return you_->connected(); }, 60'000)) << you_->failure().value_or("");
  }
  void leave() {
    // The pump goes before the client, because tasks spawned on it, as in send() and make_room(),
    // were given the client's session. Plain member destruction would run the other way round, as
    // `you_` is declared after `pump_`, so leave() has to be called first.
    pump_.reset();
    you_.reset();
  }
  void restart_all() {
    leave();
    stop();
    // Drops what was heard before the restart, so that welcomes() afterwards shows only what came
    // since. Without this the first two welcomes would look like second ones.
    events_.clear();
    ASSERT_NO_FATAL_FAILURE(start_demo());
    ASSERT_NO_FATAL_FAILURE(join());
  }

  // Builds the list anew from `events_` on each call, in the order the events came. Events of
  // other kinds are left out, but a message whose payload is absent or does not parse stays in,
  // with its payload fields empty.
  std::vector<ReadMessage> messages() const {
    std::vector<ReadMessage> out;
    for (const ChatEvent& event : events_) {
      const auto* message = std::get_if<ChatEvent::Message>(&event.value);
      if (message == nullptr) continue;
      ReadMessage read{message->message.room, message->message.user, message->message.msg_id, {}, {}, {}, {}};
      if (const auto payload = json::parse_json_value(message->message.payload_json.value_or(""))) {
        // Pairs each payload field with the member it fills. A field that is not found leaves its
        // member as the empty string.
        for (auto [field, into] : {std::pair{"kind", &read.kind}, std::pair{"text", &read.text},
                                   std::pair{"name", &read.name}, std::pair{"replyTo", &read.reply_to}}) {
          if (const std::string* value = payload->find_text(field)) *into = *value;
        }
      }
      out.push_back(std::move(read));
    }
    return out;
  }
  std::vector<ReadMessage> welcomes() const {
    std::vector<ReadMessage> out;
    // The list is a temporary that lives until the loop ends, so its elements can be moved out.
    for (ReadMessage& message : messages()) {
      // Picks by text alone, whoever sent it and in whichever room; the tests check the sender and
      // the rooms themselves.
      if (message.text == DemoSeed::kWelcomeText) out.push_back(std::move(message));
    }
    return out;
  }
  // The demo rooms of "you", once both welcomes came: the "dm" and the "group".
  std::pair<std::string, std::string> demo_rooms() {
    // A timeout fails the test but does not stop it here, as the function returns a value. The
    // rooms may then be empty strings, which is why the tests assert on them before use.
    EXPECT_TRUE(run_until([&] { return welcomes().size() >= 2; }, 60'000)) << welcomes().size();
    std::string dm;
    std::string group;
    for (const ReadMessage& welcome : welcomes()) {
      // The message does not tell what type its room is, so the service is asked. Any type other
      // than "dm" is taken as the group.
      const auto type = server().chat().service().room_type(welcome.room);
      (type == "dm" ? dm : group) = welcome.room;
    }
    return {dm, group};
  }

  // Sends `text` as "you" in `room`: the message's id.
  std::string say(const std::string& room, const std::string& text) { return send(room, payload_text(text)); }
  std::string send(const std::string& room, const std::string& payload) {
    // Empty means the send has not finished, while an empty string inside means it finished and
    // failed. The wait below thus ends on either outcome instead of running to its timeout on a
    // failure.
    std::optional<std::string> sent;
    pump_->spawn(session::ChatSession::send(you_->session(), room, payload),
                 [&sent](std::expected<session::SessionResult<ffi_types::SentMessage>, async::FutureError> done) {
                   // There are two layers to get through: the outer one fails when the task itself
                   // did, the inner one when the session refused the message. Both end as an empty
                   // id.
                   sent = done && *done ? (*done)->msg_id : std::string();
                 });
    EXPECT_TRUE(run_until([&] { return sent.has_value(); }, 30'000));
    EXPECT_FALSE(sent.value_or("").empty()) << "the message was not sent";
    return sent.value_or("");
  }
  bool typed(const std::string& room, const std::string& user) const {
    return std::any_of(events_.begin(), events_.end(), [&](const ChatEvent& event) {
      const auto* typing = std::get_if<ChatEvent::Typing>(&event.value);
      return typing != nullptr && typing->room == room && typing->user == user;
    });
  }
  // Lets the replies waiting for their delay go.
  void let_replies_go() {
    // Taken out before any is run: a callback that queues another reply then adds to the member
    // and not to the list being walked, and that reply waits for the next call.
    auto due = std::move(waiting_replies_);
    // A moved-from vector is valid but its contents are unspecified; clearing makes it surely
    // empty.
    waiting_replies_.clear();
    for (auto& fire : due) fire();
  }
  // The reply to `msg_id`, once it came.
  std::optional<ReadMessage> reply_to(const std::string& msg_id) {
    std::optional<ReadMessage> found;
    run_until(
        [&] {
          // Searches all messages again on each turn of the wait. No reply within 30 seconds gives
          // an empty optional, not a failure, so the caller decides what that means.
          for (const ReadMessage& message : messages()) {
            if (message.reply_to == msg_id) found = message;
          }
          return found.has_value();
        },
        30'000);
    return found;
  }
  // Sends `text` into the room and lets the reply go: the reply, checked to come from `replier`
  // after its typing.
  std::optional<ReadMessage> exchange(const std::string& room, const std::string& text, const std::string& replier) {
    return exchange_payload(room, payload_text(text), replier);
  }
  std::optional<ReadMessage> exchange_payload(const std::string& room, const std::string& payload,
                                              const std::string& replier) {
    // `events_` keeps the typing of earlier exchanges in the same room, so only a rise above this
    // count shows typing for the new message.
    const std::size_t typings_before = count_typing(room, replier);
    const std::string msg_id = send(room, payload);
    // The reply is still held at this point, so typing seen now must have come before it.
    EXPECT_TRUE(run_until([&] { return count_typing(room, replier) > typings_before; }, 30'000))
        << replier << " did not type first";
    // Matters most in the group, where echo and mirror both read the message: a second peer
    // answering too would make this two.
    EXPECT_EQ(waiting_replies_.size(), 1u) << "one reply, from one of the two";
    // Looks for the message's id anywhere in the raw payload, so a reply counts however it refers
    // to the message. This has to run before the replies are let go.
    EXPECT_FALSE(std::any_of(events_.begin(), events_.end(), [&](const ChatEvent& event) {
      const auto* message = std::get_if<ChatEvent::Message>(&event.value);
      return message != nullptr && message->message.user == replier && message->message.room == room &&
             message->message.payload_json.value_or("").find(msg_id) != std::string::npos;
    })) << "no reply before its delay";
    let_replies_go();
    std::optional<ReadMessage> reply = reply_to(msg_id);
    EXPECT_TRUE(reply.has_value()) << "no reply to " << payload;
    // The reply may be missing, and the expectation above does not stop the function, so it is
    // only read when present. The caller gets the empty optional and can assert on it.
    if (reply) {
      EXPECT_EQ(reply->user, replier);
      EXPECT_EQ(reply->room, room);
      EXPECT_EQ(reply->kind, "message");
    }
    return reply;
  }
  std::size_t count_typing(const std::string& room, const std::string& user) const {
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), [&](const ChatEvent& event) {
      const auto* typing = std::get_if<ChatEvent::Typing>(&event.value);
      return typing != nullptr && typing->room == room && typing->user == user;
    }));
  }
  // A room "you" makes with these members.
  std::string make_room(const std::string& kind, const std::string& members_json) {
    std::optional<std::string> made;
    pump_->spawn(session::ChatSession::create_room(you_->session(), kind, members_json, std::nullopt, std::nullopt),
                 [&made](std::expected<session::SessionResult<std::string>, async::FutureError> done) {
                   // The first star unwraps the task's outcome and the second the session's, which
                   // leaves the room's id. A failure at either level becomes an empty string,
                   // which ends the wait and fails the check below.
                   made = done && *done ? **done : std::string();
                 });
    EXPECT_TRUE(run_until([&] { return made.has_value(); }, 30'000));
    EXPECT_FALSE(made.value_or("").empty()) << "the room was not made";
    return made.value_or("");
  }
  // Counts the "roomId" keys in the raw listing instead of parsing it: a body with three of them
  // gives 3. The status is not looked at and a body without the key gives 0, so the number serves
  // for comparing before and after, not as proof that the listing worked.
  std::size_t rooms_of_you() {
    const HttpResponse rooms = server().chat().handle("you", "GET", "/rooms", {}, std::nullopt);
    std::size_t count = 0;
    for (std::size_t at = rooms.body.find("\"roomId\""); at != std::string::npos;
         at = rooms.body.find("\"roomId\"", at + 1)) {
      ++count;
    }
    return count;
  }

  // Grows over the whole test, one entry for each reply the peers schedule, and is kept across a
  // restart.
  std::vector<std::chrono::milliseconds> delays_;
  std::vector<std::function<void()>> waiting_replies_;
  std::vector<ChatEvent> events_;
  std::unique_ptr<TaskPump> pump_;
  std::unique_ptr<LocalClient> you_;
};

TEST_F(DemoSeedTest, AFirstDeviceGetsBothRoomsWithEchosWelcome) {
  ASSERT_NO_FATAL_FAILURE(join());
  const auto [dm, group] = demo_rooms();
  ASSERT_FALSE(dm.empty());
  ASSERT_FALSE(group.empty());
  for (const ReadMessage& welcome : welcomes()) EXPECT_EQ(welcome.user, "echo");
  // demo_rooms() waits for at least two welcomes; this rules out a third one so far.
  EXPECT_EQ(welcomes().size(), 2u);
  const auto dm_view = server().chat().service().room(dm);
  const auto group_view = server().chat().service().room(group);
  ASSERT_TRUE(dm_view && group_view);
  // Compared as sets, since the order in which the service lists members is not part of the check.
  EXPECT_EQ(std::set<std::string>(dm_view->members.begin(), dm_view->members.end()),
            (std::set<std::string>{"echo", "you"}));
  EXPECT_EQ(std::set<std::string>(group_view->members.begin(), group_view->members.end()),
            (std::set<std::string>{"echo", "mirror", "you"}));
  // The group carries its name, and the welcome is the first message in each room.
  std::map<std::string, std::vector<ReadMessage>> by_room;
  // Messages are appended in the order they came, so front() is the first one "you" read in that
  // room.
  for (ReadMessage& message : messages()) by_room[message.room].push_back(std::move(message));
  // Guards the two front() calls below, which are undefined on an empty vector.
  ASSERT_FALSE(by_room[group].empty());
  EXPECT_EQ(by_room[group].front().kind, "room-state");
  EXPECT_EQ(by_room[group].front().name, DemoSeed::kTeamName);
  for (const std::string& room : {dm, group}) {
    // Skips "room-state" entries, which come ahead of the welcome in the group.
    const auto first = std::find_if(by_room[room].begin(), by_room[room].end(),
                                    [](const ReadMessage& message) { return message.kind == "message"; });
    ASSERT_NE(first, by_room[room].end());
    EXPECT_EQ(first->text, DemoSeed::kWelcomeText);
  }
  EXPECT_TRUE(server().demo()->welcomed("you"));
  // The demo's people, the assistant among them, are listed with their names.
  std::map<std::string, std::string> names;
  const auto people = server().state().people();
  ASSERT_TRUE(people.has_value());
  // The whole map is compared below, so an extra person fails as well as a missing one. "you" has
  // joined by now and is not expected in the list.
  for (const StateStore::Person& person : *people) names[person.user] = person.name;
  EXPECT_EQ(names, (std::map<std::string, std::string>{
                       {"echo", "Echo"}, {"mirror", "Mirror"}, {std::string(DemoSeed::kAssistant), "Corvane AI"}}));
}

TEST_F(DemoSeedTest, EchoAnswersInTheDmAndMirrorInTheGroupQuotingTheMessage) {
  ASSERT_NO_FATAL_FAILURE(join());
  const auto [dm, group] = demo_rooms();
  ASSERT_FALSE(dm.empty());
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"hello", "hello"},
      {repeated("a", 250), repeated("a", 200)},
      // Characters, not bytes: two- and four-byte sequences count one each and are never split.
      {repeated("é", 150) + repeated("😀", 100), repeated("é", 150) + repeated("😀", 50)},
      {repeated("€", 200), repeated("€", 200)},
  };
  // All cases share one room, so each exchange also has to tell its reply from the earlier ones by
  // the id it answers. The third case sends 250 characters and gets 200 back: 150 of two bytes and
  // 50 of four, 500 bytes in all.
  for (const auto& each : cases) {
    const auto reply = exchange(dm, each.text, "echo");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->text, std::string(DemoSeed::kReplyPrefix) + each.quoted);
  }
  const auto in_group = exchange(group, "team news", "mirror");
  ASSERT_TRUE(in_group.has_value());
  EXPECT_EQ(in_group->text, "Got it: team news");
  // Covers the replies in both rooms. The delays were handed to the test's timer and not waited
  // out, so this is the check that the right one was asked for.
  for (const auto delay : delays_) EXPECT_EQ(delay, DemoSeed::kReplyDelay);
}

TEST_F(DemoSeedTest, AfterARestartThePeersStillAnswerAndWelcomeNoOneTwice) {
  ASSERT_NO_FATAL_FAILURE(join());
  const auto [dm, group] = demo_rooms();
  ASSERT_FALSE(dm.empty());
  ASSERT_TRUE(exchange(dm, "before", "echo").has_value());
  const std::size_t rooms = rooms_of_you();
  // Copied as a string before the restart, since the demo it comes from is gone afterwards.
  const std::string echo_device = server().demo()->echo().session()->device_id();

  ASSERT_NO_FATAL_FAILURE(restart_all());
  EXPECT_EQ(server().demo()->echo().session()->device_id(), echo_device) << "the same device, from its store";
  // Uses the room id from before the restart, so an answer also shows that the peer still has its
  // place in that room.
  const auto reply = exchange(dm, "after", "echo");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->text, "Got it: after");
  ASSERT_TRUE(exchange(group, "group after", "mirror").has_value());
  EXPECT_EQ(rooms_of_you(), rooms);
  // Checked after two full exchanges, which gives an unwanted welcome time to arrive before the
  // list is read.
  EXPECT_TRUE(welcomes().empty()) << "no second welcome";
}

TEST_F(DemoSeedTest, AGifGetsAReplySayingItWasAGif) {
  ASSERT_NO_FATAL_FAILURE(join());
  const auto [dm, group] = demo_rooms();
  ASSERT_FALSE(dm.empty());
  // The text is there but empty, so the reply has nothing to quote and must name what the message
  // carried.
  const std::string gif = json::json_text(
      json::Value(json::Value::Object{{"kind", "message"},
                                      {"text", ""},
                                      {"gif", json::Value::Object{{"id", "party"},
                                                                  {"url", "https://gifs.corvane.test/party.gif"},
                                                                  {"width", 160},
                                                                  {"height", 160},
                                                                  {"title", "Party time"}}}}));
  const auto in_dm = exchange_payload(dm, gif, "echo");
  ASSERT_TRUE(in_dm.has_value());
  EXPECT_EQ(in_dm->text, "Got it: GIF");
  const auto in_group = exchange_payload(group, gif, "mirror");
  ASSERT_TRUE(in_group.has_value());
  EXPECT_EQ(in_group->text, "Got it: GIF");
}

TEST_F(DemoSeedTest, TheAssistantAnswersOnceInItsRoomThatItOnlyStandsIn) {
  ASSERT_NO_FATAL_FAILURE(join());
  // Waits for both welcomes first, so they do not mix with what happens in the room made next.
  ASSERT_FALSE(demo_rooms().first.empty());
  // As the application's "Ask AI" makes it: a direct room with the built-in assistant.
  const std::string room = make_room("dm", R"([{"userId":"bot:ai"}])");
  ASSERT_FALSE(room.empty());
  // 250 characters, so the expected reply shows the same cut to 200 as echo's: 150 two-byte
  // characters and 50 of the 100 four-byte ones.
  const std::string text = repeated("é", 150) + repeated("😀", 100);
  const auto reply = exchange(room, text, "bot:ai");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->text, std::string(DemoSeed::kAssistantReplyPrefix) + repeated("é", 150) + repeated("😀", 50));
  // Exactly one answer: nobody else in the room, and nobody answers the assistant.
  for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
  // There is no event to wait for when nothing should happen, so the event loop gets a fixed
  // number of turns instead. The turns before this call let a second reply be queued, the call
  // releases it, and the turns after let it arrive and be counted.
  let_replies_go();
  for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
  std::size_t answers = 0;
  for (const ReadMessage& message : messages()) {
    // Leaves out the message "you" sent and entries such as "room-state", so only answers are
    // counted, whoever they come from.
    if (message.room == room && message.user != "you" && message.kind == "message") ++answers;
  }
  EXPECT_EQ(answers, 1u);
  EXPECT_FALSE(server().demo()->welcomed("bot:ai")) << "the assistant gets no demo rooms";
}

TEST(DemoSeedText, AReplySaysWhatAMessageWithoutTextCarried) {
  // Only the type varies between the cases, because it alone decides between "picture" and "file".
  const auto file = [](const char* type) {
    return json::Value(json::Value::Object{
        {"fileId", "f1"}, {"key", "k"}, {"sha256", "s"}, {"name", "n"}, {"size", 1}, {"type", type}});
  };
  const auto message = [](json::Value::Object extra) {
    extra.emplace("kind", "message");
    return json::Value(std::move(extra));
  };
  const json::Value gif = json::Value::Object{{"id", "party"}};
  // The cases fix an order: text wins over a GIF, and files are named when there is neither. Files
  // count as pictures only if all are images, so a PNG beside a plain text gives "files". A
  // message with nothing in it says an empty string, while a reaction, not being a message, gives
  // no value at all.
  const struct {
    const char* name;
    json::Value payload;
    std::optional<std::string> said;
  } cases[] = {
      {"text", message({{"text", "hi"}}), "hi"},
      {"text beside a GIF", message({{"text", "look"}, {"gif", gif}}), "look"},
      {"a GIF", message({{"text", ""}, {"gif", gif}}), "GIF"},
      {"a picture", message({{"text", ""}, {"files", json::Value::Array{file("image/png")}}}), "picture"},
      {"pictures", message({{"text", ""}, {"files", json::Value::Array{file("image/png"), file("image/jpeg")}}}),
       "pictures"},
      {"a file", message({{"text", ""}, {"files", json::Value::Array{file("application/pdf")}}}), "file"},
      {"files", message({{"text", ""}, {"files", json::Value::Array{file("image/png"), file("text/plain")}}}), "files"},
      {"nothing", message({{"text", ""}}), ""},
      {"a reaction", json::Value(json::Value::Object{{"kind", "reaction"}, {"target", "m1"}}), std::nullopt},
  };
  for (const auto& each : cases) EXPECT_EQ(said_in(each.payload), each.said) << each.name;
}

TEST(DemoSeedText, LeadingCharactersCountCodePoints) {
  const struct {
    std::string text;
    std::size_t count;
    std::string expected;
  } cases[] = {
      {"", 3, ""},         {"abc", 0, ""},           {"abc", 2, "ab"},
      {"abc", 5, "abc"},   {"éa", 1, "é"},           {"a😀b", 2, "a😀"},
      {"€€€", 2, "€€"},    {"e\xCC\x81x", 1, "e"},  // a combining mark is a character of its own
  };
  // Covers a count of zero, a count past the end, and cuts next to multi-byte characters: two
  // characters of "a😀b" are "a😀", five bytes, with the four-byte sequence kept whole.
  for (const auto& each : cases) {
    EXPECT_EQ(leading_characters(each.text, each.count), each.expected) << each.text << " " << each.count;
  }
}

}  // namespace
}  // namespace corvane::devservice::server::testing
