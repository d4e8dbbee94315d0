// Every feature's task that waits for an answer while its session ends: a reset, a sign-out, a
// sign-in of another person, or the model's end. Whether the answer then held or failed, nothing is
// written and nothing is shown.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/IgnoringAnswer.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/testing/picture_bytes.h"
#include "app/model/tests/AccountCore.h"
#include "app/model/tests/BannerReports.h"
#include "app/model/tests/ModelFixture.h"
#include "app/model/tests/OutcomeValues.h"

namespace corvane::app::model::testing {
namespace {

// A feature's task, begun on a ready model whose service holds every answer, and what it would
// write were its answer not dropped.
struct HeldTask {
  std::string name;
  std::function<async::Task<void>(AppModel&)> begin;
  // The service's answer when it holds: one the task would store.
  std::string answer;
  // True while nothing of the answer reached the model.
  std::function<bool(AppModel&)> untouched;
};

template <class T>
async::Task<void> discarding(async::Task<T> task) {
  co_await std::move(task);
}

// Keeps the task's answer in `into` (emptied when the task begins), for rows whose answer is what
// a screen would show.
template <class T>
async::Task<void> keeping(async::Task<T> task, std::shared_ptr<std::optional<T>> into) {
  into->reset();
  T answer = co_await std::move(task);
  into->emplace(std::move(answer));
}

std::string pngText(int side) { return pngPicture(side, side).toStdString(); }

void withPhotoOf(AppModel& m, const std::string& user) {
  seed(m).directory().people.set({{user, Person{user, "Bo", 1, {}}}});
}

std::vector<HeldTask> heldTasks() {
  std::vector<HeldTask> tasks = {
      // Room administration.
      {"room settings",
       [](AppModel& m) { return discarding(ignoringAnswer(m.roomAdmin().loadSettings("r1"))); },
       R"({"aiContext":"first"})",
       [](AppModel& m) { return m.roomSettings().count("r1") == 0; }},
      {"add members",
       [](AppModel& m) { return discarding(inBanner(m, m.roomAdmin().addMembers("r1", {"bob"}))); },
       R"({"members":[{"userId":"bob","role":"owner"}]})",
       [](AppModel& m) { return m.members().count("r1") == 0; }},
      // Room administration, security codes and assistants: where nothing is written, the banner is
      // what a late answer could reach (an unreadable hook address, a refusal).
      {"save room settings",
       [](AppModel& m) { return discarding(m.roomAdmin().saveSettings("r1", {{"aiContext", "x"}})); },
       R"({"aiContext":"saved"})",
       [](AppModel& m) { return m.roomSettings().count("r1") == 0; }},
      {"hooks", [](AppModel& m) { return discarding(valueOrEmpty(m.roomAdmin().hooks("r1"))); }, R"({"hooks":[]})",
       [](AppModel&) { return true; }},
      {"create hook", [](AppModel& m) { return discarding(inBanner(m, m.roomAdmin().createHook("r1", "CI"))); }, R"({"url":"/hooks/x"})",
       [](AppModel&) { return true; }},
      {"delete hook", [](AppModel& m) { return discarding(inBanner(m, m.roomAdmin().deleteHook("r1", "h1"))); }, "{}",
       [](AppModel&) { return true; }},
      {"delete room", [](AppModel& m) { return discarding(inBanner(m, m.roomAdmin().deleteRoom("r1"))); }, "{}",
       [](AppModel&) { return true; }},
      {"remove member",
       [](AppModel& m) { return discarding(inBanner(m, m.roomAdmin().removeMember("r1", "bob"))); },
       R"({"members":[{"userId":"bob","role":"owner"}]})",
       [](AppModel& m) { return m.members().count("r1") == 0; }},
      {"set role",
       [](AppModel& m) { return discarding(inBanner(m, m.roomAdmin().setRole("r1", "bob", "owner"))); },
       R"({"members":[{"userId":"bob","role":"owner"}]})",
       [](AppModel& m) { return m.members().count("r1") == 0; }},
      {"member key", [](AppModel& m) { return discarding(valueOrNone(m.securityCodes().memberKey("bob"))); },
       R"({"user":"bob","publicKey":"p","signingKey":"s"})", [](AppModel&) { return true; }},
      {"security code", [](AppModel& m) { return discarding(m.securityCodes().code("bob")); },
       R"({"user":"alice","publicKey":"pkA","signingKey":"skA"})", [](AppModel&) { return true; }},
      {"assistants", [](AppModel& m) { return discarding(valueOrEmpty(m.assistants().list())); },
       R"({"canManage":true,"assistants":[]})", [](AppModel&) { return true; }},
      {"save assistant",
       [](AppModel& m) {
         return discarding(throwingFailure(m.assistants().save(std::nullopt, {{"name", "Helper"}})));
       },
       R"({"people":[{"userId":"helper"}]})", [](AppModel& m) { return m.people().count("helper") == 0; }},
      {"delete assistant", [](AppModel& m) { return discarding(inBanner(m, m.assistants().remove("a1"))); },
       R"({"people":[{"userId":"helper"}]})", [](AppModel& m) { return m.people().count("helper") == 0; }},
      {"AI connections", [](AppModel& m) { return discarding(valueOrEmpty(m.assistants().connections())); },
       R"({"connections":[]})", [](AppModel&) { return true; }},
      {"add AI connection",
       [](AppModel& m) {
         return discarding(inBanner(m, m.assistants().addConnection("anthropic", "Team", "sk-x", "")));
       },
       "{}", [](AppModel&) { return true; }},
      {"delete AI connection",
       [](AppModel& m) { return discarding(inBanner(m, m.assistants().removeConnection("c1"))); }, "{}",
       [](AppModel&) { return true; }},
      // Preferences and follow-up flags: a failed save or flag change would put the seed back.
      {"preferences save",
       [](AppModel& m) {
         UserPrefs seeded;
         seeded.folders = {{"seed", "Seed"}};
         seed(m).account().prefs.set(seeded);
         return shownInBanner(m, m.preferences().deleteFolder("seed"));
       },
       "",
       [](AppModel& m) { return m.prefs().folders.empty(); }},
      {"preferences load",
       [](AppModel& m) { return ignoringAnswer(m.preferences().load()); },
       R"({"folders":[{"id":"answered","name":"Answered"}]})",
       [](AppModel& m) { return m.prefs().folders.empty(); }},
      {"flag change",
       [](AppModel& m) {
         seed(m).account().flags.set({{"seed", std::nullopt, "2026-01-01T00:00:00Z"}});
         return shownInBanner(m, m.followUps().set("seed", std::nullopt, false));
       },
       R"({"flags":[{"room":"answered","at":"2026-01-01T00:00:00Z"}]})",
       [](AppModel& m) { return m.flags().empty(); }},
      {"flags load",
       [](AppModel& m) { return ignoringAnswer(m.followUps().load()); },
       R"({"flags":[{"room":"answered","at":"2026-01-01T00:00:00Z"}]})",
       [](AppModel& m) { return m.flags().empty(); }},
      // Room members, leaving and direct rooms.
      {"load members",
       [](AppModel& m) { return discarding(m.membership().load("r1")); },
       R"({"members":[{"userId":"bob","role":"owner"}]})",
       [](AppModel& m) { return m.members().count("r1") == 0; }},
      // A refused leave would show its sentence; an accepted one refreshes nothing a test can tell.
      {"leave room",
       [](AppModel& m) { return discarding(m.membership().leave("r1")); },
       "{}",
       [](AppModel&) { return true; }},
      // The search waits for the members of the one direct room; it then makes no room.
      {"direct room",
       [](AppModel& m) {
         seed(m).directory().rooms.set(
             {RoomSummary{"d1", RoomType::dm, "full", "active", std::nullopt, 1, 0, std::nullopt, std::nullopt}});
         return discarding(m.directRooms().find("bob"));
       },
       R"({"members":[{"userId":"u1","role":"owner"},{"userId":"bob","role":"member"}]})",
       [](AppModel& m) { return m.members().count("d1") == 0 && !m.busy(); }},
      // The refresh, held at its people read; the push registration, whose status is never read.
      {"refresh",
       [](AppModel& m) {
         std::dynamic_pointer_cast<FakeChatSession>(m.session())->roomList = "[]";
         return ignoringAnswer(m.refresher().run());
       },
       R"({"people":[{"userId":"u9"}]})",
       [](AppModel& m) { return m.people().count("u9") == 0; }},
      {"push registration", [](AppModel& m) { return discarding(m.refresher().registerPush("0a1b")); }, "",
       [](AppModel&) { return true; }},
  };
  // Photos, people and GIFs.
  const auto saved = std::make_shared<std::optional<bool>>();
  const auto removed = std::make_shared<std::optional<bool>>();
  const auto avatar = std::make_shared<std::optional<std::optional<QImage>>>();
  const auto gifs = std::make_shared<std::optional<Outcome<std::vector<GifRef>>>>();
  const auto gif = std::make_shared<std::optional<std::optional<kit::Bytes>>>();
  const std::vector<HeldTask> pictures = {
      {"people", [](AppModel& m) { return m.peopleRoster().reload(); }, R"({"people":[{"userId":"u9"}]})",
       [](AppModel& m) { return m.people().count("u9") == 0; }},
      {"profile photo",
       [saved](AppModel& m) {
         return keeping(inBanner(m, m.pictures().setProfilePhoto(kit::Bytes{0xFF, 0xD8})), saved);
       },
       "", [saved](AppModel&) { return *saved != true; }},
      {"profile photo removal",
       [removed](AppModel& m) { return keeping(inBanner(m, m.pictures().removeProfilePhoto()), removed); }, "",
       [removed](AppModel&) { return *removed != true; }},
      {"avatar",
       [avatar](AppModel& m) {
         withPhotoOf(m, "u2");
         return keeping(m.pictures().avatarImage("u2"), avatar);
       },
       pngText(4), [avatar](AppModel& m) { return m.pictures().photos().empty() && !(*avatar && **avatar); }},
      {"gif search", [gifs](AppModel& m) { return keeping(m.gifs().search("cat"), gifs); },
       R"({"gifs":[{"id":"g","url":"https://g.test/1","width":1,"height":1}]})",
       [gifs](AppModel&) { return !*gifs || !**gifs; }},
      {"gif media", [gif](AppModel& m) { return keeping(m.gifs().data("https://g.test/1"), gif); }, "GIF89a",
       [gif](AppModel&) { return !*gif || !**gif; }},
  };
  tasks.insert(tasks.end(), pictures.begin(), pictures.end());
  return tasks;
}

// A picture task that waits on the core's upload or on the picture pool rather than the service.
struct HeldPictureTask {
  std::string name;
  bool atPool;
  std::function<async::Task<void>(AppModel&, AccountCore&)> begin;
  std::function<bool(AppModel&, AccountCore&)> untouched;
};

std::vector<HeldPictureTask> heldPictureTasks() {
  const auto roomPhoto = std::make_shared<std::optional<bool>>();
  const auto picture = std::make_shared<std::optional<std::optional<QImage>>>();
  const kit::Bytes png = bytesOfArray(pngPicture(4, 4));
  const FileRef file{"f1", "key", "sha", "p.png", static_cast<std::int64_t>(png.size()), "image/png"};
  return {
      {"room photo", false,
       [roomPhoto](AppModel& m, AccountCore&) {
         return keeping(inBanner(m, m.pictures().setRoomPhoto("r1", kit::Bytes{0xFF})), roomPhoto);
       },
       [roomPhoto](AppModel&, AccountCore& core) { return core.sends.empty() && *roomPhoto != true; }},
      {"attachment picture", true,
       [picture, png, file](AppModel& m, AccountCore& core) {
         core.files[file.json()] = png;
         return keeping(m.pictures().image("r1", file), picture);
       },
       [picture](AppModel& m, AccountCore&) { return m.pictures().images().empty() && !(*picture && **picture); }},
      {"avatar read", true,
       [picture](AppModel& m, AccountCore&) {
         withPhotoOf(m, "u2");
         return keeping(m.pictures().avatarImage("u2"), picture);
       },
       [picture](AppModel& m, AccountCore&) { return m.pictures().photos().empty() && !(*picture && **picture); }},
      {"file preview", true,
       [picture, png](AppModel& m, AccountCore&) { return keeping(m.pictures().previewPicture(png), picture); },
       [picture](AppModel&, AccountCore&) { return !(*picture && **picture); }},
  };
}

enum class SessionEnd { reset, signOut, anotherPerson, modelEnd };

struct EndCase {
  const char* name;
  SessionEnd end;
};

class ModelScopeTest : public ModelFixture {
 protected:
  // Ends the session while `held` waits for its answer.
  void endSession(SessionEnd end) {
    switch (end) {
      case SessionEnd::reset:
        model->resetSession();
        break;
      case SessionEnd::signOut:
        signOutEnded = begin(model->signOut(false));
        // The push registration's removal, asked last, is answered first: sign-out then ends.
        answerNewestHeldRequests(http->gate.waiting.size() - 1);
        ASSERT_TRUE(*signOutEnded);
        break;
      case SessionEnd::anotherPerson:
        begin(model->openSession("customer:o1:u2"));
        break;
      case SessionEnd::modelEnd:
        model.reset();
        break;
    }
  }

  // Answers every request after the first `keep` of the waiting ones, newest first.
  void answerNewestHeldRequests(std::size_t keep) {
    while (http->gate.waiting.size() > keep) {
      auto done = http->gate.waiting.back();
      http->gate.waiting.pop_back();
      done.resolve(GatedHttp::answer(204, ""));
      main.drain();
    }
  }

  // Lets every held answer go, ends the model and forgets the round's cores and requests.
  void endRound() {
    http->gate.closed = false;
    answerNewestHeldRequests(0);
    settleLoaderWork();
    forgetModel();
  }

  std::shared_ptr<bool> signOutEnded;
};

const std::vector<EndCase> kSessionEnds = {{"reset", SessionEnd::reset},
                                           {"sign-out", SessionEnd::signOut},
                                           {"another person", SessionEnd::anotherPerson},
                                           {"model end", SessionEnd::modelEnd}};

TEST_F(ModelScopeTest, AnAnswerAfterTheSessionEndedWritesAndShowsNothing) {
  for (const HeldTask& task : heldTasks()) {
    for (const EndCase& end : kSessionEnds) {
      for (const int status : {200, 500}) {
        SCOPED_TRACE(task.name + " / " + end.name + " / " + std::to_string(status));
        openReady();
        const std::string body = status == 200 ? task.answer : R"({"message":"refused"})";
        http->respond = [status, body](const kit::HTTPRequest&) { return GatedHttp::answer(status, body); };
        http->gate.closed = true;
        const std::size_t before = http->gate.waiting.size();
        const auto ended = begin(task.begin(*model));
        ASSERT_EQ(http->gate.waiting.size(), before + 1) << "the task asked nothing";
        endSession(end.end);

        // The task's own request is answered now, after its session ended.
        auto done = http->gate.waiting.at(before);
        http->gate.waiting.erase(http->gate.waiting.begin() + static_cast<std::ptrdiff_t>(before));
        done.resolve(http->respond(http->sent.at(before)));
        main.drain();
        EXPECT_TRUE(*ended);
        if (model) {
          EXPECT_TRUE(task.untouched(*model));
          EXPECT_FALSE(model->error());
        }
        endRound();
      }
    }
  }
}

// The history loader, which waits on the core's cache read or its history call.
bridge::ChatMessage earlierMessage(std::uint64_t seq, const std::string& payload) {
  return bridge::ChatMessage{"r1",   seq, 1, "dev-x", "bob", "old" + std::to_string(seq), "2024-01-01T00:00:00.000Z",
                             payload};
}

// Nothing of the earlier session's answer: no room name from its cache, no line from its
// history, no failure recorded or shown. Another person's session may load the room again.
bool noEarlierLoad(AppModel& m) {
  const auto log = m.logs().find("r1");
  const bool noLog =
      log == m.logs().end() ||
      (!log->second.name() && std::none_of(log->second.lines().begin(), log->second.lines().end(),
                                           [](const Line& line) { return line.msgId.starts_with("old"); }));
  const auto load = m.loads().find("r1");
  const bool noFailure = load == m.loads().end() || !load->second.lastError;
  return noLog && noFailure && !m.error();
}

template <class T>
void answerHeld(Gate<T>& gate, bool succeeds, const T& answer, const std::exception_ptr& failure) {
  auto done = gate.waiting.front();
  gate.waiting.clear();
  gate.closed = false;
  if (succeeds) {
    done.resolve(answer);
  } else {
    done.fail(failure);
  }
}

TEST_F(ModelScopeTest, ALoadAnsweredAfterTheSessionEndedWritesNothing) {
  for (const bool atHistory : {false, true}) {
    for (const EndCase& end : kSessionEnds) {
      for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(std::string(atHistory ? "history" : "cache") + " / " + end.name +
                     (succeeds ? " / held" : " / failed"));
        openReady();
        FakeChatSession& earlier = *cores.back();
        // The cache names the room and reaches its head; or it has nothing, so the service is asked.
        earlier.caches["r1"] =
            atHistory ? bridge::CachedHistory{{}, 0}
                      : bridge::CachedHistory{{earlierMessage(3, R"({"kind":"room-state","name":"Old"})")}, 3};
        earlier.histories["r1"] = {earlierMessage(2, R"({"kind":"message","text":"a"})"),
                                   earlierMessage(3, R"({"kind":"message","text":"b"})")};
        (atHistory ? earlier.historyGate.closed : earlier.cacheGate.closed) = true;
        model->loader().noteRoomHeads(
            {RoomSummary{"r1", RoomType::group, "full", "active", std::nullopt, 1, 3, std::nullopt, std::nullopt}});
        main.drain();
        ASSERT_EQ(atHistory ? earlier.historyGate.waiting.size() : earlier.cacheGate.waiting.size(), 1u)
            << "the load waits nowhere";
        endSession(end.end);

        const auto failure = std::make_exception_ptr(bridge::NativeError::http(503, "The service is busy."));
        if (atHistory) {
          answerHeld(earlier.historyGate, succeeds, earlier.histories["r1"], failure);
        } else {
          answerHeld(earlier.cacheGate, succeeds, earlier.caches["r1"], failure);
        }
        main.drain();
        if (model) {
          EXPECT_TRUE(noEarlierLoad(*model));
        }
        endRound();
      }
    }
  }
}

TEST_F(ModelScopeTest, APictureThatArrivesAfterTheSessionEndedIsNeitherKeptNorShown) {
  makeCore = [](Log coreLog) { return std::make_shared<AccountCore>(std::move(coreLog)); };
  for (const HeldPictureTask& task : heldPictureTasks()) {
    for (const EndCase& end : kSessionEnds) {
      for (const bool succeeds : {true, false}) {
        // A read on the pool does not fail: only the upload's answer is also a failure.
        if (task.atPool && !succeeds) continue;
        SCOPED_TRACE(task.name + " / " + end.name + (succeeds ? " / held" : " / failed"));
        openReady();
        auto& core = dynamic_cast<AccountCore&>(*cores.back());
        core.uploadAnswer = R"({"fileId":"f9","key":"k9","sha256":"s9","name":"room.jpg","size":1,"type":"image/jpeg"})";
        http->respond = [](const kit::HTTPRequest&) { return GatedHttp::answer(200, pngText(4)); };
        (task.atPool ? pool.held : core.uploadGate.closed) = true;
        const auto ended = begin(task.begin(*model, core));
        ASSERT_EQ(task.atPool ? pool.waiting.size() : core.uploadGate.waiting.size(), 1u) << "nothing waits";
        endSession(end.end);

        if (task.atPool) {
          pool.release();
        } else {
          auto done = core.uploadGate.waiting.front();
          core.uploadGate.waiting.clear();
          core.uploadGate.closed = false;
          if (succeeds) {
            done.resolve(core.uploadAnswer);
          } else {
            done.fail(std::make_exception_ptr(bridge::NativeError::http(413, "The file is too large.")));
          }
        }
        main.drain();
        EXPECT_TRUE(*ended);
        if (model) {
          EXPECT_TRUE(task.untouched(*model, core));
          EXPECT_FALSE(model->error());
        }
        endRound();
      }
    }
  }
}

// The opening itself: its device store opens on the pool, then the core opens its session.
enum class OpeningWait { store, core };

TEST_F(ModelScopeTest, AnOpeningAnsweredAfterItsSessionEndedNeverBecomesTheModelsAndShowsNothing) {
  for (const OpeningWait wait : {OpeningWait::store, OpeningWait::core}) {
    for (const EndCase& end : kSessionEnds) {
      for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(std::string(wait == OpeningWait::store ? "store" : "core") + " / " + end.name +
                     (succeeds ? " / opened" : " / failed"));
        sockets.clear();
        signedInAtStart = true;
        makeModel();
        (wait == OpeningWait::store ? pool.held : opening.closed) = true;
        const auto started = begin(model->start());
        ASSERT_EQ(wait == OpeningWait::store ? pool.waiting.size() : opening.waiting.size(), 1u) << "nothing waits";
        endSession(end.end);

        // Only the first opening's wait is answered: another person's opening, begun meanwhile,
        // still waits at the same step.
        std::shared_ptr<FakeChatSession> late;
        if (wait == OpeningWait::store) {
          if (!succeeds) storeFixture.keychain->failWith(kit::KeychainFailure::locked);
          async::Job job = std::move(pool.waiting.front());
          pool.waiting.pop_front();
          main.post(std::move(job));
        } else {
          auto done = opening.waiting.front();
          opening.waiting.pop_front();
          if (succeeds) {
            late = std::make_shared<FakeChatSession>(log);
            done.resolve(std::shared_ptr<bridge::ChatSessionProtocol>(late));
          } else {
            done.fail(bridge::NativeError::http(0, "You're offline."));
          }
        }
        main.drain();
        EXPECT_TRUE(*started);
        if (late) {
          EXPECT_EQ(late->shutdowns, 1) << "a session opened too late is shut down";
        }
        EXPECT_TRUE(cores.empty()) << "no core opened for the ended opening";
        EXPECT_TRUE(sockets.empty());
        if (model) {
          EXPECT_FALSE(model->session());
          EXPECT_NE(model->phase(), AppModel::Phase::ready);
          EXPECT_FALSE(model->error());
        }

        storeFixture.keychain->clearFailure();
        for (auto& done : opening.waiting) done.fail(async::CancelledError());
        opening.waiting.clear();
        opening.closed = false;
        pool.release();
        main.drain();
        endRound();
      }
    }
  }
}

// A task that waits on the chat core or on a timer rather than on the service: the link prompt and
// its answers, and the device checks.
struct HeldCoreTask {
  std::string name;
  // Closes the gate the task waits at, and begins it.
  std::function<async::Task<void>(AppModel&, FakeChatSession&)> begin;
  // True while the task waits there.
  std::function<bool(FakeChatSession&, async::ManualTimerSource&)> held;
  // Lets the wait end: with the answer the task would write, or a failure it would report.
  std::function<void(FakeChatSession&, async::ManualTimerSource&, bool succeeds)> release;
  // True while nothing of the answer reached the model.
  std::function<bool(AppModel&, FakeChatSession&)> untouched;
  // What a failure of the task prints; nothing is printed once its session ended.
  std::string printed;
  bool canFail = true;
};

bridge::LinkPrompt linkPrompt(const std::string& linkSession, std::optional<std::string> code) {
  return bridge::LinkPrompt{linkSession,  "dev-new",    "2024-01-01T00:00:00Z", std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::move(code),        false};
}

template <class T>
void releaseGate(Gate<T>& gate, bool succeeds, std::function<T()> answer, bridge::NativeError failure) {
  gate.closed = false;
  auto done = gate.waiting.front();
  gate.waiting.pop_front();
  if (!succeeds) {
    done.fail(std::make_exception_ptr(std::move(failure)));
  } else if constexpr (std::is_void_v<T>) {
    done.resolve();
  } else {
    done.resolve(answer());
  }
}

// An answer of the link prompt, begun with "L" shown.
HeldCoreTask linkAnswerTask(std::string name, std::function<async::Task<void>(AppModel&)> answer,
                            std::string printed) {
  return {std::move(name),
          [answer](AppModel& m, FakeChatSession& core) {
            seed(m).notices().linkPrompt.set(linkPrompt("L", "123456"));
            core.answerGate.closed = true;
            return answer(m);
          },
          [](FakeChatSession& core, async::ManualTimerSource&) { return core.answerGate.waiting.size() == 1; },
          [](FakeChatSession& core, async::ManualTimerSource&, bool succeeds) {
            releaseGate<void>(core.answerGate, succeeds, {}, bridge::NativeError::refused("expired"));
          },
          [](AppModel& m, FakeChatSession&) { return m.linkPrompt() && m.linkPrompt()->session == "L"; },
          std::move(printed)};
}

std::vector<HeldCoreTask> heldCoreTasks() {
  return {
      // The link prompt.
      {"link prompt",
       [](AppModel& m, FakeChatSession& core) {
         core.linkGate.closed = true;
         return discarding(m.linkPrompts().fetch("L"));
       },
       [](FakeChatSession& core, async::ManualTimerSource&) { return core.linkGate.waiting.size() == 1; },
       [](FakeChatSession& core, async::ManualTimerSource&, bool succeeds) {
         releaseGate<bridge::LinkPrompt>(core.linkGate, succeeds, [] { return linkPrompt("L", "123456"); },
                                         bridge::NativeError::http(404, "no such link session"));
       },
       [](AppModel& m, FakeChatSession&) { return !m.linkPrompt()->code; }, "link request L"},
      linkAnswerTask("link approval", [](AppModel& m) { return ignoringAnswer(inBanner(m, m.linkPrompts().approve("L", "123456"))); }, "approve link L"),
      linkAnswerTask("link denial", [](AppModel& m) { return ignoringAnswer(m.linkPrompts().deny()); }, "deny link L"),
      // The device checks.
      {"keys state",
       [](AppModel& m, FakeChatSession& core) {
         core.needGate.closed = true;
         return discarding(m.deviceChecks().readKeys());
       },
       [](FakeChatSession& core, async::ManualTimerSource&) { return core.needGate.waiting.size() == 1; },
       [](FakeChatSession& core, async::ManualTimerSource&, bool succeeds) {
         releaseGate<bridge::KeysNeed>(core.needGate, succeeds, [] { return bridge::KeysNeed::upgrade; },
                                       bridge::NativeError::http(0, "offline"));
       },
       [](AppModel& m, FakeChatSession&) { return m.keys() != bridge::KeysNeed::upgrade; }, "keys"},
      // The fake core's recheck never fails: only its wait is held.
      {"room recheck",
       [](AppModel& m, FakeChatSession&) { return discarding(m.deviceChecks().recheckRoom("r1", 5000)); },
       [](FakeChatSession&, async::ManualTimerSource& timers) { return timers.pending() >= 1; },
       [](FakeChatSession&, async::ManualTimerSource& timers, bool) { timers.advance(std::chrono::seconds(5)); },
       [](AppModel& m, FakeChatSession& core) {
         // Neither the ended session's core nor the next one's.
         const auto* next = dynamic_cast<FakeChatSession*>(m.session().get());
         return core.rechecked.empty() && (!next || next->rechecked.empty());
       },
       "recheck r1", false},
  };
}

TEST_F(ModelScopeTest, AnAnswerOfTheCoreAfterTheSessionEndedWritesShowsAndPrintsNothing) {
  for (const HeldCoreTask& task : heldCoreTasks()) {
    for (const EndCase& end : kSessionEnds) {
      for (const bool succeeds : {true, false}) {
        if (!task.canFail && !succeeds) continue;
        SCOPED_TRACE(task.name + " / " + end.name + (succeeds ? " / held" : " / failed"));
        openReady();
        // Held by the fixture past the session's end and the model's.
        FakeChatSession& core = *cores.back();
        const auto ended = begin(task.begin(*model, core));
        ASSERT_TRUE(task.held(core, *timers)) << "the task waits for nothing";
        endSession(end.end);
        // "L" shown again without digits: only a late answer would close it or read its digits.
        if (model) seed(*model).notices().linkPrompt.set(linkPrompt("L", std::nullopt));

        ::testing::internal::CaptureStdout();
        task.release(core, *timers, succeeds);
        main.drain();
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(*ended);
        EXPECT_EQ(printed.find("chat: " + task.printed + ":"), std::string::npos) << printed;
        if (model) {
          EXPECT_TRUE(task.untouched(*model, core));
          EXPECT_FALSE(model->error());
        }
        endRound();
      }
    }
  }
}

// Sending and new rooms: a task that waits on the core's upload or room creation.
struct HeldSendingTask {
  std::string name;
  Gate<std::string>& (*gate)(AccountCore&);
  std::function<async::Task<void>(AppModel&)> begin;
  // The core's answer when it holds.
  std::string answer;
  std::function<bool(AppModel&, AccountCore&)> untouched;
};

std::vector<HeldSendingTask> heldSendingTasks() {
  const auto openings = std::make_shared<std::uint64_t>();
  return {
      // The second upload never starts, and nothing is queued.
      {"photos message", [](AccountCore& core) -> Gate<std::string>& { return core.uploadGate; },
       [](AppModel& m) {
         return discarding(m.sending().sendPhotos("r1", {{'a'}, {'b'}}, std::string("caption"), std::nullopt));
       },
       R"({"fileId":"f9","key":"k9","sha256":"s9","name":"Photo 1.jpg","size":1,"type":"image/jpeg"})",
       [](AppModel& m, AccountCore& core) { return core.uploads.size() == 1 && m.outbox().empty(); }},
      // The new room is neither opened nor kept busy for.
      {"new room", [](AccountCore& core) -> Gate<std::string>& { return core.createGate; },
       [openings](AppModel& m) {
         *openings = m.started().roomOpenings;
         return discarding(m.sending().createRoom(RoomType::group, {"bob"}, std::string("Ops"), std::nullopt));
       },
       "new-room",
       [openings](AppModel& m, AccountCore&) { return !m.busy() && m.started().roomOpenings == *openings; }},
  };
}

TEST_F(ModelScopeTest, ASendingTaskWhoseCoreAnswersAfterTheSessionEndedWritesAndShowsNothing) {
  makeCore = [](Log coreLog) { return std::make_shared<AccountCore>(std::move(coreLog)); };
  for (const HeldSendingTask& task : heldSendingTasks()) {
    for (const EndCase& end : kSessionEnds) {
      for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(task.name + " / " + end.name + (succeeds ? " / held" : " / failed"));
        openReady();
        auto& core = dynamic_cast<AccountCore&>(*cores.back());
        Gate<std::string>& gate = task.gate(core);
        gate.closed = true;
        const auto ended = begin(task.begin(*model));
        ASSERT_EQ(gate.waiting.size(), 1u) << "nothing waits";
        endSession(end.end);

        // Nor does the task go on to its next step (a new room's refresh) after the session ended.
        const std::uint64_t refreshes = model ? model->started().refreshes : 0;
        auto done = gate.waiting.front();
        gate.waiting.clear();
        gate.closed = false;
        if (succeeds) {
          done.resolve(task.answer);
        } else {
          done.fail(std::make_exception_ptr(bridge::NativeError::refused("not allowed")));
        }
        main.drain();
        EXPECT_TRUE(*ended);
        if (model) {
          EXPECT_TRUE(task.untouched(*model, core));
          EXPECT_EQ(model->started().refreshes, refreshes);
          EXPECT_FALSE(model->error());
        }
        endRound();
      }
    }
  }
}

}  // namespace
}  // namespace corvane::app::model::testing
