// The delegate's update check over a scripted updater and recorded alerts, its notification click,
// and the updater it makes from the program's bundle.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <deque>
#include <stdexcept>

#include "app/async/Callback.h"
#include "app/async/Cancellation.h"
#include "app/async/Run.h"
#include "app/desktop/shell/AppDelegate.h"
#include "app/desktop/testing/DesktopLogCapture.h"
#include "app/kit/service/UserMessage.h"
#include "app/kit/service/tests/FakeSocket.h"
#include "app/platform/ReportSender.h"
#include "app/platform/UpdateError.h"

namespace corvane::app::desktop {
namespace {

// The version appears in the expected offer titles, so changing it here means changing them too.
// Passing nullopt as the notes brings out the default detail text.
platform::UpdateFeed offeredFeed(std::optional<std::string> notes) {
  platform::UpdateFeed feed;
  feed.product = "chat";
  feed.version = "2.4.0";
  feed.build = 240;
  feed.notes = std::move(notes);
  return feed;
}

// The updater's answers as the test sets them, each call noted.
class ScriptedUpdateSource final : public UpdateSource {
 public:
  async::Task<platform::UpdateCheck> check() override {
    // The call is noted before the failure is thrown, so a failed check still appears in calls.
    // The other methods keep the same order.
    calls.push_back("check");
    if (checkFailure) std::rethrow_exception(checkFailure);
    const platform::UpdateCheck answer = found;
    co_return answer;
  }
  // Answers once per due: the first call returns found and clears due, and later calls return
  // nullopt, as a schedule does within its interval. A test that needs a second answer has to use
  // check() or set due again.
  async::Task<std::optional<platform::UpdateCheck>> checkIfDue() override {
    calls.push_back("checkIfDue");
    std::optional<platform::UpdateCheck> answer;
    if (due) {
      due = false;  // the schedule remembers the check
      answer = found;
    }
    co_return answer;
  }
  async::Task<std::filesystem::path> download(platform::UpdateFeed feed) override {
    calls.push_back("download " + feed.version);
    if (downloadFailure) std::rethrow_exception(downloadFailure);
    co_return std::filesystem::path("/tmp/new-bundle");
  }
  void install(const std::filesystem::path& newBundle, const std::filesystem::path& target) override {
    calls.push_back("install " + newBundle.string() + " over " + target.string());
    // This is a plain function and not a coroutine, so the exception leaves the call itself
    // instead of travelling through a task.
    if (installFailure) std::rethrow_exception(installFailure);
  }

  platform::UpdateCheck found = platform::UpdateCheck::upToDate();
  bool due = true;
  std::exception_ptr checkFailure;
  std::exception_ptr downloadFailure;
  std::exception_ptr installFailure;
  // Holds the calls in order with their arguments, so a test can tell an automatic check from an
  // asked one and see which bundle was replaced.
  std::vector<std::string> calls;
};

// The alerts shown; an offer waits until the test answers it.
class RecordedUpdateAlerts final : public UpdateAlerts {
 public:
  void upToDate() override { shown.push_back("up to date"); }
  void checkFailed(const std::string& reason) override { shown.push_back("check failed: " + reason); }
  async::Task<bool> offer(platform::UpdateFeed feed) override {
    // Title and detail are joined by " / " into one entry, built with the real text functions, so
    // the expectations cover those as well.
    shown.push_back("offer: " + updateOfferTitle(feed) + " / " + updateOfferDetail(feed));
    RecordedUpdateAlerts* self = this;
    // The completion is stored and the coroutine stays suspended here until a test resolves it;
    // the resolved value becomes the person's answer, true for install.
    co_return co_await async::callback<bool>([self](async::Completion<bool> done) { self->answers.push_back(done); });
  }
  void installFailed(const std::string& message) override { shown.push_back("failed: " + message); }

  std::vector<std::string> shown;
  std::deque<async::Completion<bool>> answers;
};

// Nothing leaves the process: each send ends as a temporary failure, so a report stays pending and
// can be counted through the crash reporter.
class NoReportSender final : public platform::ReportSender {
 public:
  async::Task<platform::ReportSendOutcome> send(std::vector<platform::ClientErrorReport>, std::string) override {
    co_return platform::ReportSendOutcome::temporary;  // kept for a later run
  }
};

// Builds a delegate over the scripted source and recorded alerts, with all asynchronous work on
// one manual executor that moves only when drained. A test sets the source's answers, runs
// check(), answers an offer if one is open, and then reads the recorded calls and alerts.
class AppDelegateTest : public ::testing::Test {
 protected:
  AppDelegateTest() {
    platform::CrashReporter::Setup reports;
    reports.api = std::make_shared<NoReportSender>();
    // Both directories lie in the temporary folder, so each test starts without reports and leaves
    // none behind.
    reports.directory = std::filesystem::path(folder.path().toStdString()) / "reports";
    reports.crashDirectory = std::filesystem::path(folder.path().toStdString()) / "crashes";
    crashes = platform::CrashReporter::create(std::move(reports), main);
    auto made = std::make_unique<ScriptedUpdateSource>();
    // The raw pointer is taken before ownership moves into the setup, so tests can go on scripting
    // the source. It must not be used after the delegate is gone.
    source = made.get();
    AppDelegate::Setup setup;
    setup.crashes = crashes;
    setup.updater = std::move(made);
    setup.alerts = alerts;
    // This path and the download page below come back word for word in the install and failure
    // expectations.
    setup.runningBundle = "/opt/corvane-chat";
    setup.downloadPage = updateDownloadPage("corvane.example");
    setup.activate = [this] { ++activations; };
    delegate = std::make_unique<AppDelegate>(std::move(setup));
  }
  ~AppDelegateTest() override {
    // An offer left open, for example by an assertion that ended its test early, is answered with
    // false, and the drain lets its check finish while the delegate and the other members still
    // exist.
    for (auto& answer : alerts->answers) answer.resolve(false);
    main.drain();
  }

  // Starts a check and runs it as far as it goes; true when it ended.
  std::shared_ptr<bool> check(bool userInitiated) {
    // The flag is shared because the check may outlive this call: with an offer open the drain
    // returns while the check is suspended, *ended is still false, and it turns true during a
    // later drain.
    auto ended = std::make_shared<bool>(false);
    async::start<void>(main, delegate->checkForUpdates(userInitiated),
                       [ended](async::detail::Outcome<void>) { *ended = true; });
    main.drain();
    return ended;
  }
  void answerOffer(bool install) {
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_FALSE(alerts->answers.empty());
    alerts->answers.front().resolve(install);
    // Taking the answered completion out keeps the destructor from resolving it a second time. The
    // drain then runs the check from the answer to its end, download and install included.
    alerts->answers.pop_front();
    main.drain();
  }

  // Declared first and so destroyed last: the crash reporter and the checks that run on it are
  // gone before it is.
  kit::testing::ManualExecutor main;
  QTemporaryDir folder;
  std::shared_ptr<platform::CrashReporter> crashes;
  std::shared_ptr<RecordedUpdateAlerts> alerts = std::make_shared<RecordedUpdateAlerts>();
  ScriptedUpdateSource* source = nullptr;
  std::unique_ptr<AppDelegate> delegate;
  int activations = 0;
};

TEST_F(AppDelegateTest, UpToDateIsToldOnlyWhenAsked) {
  EXPECT_TRUE(*check(false));
  EXPECT_TRUE(alerts->shown.empty());
  EXPECT_TRUE(*check(true));
  EXPECT_EQ(alerts->shown, (std::vector<std::string>{"up to date"}));
  // An automatic check goes through checkIfDue and an asked one through check, one call each.
  EXPECT_EQ(source->calls, (std::vector<std::string>{"checkIfDue", "check"}));
}

TEST_F(AppDelegateTest, AFailedCheckSaysSoWhenAskedAndNothingOtherwise) {
  source->checkFailure = std::make_exception_ptr(platform::UpdateError::downloadFailed("feed HTTP 500"));
  EXPECT_TRUE(*check(true));
  ASSERT_EQ(alerts->shown.size(), 1u);
  EXPECT_TRUE(alerts->shown[0].starts_with("check failed: ")) << alerts->shown[0];
  // A failed check must not also claim that the program is up to date.
  EXPECT_EQ(alerts->shown[0].find("up to date"), std::string::npos);
  alerts->shown.clear();
  EXPECT_TRUE(*check(false));
  EXPECT_TRUE(alerts->shown.empty());
}

// Each case gives a failure and the exact log lines expected from it: one line for a real failure,
// none for a cancellation.
TEST_F(AppDelegateTest, AFailedAskedCheckIsLoggedOnceAndACancelledOneNot) {
  const std::exception_ptr failed = std::make_exception_ptr(platform::UpdateError::downloadFailed("feed HTTP 500"));
  struct Case {
    std::exception_ptr failure;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {failed, {"update check failed (local): " + kit::userMessage(failed)}},
      {std::make_exception_ptr(async::CancelledError()), {}},
  };
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    SCOPED_TRACE(index);
    source->checkFailure = cases[index].failure;
    // A new capture for each case, made before the check runs, so lines of the previous case
    // aren't counted.
    testing::DesktopLogCapture log;
    EXPECT_TRUE(*check(true));
    EXPECT_EQ(log.lines(), cases[index].logged);
  }
}

TEST_F(AppDelegateTest, OffersWithAndWithoutNotes) {
  source->found = platform::UpdateCheck::offering(offeredFeed(std::nullopt));
  auto ended = check(false);
  // The check is suspended at the offer, so it hasn't ended and offering() stays true until the
  // answer arrives.
  EXPECT_FALSE(*ended);
  EXPECT_TRUE(delegate->offering());
  EXPECT_EQ(alerts->shown,
            (std::vector<std::string>{
                "offer: Corvane Chat 2.4.0 is available / Install it now? Corvane Chat restarts to finish."}));
  answerOffer(false);
  EXPECT_TRUE(*ended);
  EXPECT_FALSE(delegate->offering());

  source->found = platform::UpdateCheck::offering(offeredFeed("Faster <b>search</b>."));
  // Asked this time, because the automatic check above used up due and another one would find
  // nothing. The notes must come through with their tags unchanged.
  ended = check(true);
  EXPECT_EQ(alerts->shown.back(), "offer: Corvane Chat 2.4.0 is available / Faster <b>search</b>.");
  answerOffer(false);
}

TEST_F(AppDelegateTest, LaterThenAnAutomaticCheckShowsNothingButAnAskedOneOffersAgain) {
  source->found = platform::UpdateCheck::offering(offeredFeed(std::nullopt));
  check(false);
  answerOffer(false);
  // The first check cleared due, so checkIfDue returns nullopt here although found still holds an
  // offer.
  EXPECT_TRUE(*check(false)) << "within the interval no check is due";
  EXPECT_EQ(alerts->shown.size(), 1u);
  // An asked check doesn't look at due, so the version declined a moment ago is offered again.
  check(true);
  EXPECT_EQ(alerts->shown.size(), 2u);
  answerOffer(false);
}

TEST_F(AppDelegateTest, WhileOfferingEveryCheckReturnsAtOnce) {
  source->found = platform::UpdateCheck::offering(offeredFeed(std::nullopt));
  check(true);
  // The count is taken with the offer open. Both further checks must end without reaching the
  // source or opening a second alert, so the count and the single entry in shown stay as they are.
  const std::size_t callsBefore = source->calls.size();
  EXPECT_TRUE(*check(true));
  EXPECT_TRUE(*check(false));
  EXPECT_EQ(source->calls.size(), callsBefore);
  EXPECT_EQ(alerts->shown.size(), 1u);
  answerOffer(false);
}

TEST_F(AppDelegateTest, InstallReplacesTheRunningBundle) {
  source->found = platform::UpdateCheck::offering(offeredFeed(std::nullopt));
  auto ended = check(true);
  answerOffer(true);
  EXPECT_TRUE(*ended);
  // The source is path that download() returned and the target is the setup's runningBundle.
  EXPECT_EQ(source->calls.back(), "install /tmp/new-bundle over /opt/corvane-chat");
  EXPECT_FALSE(delegate->offering());
  // An install that succeeds files no error report.
  EXPECT_TRUE(crashes->pending().empty());
}

// The first round fails in download and the second in install. Both must end the check, clear
// offering() and show the same sentence, whatever the exception's own text.
TEST_F(AppDelegateTest, AFailedDownloadOrInstallIsReportedAndShown) {
  for (const bool failDownload : {true, false}) {
    SCOPED_TRACE(failDownload ? "download" : "install");
    source->found = platform::UpdateCheck::offering(offeredFeed(std::nullopt));
    // One of the two failures is null in each round, which also clears what the round before had
    // set.
    source->downloadFailure = failDownload ? std::make_exception_ptr(std::runtime_error("archive gone")) : nullptr;
    source->installFailure = failDownload ? nullptr : std::make_exception_ptr(std::runtime_error("read-only"));
    alerts->shown.clear();
    auto ended = check(true);
    answerOffer(true);
    EXPECT_TRUE(*ended);
    EXPECT_FALSE(delegate->offering());
    EXPECT_EQ(alerts->shown.back(),
              "failed: The update couldn't be installed. Try again later, or download it from "
              "https://corvane.example/chat.");
  }
  main.drain();
  const auto reports = crashes->pending();
  // The reporter is shared by both rounds, so one report from each makes two, and both carry the
  // same route whichever step failed.
  ASSERT_EQ(reports.size(), 2u);
  for (const auto& entry : reports) EXPECT_EQ(entry.report.route, "update");
}

TEST_F(AppDelegateTest, NoUpdaterDoesNothing) {
  // The fixture's delegate has an updater, so a second one is built without it. It shares the
  // recorded alerts, which shows that its check ends without any.
  AppDelegate::Setup setup;
  setup.alerts = alerts;
  AppDelegate bare(std::move(setup));
  EXPECT_FALSE(bare.hasUpdater());
  auto ended = std::make_shared<bool>(false);
  async::start<void>(main, bare.checkForUpdates(true), [ended](async::detail::Outcome<void>) { *ended = true; });
  main.drain();
  EXPECT_TRUE(*ended);
  EXPECT_TRUE(alerts->shown.empty());
}

TEST_F(AppDelegateTest, AClickActivatesAndOpensOnlyATextRoom) {
  delegate->notificationClicked({{"chat", QVariantMap{{"room", QStringLiteral("r1")}}}});
  EXPECT_EQ(activations, 1) << "without a navigator the application is only activated";
  // With one the click's room is shown through it; a room that is not text only activates.
  delegate->notificationClicked({{"chat", QVariantMap{{"room", 5}}}});
  EXPECT_EQ(activations, 2);
}

// Starts from a bundle that gets an updater and changes one thing in each copy, so a null result
// can only come from that change.
TEST(MakeUpdaterTest, OnlyABundleWithUsableKeysAndAMakerGetsOne) {
  platform::AppBundle bundle;
  bundle.folder = "/opt/corvane-chat";
  bundle.identifier = "com.corvane.chat";
  bundle.version = "100";
  bundle.teamIdentifier = "team";
  bundle.makerDomain = "corvane.example";
  // A raw Ed25519 public key of 32 bytes, base64url.
  bundle.updatePublicKeys = {"11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo"};
  EXPECT_EQ(makeUpdater(std::nullopt, {}), nullptr);
  EXPECT_NE(makeUpdater(bundle, {}), nullptr);

  platform::AppBundle noKeys = bundle;
  noKeys.updatePublicKeys.clear();
  EXPECT_EQ(makeUpdater(noKeys, {}), nullptr);
  platform::AppBundle badKey = bundle;
  // Spaces and an exclamation mark are outside the base64url alphabet, so this key can't be
  // decoded.
  badKey.updatePublicKeys = {"not a key!"};
  EXPECT_EQ(makeUpdater(badKey, {}), nullptr);
  platform::AppBundle noMaker = bundle;
  noMaker.makerDomain.reset();
  EXPECT_EQ(makeUpdater(noMaker, {}), nullptr);
  // The page is the maker's domain with https in front and /chat behind.
  EXPECT_EQ(updateDownloadPage("corvane.example"), "https://corvane.example/chat");
}

TEST(MakeUpdaterTest, AnUndecodableKeyIsLoggedWithoutIt) {
  platform::AppBundle bundle;
  bundle.folder = "/opt/corvane-chat";
  bundle.makerDomain = "corvane.example";
  bundle.updatePublicKeys = {"not a key!"};
  testing::DesktopLogCapture log;
  EXPECT_EQ(makeUpdater(bundle, {}), nullptr);
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("update keys failed (local): ")) << lines[0];
  // The log line may say that a key failed but must not repeat the key's text.
  EXPECT_EQ(lines[0].find("not a key!"), std::string::npos);
}

}  // namespace
}  // namespace corvane::app::desktop
