// The failures of preferences and follow-up flags, by kind: what a screen that asks the feature
// object itself receives (the banner untouched), and what the model's own operation shows in the
// banner. A cancellation shows nothing either way.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/kit/http/TransportError.h"
#include "app/model/tests/BannerReports.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::model::testing {
namespace {

const std::string kSaveFailedSentence = "Your settings could not be saved.";

// How the held request ends: with an answer, a transport failure, or after a reset.
enum class HeldEnding { answered, unreachable, reset };

struct PrefsFailureRow {
  std::string name;
  std::function<async::Task<Done>(AppModel&)> asked;
  std::function<async::Task<void>(AppModel&)> reported;
  HeldEnding ending;
  kit::HTTPResponse answer;
  Failure::Kind kind;
  // Words of the sentence (all of it for the model's own sentences); the transport's are not ours.
  std::string sentence;
  std::optional<int> status;
};

std::vector<PrefsFailureRow> prefsFailureRows() {
  const auto save = [](AppModel& m) { return m.preferences().setNotify("mentions", std::nullopt); };
  const auto saveReported = [](AppModel& m) {
    return shownInBanner(m, m.preferences().setNotify("mentions", std::nullopt));
  };
  const auto flag = [](AppModel& m) { return m.followUps().set("r1", std::nullopt, true); };
  const auto flagReported = [](AppModel& m) { return shownInBanner(m, m.followUps().set("r1", std::nullopt, true)); };
  const kit::HTTPResponse none = GatedHttp::answer(204, "");
  using Kind = Failure::Kind;
  return {
      // What failed, then why: the service's own words, or the connection's sentence.
      {"save refused", save, saveReported, HeldEnding::answered, GatedHttp::answer(500, R"({"message":"no"})"),
       Kind::refused, kSaveFailedSentence + " No", 500},
      {"save unreachable", save, saveReported, HeldEnding::unreachable, none, Kind::transport,
       kSaveFailedSentence + " You're offline, or Corvane Chat can't be reached. Try again.", {}},
      {"save cancelled", save, saveReported, HeldEnding::reset, GatedHttp::answer(500, ""), Kind::cancelled, "", {}},
      {"flag refused",
       flag,
       flagReported,
       HeldEnding::answered,
       GatedHttp::answer(409, R"({"message":"flags are off"})"),
       Kind::refused,
       "Flags are off",
       {}},
      {"flag unreachable", flag, flagReported, HeldEnding::unreachable, none, Kind::transport, "", {}},
      {"flag unreadable",
       flag,
       flagReported,
       HeldEnding::answered,
       GatedHttp::answer(200, ""),
       Kind::decoding,
       "unreadable answer",
       {}},
      {"flag cancelled", flag, flagReported, HeldEnding::reset, GatedHttp::answer(500, ""), Kind::cancelled, "", {}},
  };
}

class ModelPrefsFailuresTest : public ModelFixture {
 protected:
  // Ends the one held request as the row says.
  void endHeld(const PrefsFailureRow& row) {
    ASSERT_EQ(http->gate.waiting.size(), 1u);
    auto done = http->gate.waiting.front();
    http->gate.waiting.pop_front();
    if (row.ending == HeldEnding::reset) model->resetSession();
    if (row.ending == HeldEnding::unreachable) {
      done.fail(std::make_exception_ptr(kit::TransportError(false, "no route")));
    } else {
      done.resolve(row.answer);
    }
    main.drain();
  }
  // A new ready model, with nothing left of the one before.
  void reopen() {
    forgetModel();
    openReady();
    http->gate.closed = true;
  }
};

TEST_F(ModelPrefsFailuresTest, AScreenReceivesTheFailureAndTheBannerShowsTheSameSentence) {
  for (const PrefsFailureRow& row : prefsFailureRows()) {
    SCOPED_TRACE(row.name);
    reopen();
    auto outcome = std::make_shared<std::optional<Done>>();
    async::start<Done>(main, row.asked(*model), [outcome](async::detail::Outcome<Done> ended) {
      if (ended.value) *outcome = std::move(*ended.value);
    });
    main.drain();
    endHeld(row);
    ASSERT_TRUE(*outcome) << "the operation did not end";
    ASSERT_FALSE(**outcome);
    const Failure& failure = (*outcome)->error();
    EXPECT_EQ(kindName(failure.kind), kindName(row.kind));
    EXPECT_NE(failure.message.find(row.sentence), std::string::npos) << failure.message;
    if (row.kind != Failure::Kind::cancelled) {
      EXPECT_FALSE(failure.message.empty());
    }
    if (row.status) {
      EXPECT_EQ(failure.status, row.status);
    }
    EXPECT_FALSE(model->error()) << "only the screen that asked is told";

    // The same through the model's own operation, which reports to the banner.
    reopen();
    const auto ended = begin(row.reported(*model));
    endHeld(row);
    EXPECT_TRUE(*ended);
    if (row.kind == Failure::Kind::cancelled) {
      EXPECT_FALSE(model->error());
    } else {
      EXPECT_EQ(model->error(), failure.message);
    }
  }
}

}  // namespace
}  // namespace corvane::app::model::testing
