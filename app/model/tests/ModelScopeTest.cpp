// Every feature's task that waits for an answer while its session ends: a reset, a sign-out, a
// sign-in of another person, or the model's end. Whether the answer then held or failed, nothing is
// written and nothing is shown.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/model/tests/ModelFixture.h"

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

std::vector<HeldTask> heldTasks() {
  return {
      // Room administration.
      {"room settings",
       [](AppModel& m) { return discarding(m.loadRoomSettings("r1")); },
       R"({"aiContext":"first"})",
       [](AppModel& m) { return m.roomSettings().count("r1") == 0; }},
      {"add members",
       [](AppModel& m) { return discarding(m.addMembers("r1", {"bob"})); },
       R"({"members":[{"userId":"bob","role":"owner"}]})",
       [](AppModel& m) { return m.members().count("r1") == 0; }},
      // Room members, leaving and direct rooms.
      {"load members",
       [](AppModel& m) { return m.loadMembers("r1"); },
       R"({"members":[{"userId":"bob","role":"owner"}]})",
       [](AppModel& m) { return m.members().count("r1") == 0; }},
      // A refused leave would show its sentence; an accepted one refreshes nothing a test can tell.
      {"leave room",
       [](AppModel& m) { return discarding(m.leaveRoom("r1")); },
       "{}",
       [](AppModel&) { return true; }},
      // The search waits for the members of the one direct room; it then makes no room.
      {"direct room",
       [](AppModel& m) {
         m.directory().rooms.set({RoomSummary{"d1", "dm", "full", "active", std::nullopt, 1, 0, std::nullopt,
                                              std::nullopt}});
         return discarding(m.directRoom("bob"));
       },
       R"({"members":[{"userId":"u1","role":"owner"},{"userId":"bob","role":"member"}]})",
       [](AppModel& m) { return m.members().count("d1") == 0 && !m.busy(); }},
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

  std::shared_ptr<bool> signOutEnded;
};

TEST_F(ModelScopeTest, AnAnswerAfterTheSessionEndedWritesAndShowsNothing) {
  const std::vector<EndCase> ends = {{"reset", SessionEnd::reset},
                                     {"sign-out", SessionEnd::signOut},
                                     {"another person", SessionEnd::anotherPerson},
                                     {"model end", SessionEnd::modelEnd}};
  for (const HeldTask& task : heldTasks()) {
    for (const EndCase& end : ends) {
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
        http->gate.closed = false;
        answerNewestHeldRequests(0);
        settleLoaderWork();
        model.reset();
        main.drain();
        cores.clear();
        signIns.clear();
        http->gate.waiting.clear();
        http->sent.clear();
        http->requests.clear();
        http->bodies.clear();
      }
    }
  }
}

}  // namespace
}  // namespace corvane::app::model::testing
