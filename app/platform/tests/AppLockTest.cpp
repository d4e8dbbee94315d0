#include "app/platform/AppLock.h"

#include <gtest/gtest.h>
#include <security/pam_appl.h>

#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Cancellation.h"
#include "app/async/QtThreadExecutor.h"
#include "app/async/Run.h"
#include "app/async/tests/TestSupport.h"
#include "app/platform/tests/PlatformFixture.h"

// Linux-PAM 1.5.2 keeps a little memory of a pam_start that found no stack (it returns no handle to
// end); that one test makes it happen. Its library has no symbols to name the function by, so the
// suppression names the library; every handle this code opens is ended by pam_end.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libpam.so\n"; }

namespace corvane::app::platform {
namespace {

constexpr const char* kOwnerTestPassword = "correct horse 7";

// A prompt that answers from a script (nothing: Cancel), or holds the question open.
class ScriptedOwnerPrompt final : public OwnerPasswordPrompt {
 public:
  std::deque<std::optional<std::string>> answers;
  bool hold = false;
  std::vector<OwnerPasswordRequest> requests;
  std::vector<std::pair<std::string, std::string>> informed;  // reason, text
  int closes = 0;
  std::optional<Answer> open;

  void ask(const OwnerPasswordRequest& request, Answer answer) override {
    requests.push_back(request);
    if (hold || answers.empty()) {
      open = std::move(answer);
      return;
    }
    std::optional<std::string> next = std::move(answers.front());
    answers.pop_front();
    if (next) {
      answer(secure::SecretBuffer(std::span(reinterpret_cast<const std::uint8_t*>(next->data()), next->size())));
    } else {
      answer(std::nullopt);
    }
  }
  void inform(const std::string& reason, const std::string& text, bool) override { informed.emplace_back(reason, text); }
  void close() override {
    ++closes;
    open.reset();
  }
};

// A PAM stack folder of its own: "corvane-chat" runs a script through pam_exec that reads the
// typed password on its standard input and accepts only the test password; anything else falls
// through to pam_deny, so a wrong password is an authentication failure.
class AppLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto script = temp.path() / "check-owner.sh";
    std::ofstream(script) << "#!/bin/sh\nIFS= read -r typed\n[ \"$typed\" = '" << kOwnerTestPassword << "' ]\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    stack("auth [success=done default=ignore] pam_exec.so expose_authtok " + script.string() +
          "\nauth requisite pam_deny.so\n");
  }

  void stack(const std::string& text) { std::ofstream(folder() / std::string(AppLock::serviceName)) << text; }
  std::filesystem::path folder() const { return temp.path(); }

  AppLockSetup setup(std::optional<std::filesystem::path> pamFolder) {
    return AppLockSetup{prompt, &mainThread, std::move(pamFolder)};
  }

  // Runs one unlock on the main thread, pumping its event loop.
  async::detail::Outcome<bool> unlock(const std::string& reason, async::CancellationToken token = {}) {
    return unlockIn(folder(), reason, std::move(token));
  }
  async::detail::Outcome<bool> unlockIn(std::filesystem::path pamFolder, const std::string& reason,
                                        async::CancellationToken token = {}) {
    std::optional<async::detail::Outcome<bool>> outcome;
    async::start<bool>(
        mainThread, AppLock::unlock(reason, setup(std::move(pamFolder))),
        [&](async::detail::Outcome<bool> result) { outcome.emplace(std::move(result)); }, std::move(token));
    EXPECT_TRUE(async::testing::pumpUntil([&] { return outcome.has_value(); }));
    return outcome ? std::move(*outcome) : async::detail::Outcome<bool>{};
  }

  static std::optional<AppLockError> errorOf(const async::detail::Outcome<bool>& outcome) {
    if (!outcome.failure) return std::nullopt;
    try {
      std::rethrow_exception(outcome.failure);
    } catch (const AppLockError& error) {
      return error;
    } catch (...) {
      ADD_FAILURE() << "not an AppLockError";
    }
    return std::nullopt;
  }

  testing::TempFolder temp;
  async::MainThreadExecutor mainThread;
  std::shared_ptr<ScriptedOwnerPrompt> prompt = std::make_shared<ScriptedOwnerPrompt>();
};

TEST_F(AppLockTest, TheRightPasswordConfirmsTheOwnerAndTheReasonReachesThePrompt) {
  EXPECT_TRUE(AppLock::isAvailable(folder()));
  prompt->answers.push_back(kOwnerTestPassword);
  const auto outcome = unlock("Unlock Corvane Chat");
  ASSERT_FALSE(outcome.failure) << errorOf(outcome)->text;
  EXPECT_TRUE(*outcome.value);
  ASSERT_EQ(prompt->requests.size(), 1u);
  EXPECT_EQ(prompt->requests[0].reason, "Unlock Corvane Chat");
  EXPECT_FALSE(prompt->requests[0].message.empty());  // PAM's own question
  EXPECT_FALSE(prompt->requests[0].echo);
}

TEST_F(AppLockTest, AWrongPasswordFailsWithPAMsStatusNeverFalse) {
  prompt->answers.push_back("not the password");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const auto outcome = unlock("Change the lock");
  const std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  const auto error = errorOf(outcome);
  ASSERT_TRUE(error) << "a wrong password gave a result";
  EXPECT_EQ(error->kind, AppLockError::Kind::failed);
  EXPECT_EQ(error->status, PAM_AUTH_ERR);
  EXPECT_EQ(error->text, pam_strerror(nullptr, PAM_AUTH_ERR));
  // pam_exec's message about the refused check is passed on with the reason.
  ASSERT_FALSE(prompt->informed.empty());
  EXPECT_EQ(prompt->informed[0].first, "Change the lock");
  // The typed text appears nowhere: not in output, the error or the messages passed on.
  EXPECT_EQ(printed.find("not the password"), std::string::npos);
  EXPECT_EQ(std::string(error->what()).find("not the password"), std::string::npos);
  for (const auto& [reason, text] : prompt->informed) EXPECT_EQ(text.find("not the password"), std::string::npos);
}

TEST_F(AppLockTest, CancelInThePromptIsCancelledWhateverPAMReturns) {
  prompt->answers.push_back(std::nullopt);
  const auto error = errorOf(unlock("Unlock Corvane Chat"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, AppLockError::Kind::cancelled);
  EXPECT_NE(error->status, PAM_SUCCESS);
  EXPECT_EQ(prompt->closes, 0);
}

TEST_F(AppLockTest, CancellingTheCallerClosesThePromptAndIsASystemCancel) {
  prompt->hold = true;
  async::CancellationSource caller;
  std::optional<async::detail::Outcome<bool>> outcome;
  async::start<bool>(
      mainThread, AppLock::unlock("Unlock Corvane Chat", setup(folder())),
      [&](async::detail::Outcome<bool> result) { outcome.emplace(std::move(result)); }, caller.token());
  ASSERT_TRUE(async::testing::pumpUntil([&] { return prompt->open.has_value(); }));
  caller.cancel();
  ASSERT_TRUE(async::testing::pumpUntil([&] { return outcome.has_value(); }));
  const auto error = errorOf(*outcome);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, AppLockError::Kind::systemCancel);
  EXPECT_EQ(prompt->closes, 1);
  EXPECT_FALSE(prompt->open.has_value());
}

TEST_F(AppLockTest, ADenyingStackFailsWithoutAsking) {
  stack("auth required pam_deny.so\n");
  const auto error = errorOf(unlock("Unlock Corvane Chat"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, AppLockError::Kind::failed);
  EXPECT_EQ(error->status, PAM_AUTH_ERR);
  EXPECT_TRUE(prompt->requests.empty());
}

TEST_F(AppLockTest, NoStackForTheServiceIsNotAvailable) {
  const auto empty = temp.path() / "empty";
  std::filesystem::create_directories(empty);
  EXPECT_FALSE(AppLock::isAvailable(empty));
  const auto error = errorOf(unlockIn(empty, "Unlock Corvane Chat"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, AppLockError::Kind::notAvailable);
  EXPECT_NE(error->status, PAM_SUCCESS);
  EXPECT_FALSE(error->text.empty());
  EXPECT_TRUE(prompt->requests.empty());
}

TEST_F(AppLockTest, AnUnlockNeedsAPromptAndTheMainThread) {
  AppLockSetup missing{nullptr, &mainThread, folder()};
  std::optional<async::detail::Outcome<bool>> outcome;
  async::start<bool>(mainThread, AppLock::unlock("x", missing),
                     [&](async::detail::Outcome<bool> result) { outcome.emplace(std::move(result)); });
  ASSERT_TRUE(async::testing::pumpUntil([&] { return outcome.has_value(); }));
  EXPECT_TRUE(outcome->failure);
}

}  // namespace
}  // namespace corvane::app::platform
