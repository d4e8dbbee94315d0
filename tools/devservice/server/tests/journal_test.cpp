// What the journal keeps of the requests it replays: an AI connection's key only as its hint, one
// entry per saved document (a person's preferences, a room's settings), nothing of a document
// over the cap; and a restart still finds the same state.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "devservice/logic/kept_requests.h"
#include "devservice/server/journaled_service.h"
#include "devservice/server/state_store.h"
#include "server_fixture.h"

namespace corvane::devservice::server::testing {
namespace {

class JournalTest : public ServerTest {
 protected:
  HttpResponse call(const std::string& user, std::string_view method, const std::string& path,
                    std::optional<std::string> body = std::nullopt) {
    return server().chat().handle(user, method, path, {}, body);
  }
  void restart() {
    const std::uint16_t port = server().port();
    stop();
    start(port);
  }
  // Journal entries by (method path, user).
  std::map<std::pair<std::string, std::string>, int> entries() {
    std::map<std::pair<std::string, std::string>, int> counted;
    EXPECT_TRUE(server().state().replay([&counted](const JournalEntry& entry) {
      if (entry.kind == JournalEntry::Kind::Request) ++counted[{entry.method + " " + entry.text, entry.user}];
    }));
    return counted;
  }
  // Every byte of the state file and of SQLite's files beside it.
  std::string state_bytes() const {
    std::string bytes;
    for (const auto& file : std::filesystem::directory_iterator(dir_.path().toStdString())) {
      if (!file.path().filename().string().starts_with("state.sqlite")) continue;
      std::ifstream in(file.path(), std::ios::binary);
      bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return bytes;
  }
  std::string make_room() {
    const HttpResponse made = call("alice", "POST", "/rooms", R"({"type":"group","members":[{"userId":"bob"}]})");
    EXPECT_EQ(made.status, 201) << made.body;
    return members(made.body)["roomId"];
  }
};

// {"v":"xxx…"} of exactly `size` bytes.
std::string document_of_size(std::size_t size) { return R"({"v":")" + std::string(size - 8, 'x') + "\"}"; }

TEST_F(JournalTest, AnAiConnectionsKeyNeverReachesTheDiskAndItsHintOutlivesARestart) {
  const std::string key = "sk-live-4f9b2c7e1d3a5f6e8b0c9d2a7e4f1b3c-WXYZ";
  const HttpResponse made =
      call("alice", "POST", "/ai-connections", R"({"provider":"openai","label":"Work","apiKey":")" + key + "\"}");
  ASSERT_EQ(made.status, 201) << made.body;
  const std::string id = members(made.body)["id"];
  const std::string listed = call("alice", "GET", "/ai-connections").body;
  EXPECT_NE(listed.find(R"("keyHint":"WXYZ")"), std::string::npos) << listed;
  // A refused connection's key is not kept either.
  EXPECT_EQ(call("alice", "POST", "/ai-connections", R"({"provider":"openai","apiKey":"sk-refused-one-QRST"})").status,
            400);

  restart();
  EXPECT_EQ(call("alice", "GET", "/ai-connections").body, listed);
  EXPECT_EQ(call("alice", "DELETE", "/ai-connections/" + id).status, 204);
  stop();
  const std::string bytes = state_bytes();
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find("sk-live-4f9b2c7e1d3a5f6e8b0c9d2a7e4f1b3c"), std::string::npos) << "the key is on disk";
  EXPECT_EQ(bytes.find("sk-refused-one"), std::string::npos) << "the refused key is on disk";
  start();  // for TearDown
}

// Who may delete an AI connection: its maker and the admins; without --admin nobody is an admin.
TEST_F(JournalTest, OnlyItsMakerOrAnAdminDeletesAnAiConnection) {
  const auto add = [this](const std::string& user) {
    const HttpResponse made =
        call(user, "POST", "/ai-connections", R"({"provider":"openai","label":"Mine","apiKey":"sk-)" + user + "-KEY1\"}");
    EXPECT_EQ(made.status, 201) << made.body;
    return members(made.body)["id"];
  };
  const std::string alices = add("alice");
  EXPECT_EQ(call("bob", "DELETE", "/ai-connections/" + alices).status, 403) << "without --admin";
  EXPECT_EQ(call("alice", "DELETE", "/ai-connections/" + alices).status, 204);

  const std::string bobs = add("bob");
  const std::uint16_t port = server().port();
  stop();
  start(port, {"--admin", "carol", "--admin", "bob"});
  EXPECT_EQ(call("carol", "DELETE", "/ai-connections/" + bobs).status, 204) << "an admin deletes anyone's";
}

// The journal replays each request under the admins in force when it was accepted, not under the
// new start's: what was refused stays refused, what was done stays done.
TEST_F(JournalTest, ARestartWithOtherAdminsReplaysUnderTheRulesOfTheirTime) {
  const auto add = [this](const std::string& user, const std::string& label) {
    const HttpResponse made = call(user, "POST", "/ai-connections",
                                   R"({"provider":"openai","label":")" + label + R"(","apiKey":"sk-)" + label + "\"}");
    EXPECT_EQ(made.status, 201) << made.body;
    return members(made.body)["id"];
  };
  // Without --admin: dana makes two and deletes the first.
  const std::string gone = add("dana", "gone");
  ASSERT_EQ(call("dana", "DELETE", "/ai-connections/" + gone).status, 204);
  const std::string mine = add("dana", "mine");

  // With --admin erin: dana's deletion stands; she manages nothing now.
  const std::uint16_t port = server().port();
  stop();
  start(port, {"--admin", "erin"});
  std::string listed = call("erin", "GET", "/ai-connections").body;
  EXPECT_EQ(listed.find(gone), std::string::npos) << "a deleted connection came back: " << listed;
  EXPECT_NE(listed.find(mine), std::string::npos) << listed;
  EXPECT_EQ(call("dana", "DELETE", "/ai-connections/" + mine).status, 403);

  // Back without --admin: the deletion refused then stays refused.
  stop();
  start(port);
  listed = call("dana", "GET", "/ai-connections").body;
  EXPECT_NE(listed.find(mine), std::string::npos) << "a refused deletion took effect: " << listed;
  EXPECT_EQ(listed.find(gone), std::string::npos) << listed;
  // What comes now is under this start's rules.
  EXPECT_EQ(call("dana", "DELETE", "/ai-connections/" + mine).status, 204);
}

TEST_F(JournalTest, SecurityEventsOutliveARestartWithTheirTimes) {
  const std::string key = R"({"signatureKey":"11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo"})";
  ASSERT_EQ(call("alice", "POST", "/devices", key).status, 201);
  ASSERT_EQ(call("alice", "POST", "/devices", key).status, 201);
  const std::string listed = call("alice", "GET", "/security/events?scope=me").body;
  EXPECT_NE(listed.find(R"("type":"device.registered")"), std::string::npos) << listed;
  restart();
  EXPECT_EQ(call("alice", "GET", "/security/events?scope=me").body, listed);
}

TEST_F(JournalTest, TenSavesOfADocumentLeaveOneEntryAndARestartRestoresTheNewest) {
  const std::string room = make_room();
  const std::string settings = "/rooms/" + room + "/settings";
  for (int save = 0; save < 10; ++save) {
    const std::string n = std::to_string(save);
    ASSERT_EQ(call("alice", "PUT", "/me/prefs", R"({"save":)" + n + "}").status, 204);
    ASSERT_EQ(call("bob", "PUT", "/me/prefs", R"({"bob":)" + n + "}").status, 204);
    // Either member saves; each save replaces its key in the room's document.
    ASSERT_EQ(call(save % 2 == 0 ? "alice" : "bob", "PUT", settings, R"({"aiContext":"k)" + n + R"("})").status, 200);
  }
  const auto counted = entries();
  EXPECT_EQ(counted.at({"PUT /me/prefs", "alice"}), 1);
  EXPECT_EQ(counted.at({"PUT /me/prefs", "bob"}), 1);
  int settings_entries = 0;
  for (const auto& [key, count] : counted) {
    if (key.first == "PUT " + settings) settings_entries += count;
  }
  EXPECT_EQ(settings_entries, 1);
  const std::string merged = call("bob", "GET", settings).body;
  EXPECT_EQ(merged, R"({"aiContext":"k9"})");

  restart();
  EXPECT_EQ(call("alice", "GET", "/me/prefs").body, R"({"save":9})");
  EXPECT_EQ(call("bob", "GET", "/me/prefs").body, R"({"bob":9})");
  EXPECT_EQ(call("alice", "GET", settings).body, merged);
  // Saves after the restart go on from the restored documents.
  ASSERT_EQ(call("alice", "PUT", settings, R"({"trellan":["after"]})").status, 200);
  restart();
  EXPECT_EQ(call("alice", "GET", settings).body, R"({"aiContext":"k9","trellan":["after"]})");
}

TEST_F(JournalTest, ProjectsNamedAtStartComeWithTheSettingsAndChoicesOutliveARestart) {
  const std::uint16_t port = server().port();
  stop();
  start(port, {"--trellan-projects", "web=Web"});
  const std::string settings = "/rooms/" + make_room() + "/settings";
  ASSERT_EQ(call("alice", "PUT", settings, R"({"trellanProjects":["web"]})").status, 200);
  // A plain member's later save keeps the owner's choice, also when the journal replays it.
  ASSERT_EQ(call("bob", "PUT", settings, R"({"aiContext":"more"})").status, 200);
  stop();
  start(port, {"--trellan-projects", "web=Web"});
  EXPECT_EQ(call("alice", "GET", settings).body,
            R"({"aiContext":"more","projects":[{"name":"Web","slug":"web"}],"trellanAvailable":true,)"
            R"("trellanProjects":["web"]})");
}

TEST_F(JournalTest, ADocumentOverTheCapAnswers413AndChangesNothing) {
  const std::string room = make_room();
  const std::string settings = "/rooms/" + room + "/settings";
  ASSERT_EQ(call("alice", "PUT", "/me/prefs", R"({"kept":1})").status, 204);
  ASSERT_EQ(call("alice", "PUT", settings, R"({"aiContext":")" + std::string(40 * 1024, 'a') + "\"}").status, 200);
  const std::string prefs_before = call("alice", "GET", "/me/prefs").body;
  const std::string settings_before = call("alice", "GET", settings).body;
  const auto entries_before = entries();

  const struct {
    const char* name;
    std::string path;
    std::string body;
  } cases[] = {
      {"preferences one byte over", "/me/prefs", document_of_size(kMaxDocumentBytes + 1)},
      {"preferences of 50 MiB", "/me/prefs", document_of_size(50 * 1024 * 1024)},
      {"settings one byte over", settings, document_of_size(kMaxDocumentBytes + 1)},
      // Each save is small, but the merged document would pass the cap.
      {"settings merged over", settings, R"({"trellan":[")" + std::string(30 * 1024, 'b') + "\"]}"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(call("alice", "PUT", each.path, each.body).status, 413) << each.name;
  }
  EXPECT_EQ(call("alice", "GET", "/me/prefs").body, prefs_before);
  EXPECT_EQ(call("alice", "GET", settings).body, settings_before);
  EXPECT_EQ(entries(), entries_before);
  // At the cap exactly, a document is kept.
  const std::string largest = document_of_size(kMaxDocumentBytes);
  EXPECT_EQ(call("alice", "PUT", "/me/prefs", largest).status, 204);
  restart();
  EXPECT_EQ(call("alice", "GET", "/me/prefs").body, largest);
  EXPECT_EQ(call("alice", "GET", settings).body, settings_before);
}

}  // namespace
}  // namespace corvane::devservice::server::testing
