/*
 * Exercises the browser sign-in from opening the URL to receiving the callback, using local
 * sockets and, in one test, a real second process. A sign-in runs on the main-thread executor, so
 * tests start it, pump the main loop and look for the outcome in a shared slot instead of
 * blocking. Callbacks reach the waiting sign-in through the listener, which matches them by scheme
 * and state. The remaining tests cover where the socket may live, when a hand-off counts as
 * delivered, and the guard that lets a wait be resumed once.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "app/async/QtThreadExecutor.h"
#include "app/async/Run.h"
#include "app/async/tests/TestSupport.h"
#include "app/kit/http/ResumeOnce.h"
#include "app/kit/signin/AuthError.h"
#include "app/kit/signin/CallbackHandOff.h"
#include "app/kit/signin/SystemBrowser.h"
#include "testing/build_paths.h"

namespace corvane::app::kit {
namespace {

const std::string scheme = "com.corvane.chat";
const std::string redirect = "com.corvane.chat:/auth/callback";

// The process id keeps test programs running side by side off each other's sockets. Within one
// process the same word gives the same name again.
std::string uniqueName(const char* what) {
  return std::string("corvane-test-") + what + "-" + std::to_string(QCoreApplication::applicationPid());
}

class SystemBrowserTest : public ::testing::Test {
 protected:
  using Outcome = async::detail::Outcome<std::string>;

  // Starts a sign-in on the main thread; its outcome lands in the returned slot.
  std::shared_ptr<std::optional<Outcome>> start(SystemBrowser& browser, std::string state) {
    // Empty means the sign-in is still waiting. The callback holds its own reference, so a late
    // outcome still has somewhere to land after the test let go of the slot.
    auto slot = std::make_shared<std::optional<Outcome>>();
    auto finish = [slot](Outcome outcome) { *slot = std::move(outcome); };
    std::string url = "https://id.example/authorize?client_id=c&state=" + state;
    async::start<std::string>(main, browser.authenticate(url, redirect, true), finish);
    return slot;
  }

  // Runs the main loop until `done`. The bound only stops a hang: the second process is a sanitized
  // program, which on a loaded machine took over ten seconds to start and hand over.
  template <class Done>
  static bool pumpUntil(Done done) {
    return async::testing::pumpUntil(std::move(done), async::testing::kHangGuard);
  }

  // Gives nothing for a success and also for a failure of another type, so comparing the result
  // with an expected AuthError fails in both cases.
  static std::optional<AuthError> authError(const Outcome& outcome) {
    try {
      if (outcome.failure) std::rethrow_exception(outcome.failure);
    } catch (const AuthError& error) {
      return error;
    } catch (...) {
    }
    return std::nullopt;
  }

  async::MainThreadExecutor main;
  // Must stay above `listener`, which is initialized from it.
  std::string name = uniqueName("callback");
  CallbackListener listener{scheme, name};
  std::vector<std::string> opened;
  // Reports success without starting a browser. The recorded URL also tells a test that the
  // sign-in has got as far as opening its page.
  SystemBrowser::Opener opener = [this](const std::string& url) {
    opened.push_back(url);
    return true;
  };
};

TEST_F(SystemBrowserTest, ASecondProcessHandsTheCallbackOverAndTheSignInResumes) {
  // Only this test of the fixture needs the socket; the others call `route` directly.
  ASSERT_TRUE(listener.listen());
  SystemBrowser browser(&listener, opener);
  auto outcome = start(browser, "s1");
  ASSERT_TRUE(pumpUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(opened[0], "https://id.example/authorize?client_id=c&state=s1");

  const std::string callback = redirect + "?state=s1&code=abc";
  QProcess second;
  second.start(QString::fromUtf8(corvane::build_paths::handoff_tool),
               {QString::fromStdString(callback), QString::fromStdString(name)});
  // Waits for both, since the outcome may land before the second process has exited and its exit
  // code can be read.
  ASSERT_TRUE(pumpUntil([&] { return outcome->has_value() && second.state() == QProcess::NotRunning; }));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  ASSERT_FALSE((*outcome)->failure);
  EXPECT_EQ(*(*outcome)->value, callback);

  // A second completion finds nobody waiting.
  EXPECT_FALSE(listener.route(callback));
  browser.cancel();
}

TEST_F(SystemBrowserTest, CancelEndsTheWaitWithCancelled) {
  SystemBrowser browser(&listener, opener);
  auto outcome = start(browser, "s1");
  ASSERT_TRUE(pumpUntil([&] { return !opened.empty(); }));
  browser.cancel();
  ASSERT_TRUE(pumpUntil([&] { return outcome->has_value(); }));
  EXPECT_EQ(authError(**outcome), AuthError::cancelled());
  // The state matches, but cancelling ended the wait, so a late callback is turned down.
  EXPECT_FALSE(listener.route(redirect + "?state=s1&code=abc"));
}

TEST_F(SystemBrowserTest, AURLTheSystemCannotOpenFailsAtOnce) {
  // False from the opener means no page was shown. The sign-in must then fail by itself, with no
  // callback or cancel to end it.
  SystemBrowser browser(&listener, [](const std::string&) { return false; });
  auto outcome = start(browser, "s1");
  ASSERT_TRUE(pumpUntil([&] { return outcome->has_value(); }));
  EXPECT_EQ(authError(**outcome), AuthError::invalidResponse("browser sheet did not start"));
  EXPECT_FALSE(listener.route(redirect + "?state=s1&code=abc"));
}

TEST_F(SystemBrowserTest, RoutesOnlyItsSchemeAndTheWaitingStateAndANewSignInCancelsTheOld) {
  SystemBrowser first(&listener, opener);
  SystemBrowser second(&listener, opener);
  auto firstOutcome = start(first, "old");
  ASSERT_TRUE(pumpUntil([&] { return opened.size() == 1; }));
  auto secondOutcome = start(second, "new");
  // The two browsers are separate objects but share the listener, and starting the second sign-in
  // there ends the wait of the first.
  ASSERT_TRUE(pumpUntil([&] { return firstOutcome->has_value() && opened.size() == 2; }));
  EXPECT_EQ(authError(**firstOutcome), AuthError::cancelled());

  // The three refused URLs have the right state under a foreign scheme, the state of the cancelled
  // sign-in, and no state at all. None of them uses up the wait, so the matching URL after them
  // still gets through.
  EXPECT_FALSE(listener.route("https://evil.example/auth/callback?state=new&code=x"));
  EXPECT_FALSE(listener.route(redirect + "?state=old&code=x"));
  EXPECT_FALSE(listener.route(redirect + "?code=x"));
  EXPECT_TRUE(listener.route(redirect + "?state=new&code=y"));
  ASSERT_TRUE(pumpUntil([&] { return secondOutcome->has_value(); }));
  EXPECT_EQ(*(*secondOutcome)->value, redirect + "?state=new&code=y");
}

TEST(CallbackListenerSocket, ClearsAStaleNameButLeavesALiveInstanceAlone) {
  std::string name = uniqueName("stale");
  QString path = QString::fromStdString(callbackSocketPath(name));
  ASSERT_FALSE(path.isEmpty());
  {
    // A plain file stands in for the socket entry left by a process that died.
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  }
  CallbackListener running(scheme, name);
  EXPECT_TRUE(running.listen());
  // `running` is still alive and holds the name, so this listener must give way and not clear the
  // entry as stale.
  CallbackListener another(scheme, name);
  EXPECT_FALSE(another.listen());
  EXPECT_FALSE(handOffCallback(redirect + "?state=x", uniqueName("nobody"), 500));
}

// Sets an environment variable for the life of the object, and puts the old value back.
class CallbackEnvironment {
 public:
  CallbackEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
    // Copied into a string at once, because the pointer from getenv may no longer be valid after
    // setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~CallbackEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would put the old value back a second time, at the wrong moment.
  CallbackEnvironment(const CallbackEnvironment&) = delete;
  CallbackEnvironment& operator=(const CallbackEnvironment&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(CallbackListenerSocket, TheSocketLivesInAFolderOfThisUsersAlone) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const std::string runtime = scratch.filePath(QStringLiteral("runtime")).toStdString();
  const std::string temp = scratch.filePath(QStringLiteral("tmp")).toStdString();
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(temp.c_str(), 0777), 0);
  // mkdir's mode is cut down by the umask, for example from 0777 to 0755 under 022, so the mode is
  // set again here.
  ASSERT_EQ(::chmod(temp.c_str(), 0777), 0);  // a shared temporary folder, as /tmp is
  // The fallback folder carries the effective user id: user 1000 gets "com.corvane.chat-1000"
  // inside the temporary folder.
  const std::string own = temp + "/com.corvane.chat-" + std::to_string(::geteuid());
  CallbackEnvironment tmpdir("TMPDIR", temp);

  {
    CallbackEnvironment xdg("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(callbackSocketFolder(), runtime);
    EXPECT_EQ(callbackSocketPath("name"), runtime + "/name");
    // An absolute name is used as it stands. A relative one with a slash gives an empty path,
    // which means there is no usable socket.
    EXPECT_EQ(callbackSocketPath("/abs/name"), "/abs/name");
    EXPECT_EQ(callbackSocketPath("a/b"), "");
  }
  struct Case {
    const char* what;
    std::optional<std::string> runtime;
  };
  // With 0755 other users may enter, so the folder accepted above at 0700 must now be passed over.
  ASSERT_EQ(::chmod(runtime.c_str(), 0755), 0);
  const Case fallbacks[] = {{"no runtime folder", std::nullopt},
                            {"a runtime folder others may enter", runtime},
                            {"a relative one", std::string("relative")}};
  for (const Case& c : fallbacks) {
    CallbackEnvironment xdg("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(callbackSocketFolder(), own) << c.what;
    struct stat info {};
    // lstat looks at the entry itself, where stat would follow a link. The mask below drops the
    // file type and keeps the permission bits.
    ASSERT_EQ(::lstat(own.c_str(), &info), 0) << c.what;
    EXPECT_EQ(info.st_mode & 07777, 0700u) << c.what;
  }

  // Someone got there first: a folder of that name open to others, or a link, is never used.
  CallbackEnvironment xdg("XDG_RUNTIME_DIR", std::nullopt);
  ASSERT_EQ(::chmod(own.c_str(), 0777), 0);
  EXPECT_EQ(callbackSocketFolder(), "");
  CallbackListener planted(scheme, "planted");
  EXPECT_FALSE(planted.listen());
  EXPECT_FALSE(handOffCallback(redirect + "?state=x&code=y", "planted", 200));
  // The name must be free before a link can take it. rmdir removes only an empty folder, so this
  // also shows that the refused listener left nothing inside.
  ASSERT_EQ(::rmdir(own.c_str()), 0);
  ASSERT_EQ(::symlink(runtime.c_str(), own.c_str()), 0);
  EXPECT_EQ(callbackSocketFolder(), "");
}

TEST(CallbackListenerSocket, AHandOffCountsOnlyWhenTheRunningInstanceAcknowledgesIt) {
  // Something listens at the name, takes the URL and says nothing.
  const QString path = QString::fromStdString(callbackSocketPath(uniqueName("mute")));
  ASSERT_FALSE(path.isEmpty());
  // Clears an entry left by an earlier run that had the same process id, which would make `listen`
  // fail.
  QLocalServer::removeServer(path);
  QLocalServer mute;
  ASSERT_TRUE(mute.listen(path));
  // The full path can serve as the name because absolute names are used unchanged. Connecting is
  // not enough: without an acknowledgement the hand-off gives up and reports false.
  EXPECT_FALSE(handOffCallback(redirect + "?state=s&code=c", path.toStdString(), 300));
}

TEST(ResumeOnceTest, OnlyTheFirstResumeCounts) {
  async::MainThreadExecutor main;
  std::optional<async::detail::Outcome<std::string>> outcome;
  std::shared_ptr<ResumeOnce> once;
  auto begin = [&once](async::Completion<std::string> completion) { once = std::make_shared<ResumeOnce>(completion); };
  // The starter is a parameter and not a capture, because a coroutine keeps its parameters in its
  // own frame, while captures live only as long as the lambda object.
  auto wait = [](std::function<void(async::Completion<std::string>)> startWaiting) -> async::Task<std::string> {
    co_return co_await async::callback<std::string>(std::move(startWaiting));
  };
  auto finish = [&outcome](async::detail::Outcome<std::string> result) { outcome = std::move(result); };
  async::start<std::string>(main, wait(begin), finish);
  // `begin` runs once the task awaits the callback, so `once` stays null until the loop has got
  // there.
  ASSERT_TRUE(async::testing::pumpUntil([&once] { return once != nullptr; }));
  EXPECT_TRUE(once->resume("first"));
  // The failure and the second value both come before the loop is pumped again; neither may
  // replace "first".
  EXPECT_FALSE(once->fail(std::make_exception_ptr(AuthError::cancelled())));
  EXPECT_FALSE(once->resume("second"));
  ASSERT_TRUE(async::testing::pumpUntil([&outcome] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome->value, "first");
}

}  // namespace
}  // namespace corvane::app::kit
