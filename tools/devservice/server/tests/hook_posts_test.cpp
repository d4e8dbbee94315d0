// Webhooks of the local service: a post to a hook's address becomes an encrypted message of the
// hook's member in its room, read by the room's people; the address is unguessable, survives a
// restart, and goes with its hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devservice/logic/hook_address.h"
#include "devservice/server/hook_posts.h"
#include "devservice/server/local_client.h"
#include "devservice/server/task_pump.h"
#include "json/read.h"
#include "server_fixture.h"

namespace corvane::devservice::server::testing {
namespace {

using ChatEvent = ffi_types::ChatEvent;

// The client's callback holds a pointer to its Person, so a Person must stay at one address;
// `people_` therefore keeps each behind a unique_ptr.
struct Person {
  std::unique_ptr<LocalClient> client;
  std::vector<ChatEvent> events;
};

// A message a person's device read: who sent it and what its payload says.
struct Read {
  std::string room;
  std::string user;
  std::string text;
  std::string sender_name;
  bool bot = false;
};

class HookPostsTest : public ServerTest {
 protected:
  void TearDown() override {
    // The pump goes first, as its tasks were given the sessions of the people's clients, and both
    // go before the base fixture tears down.
    pump_.reset();
    people_.clear();
    ServerTest::TearDown();
  }

  // Joining under a name already present replaces that person, and references to the old one are
  // then no longer valid.
  Person& join(const std::string& user) {
    auto& person = people_[user];
    person = std::make_unique<Person>();
    // The callback captures this pointer and not the map's slot, so it stays good when more people
    // join.
    Person* joined = person.get();
    joined->client = std::make_unique<LocalClient>(server().chat(), server().state(), *pump_, user,
                                                   [joined](const ChatEvent& event) { joined->events.push_back(event); });
    joined->client->start();
    EXPECT_TRUE(run_until([&] { return joined->client->connected(); }, 60'000))
        << joined->client->failure().value_or("");
    return *joined;
  }

  static std::vector<Read> read_by(const Person& person) {
    std::vector<Read> out;
    for (const ChatEvent& event : person.events) {
      const auto* message = std::get_if<ChatEvent::Message>(&event.value);
      if (message == nullptr) continue;
      Read read{message->message.room, message->message.user, {}, {}, false};
      if (const auto payload = json::parse_json_value(message->message.payload_json.value_or(""))) {
        if (const std::string* text = payload->find_text("text")) read.text = *text;
        if (const std::string* name = payload->find_text("senderName")) read.sender_name = *name;
        // True only when the field is there, is a boolean and is true; a "bot" of another type
        // reads as false.
        const json::Value* bot = payload->find("bot");
        read.bot = bot != nullptr && bot->as_bool() != nullptr && *bot->as_bool();
      }
      out.push_back(std::move(read));
    }
    return out;
  }

  // The first message of `user` with `text` that `person` read, once it came.
  std::optional<Read> wait_for(const Person& person, const std::string& user, const std::string& text) {
    std::optional<Read> found;
    run_until(
        [&] {
          for (const Read& read : read_by(person)) {
            if (read.user == user && read.text == text) found = read;
          }
          return found.has_value();
        },
        60'000);
    return found;
  }

  // A group "you" makes with "pat", once pat's device is in it.
  std::string make_group(Person& you, Person& pat) {
    std::optional<std::string> made;
    pump_->spawn(session::ChatSession::create_room(you.client->session(), "group", R"([{"userId":"pat"}])",
                                                   std::nullopt, std::nullopt),
                 [&made](std::expected<session::SessionResult<std::string>, async::FutureError> done) {
                   // An empty string marks a failed call, so the wait below ends on failure too
                   // and the check after it reports the cause.
                   made = done && *done ? **done : std::string();
                 });
    EXPECT_TRUE(run_until([&] { return made.has_value(); }, 30'000));
    const std::string room = made.value_or("");
    EXPECT_FALSE(room.empty()) << "the room was not made";
    // The creator's call can finish before pat's device has heard of the room. Waiting for pat's
    // own room event means that what a test posts next comes after pat has joined.
    EXPECT_TRUE(run_until(
        [&] {
          return std::any_of(pat.events.begin(), pat.events.end(), [&](const ChatEvent& event) {
            const auto* joined = std::get_if<ChatEvent::Room>(&event.value);
            return joined != nullptr && joined->room == room;
          });
        },
        30'000))
        << "pat never joined";
    return room;
  }

  // The token of a new hook "name" of the room, made by `user`.
  std::string make_hook(const std::string& user, const std::string& room, const std::string& name) {
    // The name is put into the JSON as it stands, so it must not contain quotes, backslashes or
    // control characters.
    const HttpResponse made = server().chat().handle(user, "POST", "/rooms/" + room + "/hooks", {},
                                                     R"({"name":")" + name + R"("})");
    EXPECT_EQ(made.status, 201) << made.body;
    const auto path = members(made.body)["path"];
    const auto token = hook_token_in(path);
    EXPECT_TRUE(token.has_value()) << path;
    return std::string(token.value_or(""));
  }

  // Goes through the fixture's HTTP request and names no user: the token in the path is what
  // identifies the hook.
  Reply post_to(const std::string& token, const std::string& body) {
    return post("/api/hooks/" + token, body, "application/json");
  }

  // you and pat in a group with a hook of you's named `name`; empty fields when a step failed.
  struct HookedRoom {
    // Both people are owned by `people_`, so these pointers hold until it is cleared or the same
    // user joins again.
    Person* you = nullptr;
    Person* pat = nullptr;
    std::string room;
    std::string token;
  };
  HookedRoom hooked_room(const std::string& name) {
    HookedRoom made;
    made.you = &join("you");
    made.pat = &join("pat");
    made.room = make_group(*made.you, *made.pat);
    // Without a room there is nothing to hang a hook on, so the token stays empty. Tests assert on
    // the token alone, which covers the room as well.
    if (!made.room.empty()) made.token = make_hook("you", made.room, name);
    return made;
  }

  // Made with the fixture, because join() and make_group() use it without a check. A test that
  // resets it must make a new one before the next join().
  std::unique_ptr<TaskPump> pump_ = std::make_unique<TaskPump>();
  std::map<std::string, std::unique_ptr<Person>> people_;
};

TEST_F(HookPostsTest, APostBecomesTheHooksMessageThatTheRoomsPeopleRead) {
  const HookedRoom hooked = hooked_room("CI");
  ASSERT_FALSE(hooked.token.empty());
  Person& you = *hooked.you;
  Person& pat = *hooked.pat;
  const std::string& room = hooked.room;
  const std::string& token = hooked.token;

  const Reply first = post_to(token, R"({"text":"Build 41 passed"})");
  EXPECT_EQ(first.status, 202) << first.body << first.error;
  EXPECT_EQ(post_to(token, R"({"text":"Build 42 failed"})").status, 202);
  // "you" made the hook and still reads its messages as coming from another member, just as pat
  // does.
  for (Person* person : {&pat, &you}) {
    for (const std::string text : {"Build 41 passed", "Build 42 failed"}) {
      // The sender is "hook:" followed by the hook's id, the same "hook-1" that stands in the path
      // when the hook is deleted.
      const std::optional<Read> read = wait_for(*person, "hook:hook-1", text);
      ASSERT_TRUE(read.has_value()) << text;
      EXPECT_EQ(read->room, room);
      EXPECT_EQ(read->sender_name, "CI");
      EXPECT_TRUE(read->bot);
    }
  }
  // In the order posted.
  std::vector<std::string> order;
  // Relies on read_by() keeping the order in which pat's device got the messages.
  for (const Read& read : read_by(pat)) {
    if (read.user == "hook:hook-1") order.push_back(read.text);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Build 41 passed", "Build 42 failed"}));
  // Its device is in the room's group like any member's: the service relayed ciphertext only.
  const auto group = server().chat().service().room(room);
  ASSERT_TRUE(group.has_value());
  // The hook has a client of its own by now because posts to it were accepted; refused posts alone
  // do not start one, as the next test checks.
  const LocalClient* hook = server().hooks().client_of("hook:hook-1");
  ASSERT_NE(hook, nullptr);
  EXPECT_NE(std::find(group->devices.begin(), group->devices.end(), hook->session()->device_id()),
            group->devices.end());
}

TEST_F(HookPostsTest, OnlyAPostWithTextToALiveHooksAddressIsTaken) {
  const HookedRoom hooked = hooked_room("CI");
  ASSERT_FALSE(hooked.token.empty());
  const std::string& room = hooked.room;
  const std::string& token = hooked.token;
  // Has the length of a real token, so its 404 comes from no hook having it, not from its shape.
  // The case with the first character cut off covers a wrong length.
  const std::string other(kHookTokenLength, 'A');
  const struct {
    const char* name;
    std::string path;
    std::string body;
    int status;
  } cases[] = {
      {"another token", "/api/hooks/" + other, R"({"text":"hi"})", 404},
      {"the hook's id", "/api/hooks/hook-1", R"({"text":"hi"})", 404},
      {"a token cut short", "/api/hooks/" + token.substr(1), R"({"text":"hi"})", 404},
      {"under the chat API", "/api/chat/v1/hooks/" + token, R"({"text":"hi"})", 401},
      {"no text", "/api/hooks/" + token, R"({"message":"hi"})", 400},
      {"empty text", "/api/hooks/" + token, R"({"text":""})", 400},
      {"text that is a number", "/api/hooks/" + token, R"({"text":42})", 400},
      {"not JSON", "/api/hooks/" + token, "hi", 400},
      {"a JSON list", "/api/hooks/" + token, R"(["hi"])", 400},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(post(each.path, each.body, "application/json").status, each.status) << each.name;
  }
  // The token is live here, so the refusal is about the method and not the address.
  EXPECT_EQ(get("/api/hooks/" + token).status, 405);
  // A text no message can carry (a body this large only comes in-process: the listener refuses
  // it from its head).
  EXPECT_EQ(server().hooks().post("POST", token, R"({"text":")" + std::string(20'001, 'a') + R"("})").status, 400);
  // Has to come after the refused posts and before any accepted one, since an accepted post would
  // start the client.
  EXPECT_EQ(server().hooks().client_of("hook:hook-1"), nullptr) << "nothing refused started the hook's client";

  // The same token gave 400 for bad bodies above, so it was still known then; the 404 that follows
  // is due to the deletion.
  EXPECT_EQ(server().chat().handle("you", "DELETE", "/rooms/" + room + "/hooks/hook-1", {}, std::nullopt).status, 204);
  EXPECT_EQ(post_to(token, R"({"text":"hi"})").status, 404) << "the address goes with its hook";
}

TEST_F(HookPostsTest, AHooksAddressStillPostsAfterARestart) {
  const HookedRoom hooked = hooked_room("Deploys");
  ASSERT_FALSE(hooked.token.empty());
  const std::string& token = hooked.token;
  // The clients were built on the server that is about to stop, so they and their pump go before
  // it, in the same order as in TearDown().
  pump_.reset();
  people_.clear();
  stop();
  start();
  // Looked up before any new post, so the hook found here can only come from what the service kept
  // over the restart.
  const auto hook = server().chat().service().hook_at(token);
  ASSERT_TRUE(hook.has_value());
  EXPECT_EQ(hook->name, "Deploys");
  // join() hands `*pump_` to the new client, so a fresh pump is needed first.
  pump_ = std::make_unique<TaskPump>();
  // Only pat comes back: the hook's message has to arrive without its maker being connected.
  Person& pat_again = join("pat");
  EXPECT_EQ(post_to(token, R"({"text":"Deployed"})").status, 202);
  EXPECT_TRUE(wait_for(pat_again, "hook:hook-1", "Deployed").has_value());
}

}  // namespace
}  // namespace corvane::devservice::server::testing
