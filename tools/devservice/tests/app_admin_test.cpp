// The application endpoints of room administration and assistants: settings, hooks, deletion,
// assistants and AI connections, for members only (bob moderates the room).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "crypto/random.h"
#include "devservice/logic/chat_service.h"
#include "devservice/logic/hook_address.h"
#include "devservice/logic/kept_requests.h"
#include "devservice/testing/test_service.h"
#include "json/read.h"
#include "json/write.h"
#include "service_fixture.h"
#include "service_helpers.h"

namespace corvane::devservice::testing {
namespace {

// Requests for rooms, hooks, assistants and AI connections go to an in-process service, and the
// tests check the status, the answer's JSON and what changed in the service. AppAdminTest gives
// each test a new room: alice makes and owns it, bob moderates it, and carol is registered but
// stays outside. Ids and hook tokens are taken from creation answers, then looked up through
// hook_at() and room(). The tests outside the fixture run tables of cases over the hook address
// and kept request functions, or use a service with named admins.
class AppAdminTest : public ServiceTest {
 protected:
  void SetUp() override {
    // The devices are registered by the member initialisers, which run before SetUp(), so bob
    // already exists when the room names him. Alice is not listed, since the caller becomes a
    // member by making the room.
    const HttpResponse made =
        call(alice_, "POST", "/rooms", R"({"members":[{"userId":"bob","role":"moderator"}],"type":"group"})");
    // A fatal failure in SetUp() makes gtest skip the test body, so no test runs with an empty
    // room_.
    ASSERT_EQ(made.status, 201) << made.body;
    room_ = text_at(parsed(made.body), "roomId");
  }

  ClientDevice alice_ = register_device(service(), "alice");
  ClientDevice bob_ = register_device(service(), "bob");
  ClientDevice carol_ = register_device(service(), "carol");
  std::string room_;
};

TEST_F(AppAdminTest, SettingsStartEmptyAndKeepTheKeysGiven) {
  EXPECT_EQ(call(alice_, "GET", "/rooms/" + room_ + "/settings").body, R"({"aiContext":""})");
  const HttpResponse put = call(bob_, "PUT", "/rooms/" + room_ + "/settings", R"({"trellan":["deploys"]})");
  EXPECT_EQ(put.status, 200);
  // A save merges by key: bob's body leaves aiContext as it was, and alice's next one, which names
  // aiContext alone, leaves trellan in place.
  EXPECT_EQ(put.body, R"({"aiContext":"","trellan":["deploys"]})");
  call(alice_, "PUT", "/rooms/" + room_ + "/settings", R"({"aiContext":"Be brief."})");
  EXPECT_EQ(call(bob_, "GET", "/rooms/" + room_ + "/settings").body,
            R"({"aiContext":"Be brief.","trellan":["deploys"]})");
  EXPECT_EQ(call(alice_, "PUT", "/rooms/" + room_ + "/settings", "[]").status, 400);
  // An outsider gets 404, the same answer a member gets for a room that has been deleted.
  EXPECT_EQ(call(carol_, "GET", "/rooms/" + room_ + "/settings").status, 404);
}

// The posting address of a hook creation answer: the token after "/hooks/".
std::string token_of(const HttpResponse& made) {
  const std::string path = text_at(parsed(made.body), "path");
  const auto token = hook_token_in(path);
  // This has to be EXPECT, as gtest's ASSERT macros return without a value and do not compile in a
  // function that returns a string. On a bad path the test is marked failed and the caller gets an
  // empty token.
  EXPECT_TRUE(token.has_value()) << path;
  return std::string(token.value_or(""));
}

std::vector<std::string> members_of(ChatService& service, const std::string& room) {
  const auto view = service.room(room);
  // An unknown room gives an empty list, so contains() then answers false and does not fail by
  // itself.
  return view ? view->members : std::vector<std::string>{};
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST_F(AppAdminTest, HooksAreListedPerRoomAndDeletedByItsModerators) {
  const HttpResponse made = call(alice_, "POST", "/rooms/" + room_ + "/hooks", R"({"name":"CI"})");
  ASSERT_EQ(made.status, 201);
  const std::string token = token_of(made);
  EXPECT_EQ(token.find("hook-1"), std::string::npos) << "the address does not spell out the hook's id";
  const json::Value listed = parsed(call(bob_, "GET", "/rooms/" + room_ + "/hooks").body);
  ASSERT_EQ(array_at(listed, "hooks").size(), 1u);
  const json::Value& hook = array_at(listed, "hooks").front();
  // The hook's user is its id with "hook:" in front, and the member list and the members route
  // know it by that name.
  EXPECT_EQ(text_at(hook, "botUser"), "hook:hook-1");
  EXPECT_EQ(text_at(hook, "createdBy"), "alice");
  EXPECT_EQ(listed.find("path"), nullptr);
  EXPECT_EQ(call(bob_, "GET", "/rooms/" + room_ + "/hooks").body.find(token), std::string::npos)
      << "the address is shown once, never listed";
  // The hook posts as a member of the room of its own.
  EXPECT_EQ(service().hook_at(token), (HookTarget{"hook-1", room_, "hook:hook-1", "CI"}));
  EXPECT_TRUE(contains(members_of(service(), room_), "hook:hook-1"));

  EXPECT_EQ(call(carol_, "DELETE", "/rooms/" + room_ + "/hooks/hook-1").status, 404);
  // Alice made this hook, so bob may delete it as the room's moderator, not as its creator.
  // Deleting it a second time is 404, not a repeated 204.
  EXPECT_EQ(call(bob_, "DELETE", "/rooms/" + room_ + "/hooks/hook-1").status, 204);
  EXPECT_EQ(call(bob_, "DELETE", "/rooms/" + room_ + "/hooks/hook-1").status, 404);
  EXPECT_EQ(service().hook_at(token), std::nullopt) << "a removed hook's address posts nowhere";
  EXPECT_FALSE(contains(members_of(service(), room_), "hook:hook-1"));
  EXPECT_EQ(call(alice_, "POST", "/rooms/" + room_ + "/hooks", R"({"title":"x"})").status, 400);
}

TEST_F(AppAdminTest, EachHookHasItsOwnAddressThatOnlyTheServicesKeyMakes) {
  const std::string first = token_of(call(alice_, "POST", "/rooms/" + room_ + "/hooks", R"({"name":"CI"})"));
  const std::string second = token_of(call(alice_, "POST", "/rooms/" + room_ + "/hooks", R"({"name":"CI"})"));
  EXPECT_NE(first, second);
  // Ids count up within one service, so two hooks with the same name still differ in id, and with
  // it in token.
  EXPECT_EQ(service().hook_at(second)->id, "hook-2");
  // Another service with another key gives its first hook another address; a service handed the
  // same key (a restart replaying its journal) gives the same one.
  for (const bool same_key : {false, true}) {
    // A new service starts counting again, so its first hook is hook-1 like the fixture's, and a
    // difference between their tokens has to come from the key.
    TestService other;
    const crypto::SecretBytes key = crypto::random_bytes(kHookKeySize);
    // The key is set before the hook is made, and a clone is handed over because hook_token()
    // needs the original below.
    if (same_key) other.service().set_hook_key(key.clone());
    const ClientDevice dave = register_device(other.service(), "dave");
    const HttpResponse room = other.service().handle("POST", "/rooms", bearer(dave.token),
                                                     std::optional<std::string>(R"({"members":[],"type":"group"})"));
    const std::string id = text_at(parsed(room.body), "roomId");
    const std::string made = token_of(other.service().handle("POST", "/rooms/" + id + "/hooks", bearer(dave.token),
                                                             std::optional<std::string>(R"({"name":"CI"})")));
    // One check covers both passes: the token equals the one computed from key and id exactly when
    // the service was given that key. In the first pass the key is made but not handed over, so
    // the two must differ.
    EXPECT_EQ(made == hook_token(key, "hook-1"), same_key);
    EXPECT_NE(made, first);
  }
}

// `count` copies of `unit`.
std::string repeated(std::string_view unit, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text;
}

TEST_F(AppAdminTest, AHookNameIsBoundedInCharactersNotBytes) {
  // The bound is 100 characters, so 100 emoji pass at 400 bytes while 101 plain letters fail at
  // 101 bytes. The eight MiB name must get the same message, which shows that the name rule
  // answers it and not some limit on the request's size.
  const struct {
    const char* what;
    std::string name;
    int status;
  } cases[] = {
      {"letters at the bound", repeated("a", kMaxHookNameCharacters), 201},
      {"two-byte letters at the bound", repeated("\xC3\xA9", kMaxHookNameCharacters), 201},
      {"four-byte emoji at the bound", repeated("\xF0\x9F\x98\x80", kMaxHookNameCharacters), 201},
      {"one letter over", repeated("a", kMaxHookNameCharacters + 1), 400},
      {"one emoji over", repeated("\xF0\x9F\x98\x80", kMaxHookNameCharacters + 1), 400},
      {"eight MiB", std::string(std::size_t{8} << 20, 'n'), 400},
  };
  std::size_t made = 0;
  for (const auto& c : cases) {
    // The body is built by the JSON writer and not by joining text, so the name's bytes are
    // written as a proper JSON string.
    const std::string body = json::json_text(json::Value(json::Value::Object{{"name", c.name}}));
    const HttpResponse answer = call(alice_, "POST", "/rooms/" + room_ + "/hooks", body);
    EXPECT_EQ(answer.status, c.status) << c.what;
    // This counts the answers given, not the ones expected, so one wrong status does not throw off
    // the list size checked for the cases after it.
    if (answer.status == 201) ++made;
    if (c.status == 400) {
      EXPECT_EQ(text_at(parsed(answer.body), "message"), "A webhook's name can be up to 100 characters.") << c.what;
    }
    // A refused name adds nothing; an accepted one is listed whole.
    const json::Value listed = parsed(call(bob_, "GET", "/rooms/" + room_ + "/hooks").body);
    ASSERT_EQ(array_at(listed, "hooks").size(), made) << c.what;
    if (c.status == 201) {
      // New hooks are listed last, so the one just made is at the back. Comparing the whole name
      // would show a cut in the middle of a character.
      EXPECT_EQ(text_at(array_at(listed, "hooks").back(), "name"), c.name) << c.what;
    }
  }
}

TEST_F(AppAdminTest, AHookRemovedFromTheMembersIsRemovedAltogether) {
  const std::string token = token_of(call(alice_, "POST", "/rooms/" + room_ + "/hooks", R"({"name":"CI"})"));
  ASSERT_TRUE(service().hook_at(token).has_value());
  // Removal works from both sides: deleting a hook takes its user out of the room, and taking that
  // user out, as here, deletes the hook and ends its address.
  EXPECT_EQ(call(alice_, "POST", "/rooms/" + room_ + "/members", R"({"add":[],"remove":["hook:hook-1"]})").status, 200);
  EXPECT_EQ(service().hook_at(token), std::nullopt);
  EXPECT_TRUE(array_at(parsed(call(alice_, "GET", "/rooms/" + room_ + "/hooks").body), "hooks").empty());
}

TEST(HookAddress, OnlyAPathOfOneWellFormedTokenNamesAHook) {
  const std::string token(kHookTokenLength, 'a');
  // The "-" and "_" cases fit because tokens use the URL-safe base64 letters. The "=" and "/"
  // cases keep the right length, so it is the character alone that rules them out.
  const struct {
    std::string path;
    bool found;
  } cases[] = {
      {"/hooks/" + token, true},
      {"/hooks/" + std::string(kHookTokenLength - 1, 'A') + "-", true},
      {"/hooks/" + std::string(kHookTokenLength - 1, 'A') + "_", true},
      {"/hooks/" + token + "a", false},
      {"/hooks/" + token.substr(1), false},
      {"/hooks/" + token.substr(1) + "=", false},
      {"/hooks/" + token.substr(1) + "/", false},
      {"/hooks/" + token.substr(2) + "%41", false},
      {"/hooks/hook-1", false},
      {"/hooks/", false},
      {"/hook/" + token, false},
      {"hooks/" + token, false},
      {"/hooks/" + token + "/x", false},
  };
  for (const auto& each : cases) EXPECT_EQ(hook_token_in(each.path).has_value(), each.found) << each.path;
  const crypto::SecretBytes key = crypto::random_bytes(kHookKeySize);
  const std::string made = hook_token(key, "hook-1");
  EXPECT_EQ(made.size(), kHookTokenLength);
  EXPECT_TRUE(is_hook_token(key, "hook-1", made));
  // A token is bound to its hook's id and to the key: changing either one, or dropping a
  // character, makes the check fail.
  EXPECT_FALSE(is_hook_token(key, "hook-2", made));
  EXPECT_FALSE(is_hook_token(key, "hook-1", made.substr(1)));
  EXPECT_FALSE(is_hook_token(crypto::random_bytes(kHookKeySize), "hook-1", made));
}

TEST_F(AppAdminTest, OnlyTheOwnerDeletesARoomAndItLeavesEveryList) {
  EXPECT_EQ(call(bob_, "DELETE", "/rooms/" + room_).status, 403);
  // Bob's attempt came first, so this 204 also shows that his refused request left the room
  // standing.
  EXPECT_EQ(call(alice_, "DELETE", "/rooms/" + room_).status, 204);
  for (const ClientDevice* who : {&alice_, &bob_}) {
    EXPECT_TRUE(array_at(parsed(call(*who, "GET", "/rooms").body), "rooms").empty());
  }
  EXPECT_EQ(call(alice_, "GET", "/rooms/" + room_ + "/settings").status, 404);
}

TEST_F(AppAdminTest, AssistantsBesideTheBuiltInOneAndConnectionsWithoutTheirKey) {
  // A service on which nobody has made an assistant already lists one, the built-in bot:ai, so the
  // helper made below is the second entry.
  const json::Value first = parsed(call(alice_, "GET", "/assistants").body);
  ASSERT_EQ(array_at(first, "assistants").size(), 1u);
  EXPECT_EQ(text_at(array_at(first, "assistants").front(), "userId"), "bot:ai");

  const HttpResponse connection =
      call(alice_, "POST", "/ai-connections",
           R"({"provider":"openai-compatible","label":"Local","apiKey":"sk-123456789","baseUrl":"http://llm"})");
  ASSERT_EQ(connection.status, 201) << connection.body;
  const std::string listed = call(bob_, "GET", "/ai-connections").body;
  EXPECT_EQ(listed.find("sk-123456789"), std::string::npos);
  // The list shows the last four characters of the key in its place: "sk-123456789" becomes
  // "6789".
  EXPECT_NE(listed.find(R"("keyHint":"6789")"), std::string::npos) << listed;
  EXPECT_NE(listed.find(R"("baseUrl":"http://llm")"), std::string::npos) << listed;

  const HttpResponse made = call(alice_, "POST", "/assistants",
                                 R"({"name":"Helper","handle":"helper","provider":"openai-compatible","model":"m",)"
                                 R"("connection":"connection-1","dailyLimit":20,"enabled":true})");
  ASSERT_EQ(made.status, 201) << made.body;
  // A change may name a single key. The helper's key hint is still there afterwards, so the
  // connection it was made with is kept.
  EXPECT_EQ(call(alice_, "PUT", "/assistants/assistant-1", R"({"enabled":false})").status, 200);
  const json::Value now = parsed(call(bob_, "GET", "/assistants").body);
  ASSERT_EQ(array_at(now, "assistants").size(), 2u);
  const json::Value& helper = array_at(now, "assistants")[1];
  // The assistant was made without a key of its own; this hint comes from connection-1, which it
  // names.
  EXPECT_EQ(text_at(helper, "keyHint"), "6789");
  EXPECT_EQ(text_at(helper, "userId"), "bot:assistant-1");
  // The built-in assistant can be addressed by its id but not deleted, while the one alice made
  // can.
  EXPECT_EQ(call(alice_, "DELETE", "/assistants/ai").status, 403);
  EXPECT_EQ(call(alice_, "DELETE", "/assistants/assistant-1").status, 204);
  EXPECT_EQ(call(alice_, "DELETE", "/ai-connections/connection-1").status, 204);
  EXPECT_EQ(call(alice_, "GET", "/ai-connections").body, R"({"connections":[]})");
  EXPECT_EQ(call(alice_, "POST", "/assistants", R"({"name":"x"})").status, 400);
}

TEST(KeptRequests, AConnectionsKeyIsKeptAsItsHintAndOtherBodiesAsTheyAre) {
  // The hint is counted in characters: the last four of "key-é€😀x" are é, €, 😀 and x, ten bytes in
  // all. Reducing a hint again gives the same hint, so a body that was already kept can pass
  // through once more unchanged. A query after the path does not stop the match, and a key that is
  // a number is left as it is.
  const struct {
    const char* name;
    std::string method;
    std::string path;
    std::optional<std::string> body;
    std::optional<std::string> kept;
  } cases[] = {
      {"a new connection", "POST", "/ai-connections", R"({"apiKey":"sk-secret-6789","label":"L"})",
       R"({"apiKey":"6789","label":"L"})"},
      {"four characters, not bytes", "POST", "/ai-connections", R"({"apiKey":"key-é€😀x"})", R"({"apiKey":"é€😀x"})"},
      {"a hint stays a hint", "POST", "/ai-connections?x=1", R"({"apiKey":"6789"})", R"({"apiKey":"6789"})"},
      {"a key that is no text", "POST", "/ai-connections", R"({"apiKey":5})", R"({"apiKey":5})"},
      {"no JSON object", "POST", "/ai-connections", "sk-secret-6789 not json", ""},
      {"no body", "POST", "/ai-connections", std::nullopt, std::nullopt},
      {"another route", "POST", "/assistants", R"({"apiKey":"sk-secret-6789"})", R"({"apiKey":"sk-secret-6789"})"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(kept_body(each.method, each.path, each.body), each.kept) << each.name;
  }
}

TEST(KeptRequests, OnlyPreferencesAndRoomSettingsAreWholeDocumentSaves) {
  // Method and path both count: reading the preferences or posting to the settings names no owner.
  // Nor does a path with ".." where the room's id belongs.
  const struct {
    std::string method;
    std::string path;
    std::optional<DocumentOwner> owner;
  } cases[] = {
      {"PUT", "/me/prefs", DocumentOwner::Person},  {"PUT", "/rooms/room-1/settings", DocumentOwner::Room},
      {"GET", "/me/prefs", std::nullopt},           {"POST", "/rooms/room-1/settings", std::nullopt},
      {"PUT", "/me/flags", std::nullopt},           {"PUT", "/rooms/../settings", std::nullopt},
      {"PUT", "/rooms/room-1/hooks", std::nullopt},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(whole_document_save(each.method, each.path), each.owner) << each.method << " " << each.path;
  }
}

TEST(AppAdminManagers, OnlyTheNamedAdminsManageAssistantsAndConnections) {
  ServiceOptions options;
  // The admins have to be named before the service is built, because it takes its options at
  // construction.
  options.admins = {"alice"};
  TestService test(options);
  const ClientDevice alice = register_device(test.service(), "alice");
  const ClientDevice bob = register_device(test.service(), "bob");
  const auto call = [&test](const ClientDevice& caller, std::string_view method, const std::string& path,
                            std::optional<std::string> body = std::nullopt) {
    return test.service().handle(method, path, bearer(caller.token), std::move(body));
  };
  const std::string assistant = R"({"name":"H","handle":"h","provider":"workers-ai","model":"m"})";
  const std::string connection = R"({"provider":"openai","label":"L","apiKey":"sk-12345678"})";

  // The three outcomes are kept apart: a missing flag, or one that is no boolean, gives nullopt.
  // That equals neither true nor false, so an answer without the flag fails the check for bob too.
  const auto manages = [&call](const ClientDevice& caller) -> std::optional<bool> {
    const json::Value answer = parsed(call(caller, "GET", "/assistants").body);
    const json::Value* flag = answer.find("canManage");
    return flag != nullptr && flag->as_bool() != nullptr ? std::optional<bool>(*flag->as_bool()) : std::nullopt;
  };
  EXPECT_EQ(manages(bob), false);
  EXPECT_EQ(manages(alice), true);
  // Bob sends the same bodies that bring alice a 201 below, so his 403 comes from who he is and
  // not from what he sent.
  EXPECT_EQ(call(bob, "POST", "/assistants", assistant).status, 403);
  EXPECT_EQ(call(bob, "POST", "/ai-connections", connection).status, 403);
  // Even reading the connections is refused to him, though the assistants list, which manages()
  // reads, stays open.
  EXPECT_EQ(call(bob, "GET", "/ai-connections").status, 403);
  EXPECT_EQ(call(alice, "POST", "/assistants", assistant).status, 201);
  EXPECT_EQ(call(alice, "POST", "/ai-connections", connection).status, 201);
  // By now alice has made both entries, so these refusals concern things that exist, and a 404
  // cannot stand in for the 403.
  EXPECT_EQ(call(bob, "PUT", "/assistants/assistant-1", assistant).status, 403);
  EXPECT_EQ(call(bob, "DELETE", "/assistants/assistant-1").status, 403);
  EXPECT_EQ(call(bob, "DELETE", "/ai-connections/connection-1").status, 403);
  // The connection is still there for alice to delete, so bob's refused delete removed nothing.
  EXPECT_EQ(call(alice, "DELETE", "/ai-connections/connection-1").status, 204);
}

}  // namespace
}  // namespace corvane::devservice::testing
