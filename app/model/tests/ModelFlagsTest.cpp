// Follow-up flags: the optimistic change, its request and answer, failures; the room list's read mark.
#include <gtest/gtest.h>

#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/AccountCore.h"
#include "app/model/tests/BannerReports.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::model::testing {
namespace {

std::string flagRequestBody(const kit::HTTPRequest& request) { return {request.body.begin(), request.body.end()}; }

// Tests start on an open model whose core is an AccountCore, with an empty request list and both
// flag routes answering with an empty list. A test that wants to see the optimistic change closes
// the gate first and lets the answer out with answerHeld.
class ModelFlagsTest : public ModelFixture {
 protected:
  void SetUp() override {
    // Has to be in place before openReady, because core() casts the core made for the session to
    // AccountCore, and a failing dynamic_cast to a reference throws.
    makeCore = [](Log coreLog) { return std::make_shared<AccountCore>(std::move(coreLog)); };
    openReady();
    http->sent.clear();
    http->route({{"PUT /me/flags", GatedHttp::answer(200, R"({"flags":[]})")},
                 {"POST /me/flags/clear", GatedHttp::answer(200, R"({"flags":[]})")}});
  }
  AccountCore& core() { return dynamic_cast<AccountCore&>(*cores.back()); }
  // Takes the completion at the front, so calls answer held requests in the order they were held.
  // The drain lets the model's continuation run before the caller checks anything. A failing
  // ASSERT here leaves this helper, not the test that called it.
  void answerHeld(int status, std::string_view body) {
    ASSERT_FALSE(http->gate.waiting.empty());
    auto done = http->gate.waiting.front();
    http->gate.waiting.pop_front();
    done.resolve(GatedHttp::answer(status, body));
    main.drain();
  }

  // Room r1 has a flag on m1, one on the room itself and one on m2, with r2's between them, so a
  // change that takes too much or disturbs the order shows up.
  const std::vector<FollowUpFlag> start = {
      {"r1", "m1", "2023-05-01T10:00:00Z"},
      {"r2", std::nullopt, "2023-05-02T10:00:00Z"},
      {"r1", std::nullopt, "2023-05-03T10:00:00Z"},
      {"r1", "m2", "2023-05-04T10:00:00Z"},
  };
};

TEST_F(ModelFlagsTest, ReflaggingMovesTheFlagToTheFrontWithANewWholeSecondTime) {
  seed(*model).account().flags.set(start);
  // 3725.75 seconds are 1 h 2 min 5.75 s. The expected time ends in 05, so the fraction is cut
  // off; rounding would give 06.
  storeFixture.clock->advance(3725.75);  // 2024-01-01T01:02:05.75Z
  http->gate.closed = true;
  begin(shownInBanner(*model, model->followUps().set("r1", "m2", true)));
  const std::vector<FollowUpFlag> shown = {{"r1", "m2", "2024-01-01T01:02:05Z"}, start[0], start[1], start[2]};
  EXPECT_EQ(model->flags(), shown);
  ASSERT_EQ(http->sent.size(), 1u);
  EXPECT_EQ(http->sent[0].method, "PUT");
  EXPECT_TRUE(http->sent[0].url.ends_with("/me/flags"));
  EXPECT_EQ(flagRequestBody(http->sent[0]), R"({"msgId":"m2","room":"r1"})");

  // The service's list replaces the optimistic one.
  answerHeld(200, R"({"flags":[{"room":"r1","msgId":"m2","at":"2024-01-01T01:02:06Z"}]})");
  // The service's time is one second later than the local one and its list is shorter, so equality
  // here can't come from the optimistic list.
  EXPECT_EQ(model->flags(), (std::vector<FollowUpFlag>{{"r1", "m2", "2024-01-01T01:02:06Z"}}));
  EXPECT_FALSE(model->error());
}

TEST_F(ModelFlagsTest, FlaggingARoomSendsANullMessageId) {
  ASSERT_TRUE(run(shownInBanner(*model, model->followUps().set("r3", std::nullopt, true))));
  EXPECT_EQ(flagRequestBody(http->sent.back()), R"({"msgId":null,"room":"r3"})");
}

TEST_F(ModelFlagsTest, ClearingTakesTheExactPairOrWithAllEveryFlagOfTheRoom) {
  struct ClearCase {
    std::optional<std::string> msgId;
    bool all;
    std::vector<FollowUpFlag> shown;
    std::string body;
  };
  // No message id without all means the room's own flag, so start[2] goes and the flags on m1 and
  // m2 stay. With all, r1 loses its three flags and r2's start[1] is left; a message id given as
  // well is still sent but narrows nothing.
  const std::vector<ClearCase> cases = {
      {"m1", false, {start[1], start[2], start[3]}, R"({"msgId":"m1","room":"r1"})"},
      {std::nullopt, false, {start[0], start[1], start[3]}, R"({"msgId":null,"room":"r1"})"},
      {std::nullopt, true, {start[1]}, R"({"all":true,"msgId":null,"room":"r1"})"},
      {"m1", true, {start[1]}, R"({"all":true,"msgId":"m1","room":"r1"})"},
  };
  for (const ClearCase& item : cases) {
    SCOPED_TRACE(item.body);
    seed(*model).account().flags.set(start);
    http->sent.clear();
    http->gate.closed = true;
    begin(shownInBanner(*model, model->followUps().set("r1", item.msgId, false, item.all)));
    EXPECT_EQ(model->flags(), item.shown);
    ASSERT_EQ(http->sent.size(), 1u);
    EXPECT_EQ(http->sent[0].method, "POST");
    EXPECT_TRUE(http->sent[0].url.ends_with("/me/flags/clear"));
    EXPECT_EQ(flagRequestBody(http->sent[0]), item.body);
    answerHeld(200, R"({"flags":[]})");
    EXPECT_TRUE(model->flags().empty());
  }
}

TEST_F(ModelFlagsTest, AFailedChangePutsTheListBackAndShowsTheFailuresSentence) {
  struct FailureCase {
    int status;
    std::string body;
    std::string sentence;
  };
  // The first sentence is the service's message with a capital letter; the second body has no
  // message to read, so the sentence falls back to the status number.
  const std::vector<FailureCase> cases = {
      {500, R"({"message":"flags are off"})", "Flags are off"},
      {404, "<html/>", "That didn't work (404)."},
  };
  for (const FailureCase& item : cases) {
    seed(*model).account().flags.set(start);
    http->route({{"PUT /me/flags", GatedHttp::answer(item.status, item.body)}});
    // True here means the change ran to its end, not that it succeeded; the failure is read from
    // error().
    ASSERT_TRUE(run(shownInBanner(*model, model->followUps().set("r9", std::nullopt, true))));
    EXPECT_EQ(model->flags(), start);
    EXPECT_EQ(model->error(), item.sentence);
  }

  // A 2xx answer that is no flag list fails too, with the decoder's sentence.
  model->dismissError();
  http->route({{"PUT /me/flags", GatedHttp::answer(200, "")}});
  ASSERT_TRUE(run(shownInBanner(*model, model->followUps().set("r9", std::nullopt, true))));
  EXPECT_EQ(model->flags(), start);
  ASSERT_TRUE(model->error());
  EXPECT_NE(model->error()->find("unreadable answer"), std::string::npos) << *model->error();
}

TEST_F(ModelFlagsTest, AFlagChangeMadeDuringAFailingRequestSurvivesIt) {
  seed(*model).account().flags.set(start);
  http->gate.closed = true;
  begin(shownInBanner(*model, model->followUps().set("r1", "m1", false)));
  begin(shownInBanner(*model, model->followUps().set("r5", std::nullopt, true)));
  // Holds r5 followed by start without r1/m1: four flags. The failure of the first change must not
  // bring back the list from before it, since that would drop r5.
  const std::vector<FollowUpFlag> both = model->flags();
  ASSERT_EQ(both.front().room, "r5");
  answerHeld(500, "");
  EXPECT_EQ(model->flags(), both);
  EXPECT_EQ(model->error(), "That didn't work (500).");
  answerHeld(200, R"({"flags":[{"room":"r5","at":"2024-01-01T00:00:00Z"}]})");
  EXPECT_EQ(model->flags().size(), 1u);
}

TEST_F(ModelFlagsTest, AnAnswerAfterAResetChangesNothing) {
  http->gate.closed = true;
  begin(shownInBanner(*model, model->followUps().set("r1", std::nullopt, true)));
  model->resetSession();
  seed(*model).account().flags.set({});
  answerHeld(500, "");
  EXPECT_TRUE(model->flags().empty());
  EXPECT_FALSE(model->error());
}

TEST_F(ModelFlagsTest, FlaggedRoomsAndMessages) {
  seed(*model).account().flags.set({{"roomOnly", std::nullopt, "t"}, {"withMessage", "m1", "t"}});
  // Without a message id the question is whether the room has a flag of either kind; with one, the
  // exact pair has to be there, so a room's own flag doesn't cover m1.
  EXPECT_TRUE(model->followUps().isFlagged("roomOnly"));
  EXPECT_FALSE(model->followUps().isFlagged("roomOnly", "m1"));
  EXPECT_TRUE(model->followUps().isFlagged("withMessage"));
  EXPECT_TRUE(model->followUps().isFlagged("withMessage", "m1"));
  EXPECT_FALSE(model->followUps().isFlagged("withMessage", "m2"));
  EXPECT_FALSE(model->followUps().isFlagged("other"));
}

TEST_F(ModelFlagsTest, MarkingARoomReadTellsTheCoreAndUpdatesTheSummary) {
  RoomSummary first;
  first.roomId = "r1";
  first.lastSeq = 12;
  first.readSeq = 3;
  RoomSummary second = first;
  second.roomId = "r2";
  seed(*model).directory().rooms.set({first, second});

  model->followUps().markRoomRead("unknown");
  EXPECT_TRUE(core().readMarks.empty());

  model->followUps().markRoomRead("r1");
  ASSERT_EQ(core().readMarks.size(), 1u);
  // The mark sent is the room's lastSeq, 12, and the summary's readSeq goes from 3 to 12 with it.
  EXPECT_EQ(core().readMarks[0], (std::pair<std::string, std::uint64_t>{"r1", 12}));
  EXPECT_EQ(model->rooms()[0].readSeq, 12u);
  EXPECT_EQ(model->rooms()[1].readSeq, 3u);
  EXPECT_TRUE(http->sent.empty());

  // Without a session nothing changes.
  model->resetSession();
  seed(*model).directory().rooms.set({first});
  model->followUps().markRoomRead("r1");
  EXPECT_EQ(model->rooms()[0].readSeq, 3u);
  EXPECT_EQ(core().readMarks.size(), 1u);
}

}  // namespace
}  // namespace corvane::app::model::testing
