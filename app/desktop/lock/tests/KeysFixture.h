#pragma once
// The keys screens over fakes: a core session whose linking and recovery-key calls answer as the
// test scripts them (or wait until it lets them go), a model whose keys and prompt the test sets and
// whose operations it counts, a main thread the test drains and a manual clock for the link checks.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Callback.h"
#include "app/async/ManualTimerSource.h"
#include "app/bridge/tests/ChatSessionStub.h"
#include "app/desktop/components/tests/FakeSignedInFacts.h"
#include "app/desktop/lock/KeysContext.h"
#include "app/kit/service/tests/FakeSocket.h"
#include "app/model/SessionScope.h"

namespace corvane::app::desktop::testing {

// Calls that answer at once, or, while `held`, wait until the test releases them in order.
class HeldCalls {
 public:
  bool held = false;

  template <class T>
  async::Task<T> answer(std::function<T()> value) {
    HeldCalls* self = this;
    auto start = [self, value](async::Completion<T> done) {
      auto settle = [done, value] {
        try {
          if constexpr (std::is_void_v<T>) {
            value();
            done.resolve();
          } else {
            done.resolve(value());
          }
        } catch (...) {
          done.fail(std::current_exception());
        }
      };
      if (self->held) {
        self->waiting_.push_back(settle);
      } else {
        settle();
      }
    };
    co_return co_await async::callback<T>(std::move(start));
  }
  std::size_t waiting() const { return waiting_.size(); }
  // Answers the oldest waiting call.
  void releaseOne() {
    std::function<void()> settle = std::move(waiting_.front());
    waiting_.pop_front();
    settle();
  }

 private:
  std::deque<std::function<void()>> waiting_;
};

class KeysSession final : public bridge::testing::ChatSessionStub {
 public:
  explicit KeysSession(async::ManualTimerSource* timers) : timers_(timers) {}

  HeldCalls calls;
  // startLink: one request each, "qr-1", "qr-2", ...; fails with `startError` when set.
  int starts = 0;
  std::optional<bridge::NativeError> startError;
  // checkLink: the scripted states in order, then `waiting`; the clock's time of each check.
  std::deque<bridge::LinkState> states;
  std::optional<bridge::NativeError> checkError;
  std::vector<std::chrono::milliseconds> checkTimes;
  std::optional<std::string> digits;
  // The recovery-key calls: what the core received, and a refusal to give.
  std::vector<std::string> recoveryKeys;
  std::optional<bridge::NativeError> recoveryError;
  int codesMade = 0;
  std::vector<std::string> saved;
  std::vector<std::string> upgraded;
  std::optional<bridge::NativeError> saveError;

  async::Task<bridge::LinkStart> startLink() override {
    return calls.answer<bridge::LinkStart>([this] {
      if (startError) throw *startError;
      ++starts;
      return bridge::LinkStart{"session-" + std::to_string(starts), "qr-" + std::to_string(starts)};
    });
  }
  async::Task<bridge::LinkState> checkLink() override {
    checkTimes.push_back(timers_->now());
    return calls.answer<bridge::LinkState>([this] {
      if (checkError) throw *checkError;
      if (states.empty()) return bridge::LinkState::waiting;
      const bridge::LinkState state = states.front();
      states.pop_front();
      return state;
    });
  }
  std::optional<std::string> linkDigits() override { return digits; }
  async::Task<void> linkWithRecoveryKey(std::string code) override {
    recoveryKeys.push_back(code);
    return calls.answer<void>([this] {
      if (recoveryError) throw *recoveryError;
    });
  }
  std::string newRecoveryCode() override {
    ++codesMade;
    return "CRK-" + std::to_string(codesMade) + "-ABCD-EFGH-JKMN-PQRS";
  }
  async::Task<void> saveRecoveryKey(std::string code) override {
    saved.push_back(code);
    return calls.answer<void>([this] {
      if (saveError) throw *saveError;
    });
  }
  async::Task<void> upgrade(std::string code) override {
    upgraded.push_back(code);
    return calls.answer<void>([this] {
      if (saveError) throw *saveError;
    });
  }

 private:
  async::ManualTimerSource* timers_;
};

class FakeKeysModel final : public KeysScreenModel {
 public:
  FakeSignedInFacts signedIn;
  std::shared_ptr<bridge::ChatSessionProtocol> open;
  bridge::KeysNeed need = bridge::KeysNeed::link;
  std::optional<bridge::LinkPrompt> prompt;
  // What checkKeys reads; none: the keys stay.
  std::optional<bridge::KeysNeed> needAfterCheck;
  int checks = 0;
  HeldCalls answers;
  std::vector<std::string> approved;  // the sessions each approval named
  std::vector<std::string> approvedCodes;  // and the digits
  std::vector<std::string> denied;
  bool approveFails = false;
  // What checkKeys and denyLink give instead of success; the sentences the banner was given.
  std::optional<model::Failure> checkFailure;
  std::optional<model::Failure> denyFailure;
  std::vector<std::string> errors;

  const SignedInFacts& facts() const override { return signedIn; }
  bridge::KeysNeed keys() const override { return need; }
  const std::optional<bridge::LinkPrompt>& linkPrompt() const override { return prompt; }
  // The linking and recovery-key calls go to the open session, as the model's do.
  async::Task<model::Outcome<bridge::LinkStart>> startLink() override {
    return asked<bridge::LinkStart>([](bridge::ChatSessionProtocol& session) { return session.startLink(); });
  }
  async::Task<model::Outcome<bridge::LinkState>> checkLink() override {
    return asked<bridge::LinkState>([](bridge::ChatSessionProtocol& session) { return session.checkLink(); });
  }
  std::optional<std::string> linkDigits() const override { return open ? open->linkDigits() : std::nullopt; }
  async::Task<model::Done> linkWithRecoveryKey(std::string code) override {
    return asked<void>([code](bridge::ChatSessionProtocol& session) { return session.linkWithRecoveryKey(code); });
  }
  model::Outcome<std::string> newRecoveryCode() const override {
    if (!open) return std::unexpected(model::Failure::cancelled());
    return open->newRecoveryCode();
  }
  async::Task<model::Done> saveRecoveryKey(std::string code) override {
    return asked<void>([code](bridge::ChatSessionProtocol& session) { return session.saveRecoveryKey(code); });
  }
  async::Task<model::Done> upgrade(std::string code) override {
    return asked<void>([code](bridge::ChatSessionProtocol& session) { return session.upgrade(code); });
  }

  void setKeys(bridge::KeysNeed keys) {
    need = keys;
    emit changed(model::AppField::keys);
  }
  void setPrompt(std::optional<bridge::LinkPrompt> next) {
    prompt = std::move(next);
    emit changed(model::AppField::linkPrompt);
  }

  async::Task<model::Done> checkKeys() override {
    ++checks;
    if (checkFailure) co_return std::unexpected(*checkFailure);
    if (needAfterCheck) setKeys(*needAfterCheck);
    co_return model::Done{};
  }
  async::Task<model::Done> approveLink(std::string session, std::string code) override {
    approved.push_back(session);
    approvedCodes.push_back(code);
    FakeKeysModel* self = this;
    return answers.answer<model::Done>([self, session, code]() -> model::Done {
      // The model approves only the prompt still shown with those digits and clears it; it keeps
      // it after a failure.
      if (self->approveFails) return std::unexpected(model::Failure{model::Failure::Kind::refused, "Not approved.", 409, {}});
      if (self->prompt && self->prompt->session == session && self->prompt->code == code) self->setPrompt(std::nullopt);
      return {};
    });
  }
  async::Task<model::Done> denyLink() override {
    denied.push_back(prompt ? prompt->session : std::string());
    FakeKeysModel* self = this;
    const std::string session = denied.back();
    return answers.answer<model::Done>([self, session]() -> model::Done {
      if (self->denyFailure) return std::unexpected(*self->denyFailure);
      if (self->prompt && self->prompt->session == session) self->setPrompt(std::nullopt);
      return {};
    });
  }
  // As the banner does: a cancellation shows nothing.
  void showFailure(const model::Failure& failure) override {
    if (failure.shown()) errors.push_back(failure.message);
  }

 private:
  // `ask`'s answer from the open session; a cancellation without one.
  template <class T>
  async::Task<model::Outcome<T>> asked(std::function<async::Task<T>(bridge::ChatSessionProtocol&)> ask);
};

template <class T>
async::Task<model::Outcome<T>> FakeKeysModel::asked(std::function<async::Task<T>(bridge::ChatSessionProtocol&)> ask) {
  const std::shared_ptr<bridge::ChatSessionProtocol> session = open;
  if (!session) co_return std::unexpected(model::Failure::cancelled());
  // Named tasks, not temporaries in the awaiting expression: GCC 12 would destroy those twice.
  async::Task<T> call = ask(*session);
  async::Task<model::Outcome<T>> outcome = model::asOutcome(std::move(call));
  model::Outcome<T> answer = co_await std::move(outcome);
  co_return answer;
}

struct KeysBench {
  kit::testing::ManualExecutor main;
  async::ManualTimerSource timers;
  look::CurrentAppearance appearance;
  std::shared_ptr<KeysSession> session = std::make_shared<KeysSession>(&timers);
  std::shared_ptr<FakeKeysModel> model = std::make_shared<FakeKeysModel>();

  KeysBench() { model->open = session; }
  ~KeysBench() { main.drain(); }

  KeysContext context() { return KeysContext{model, &main, &timers, &appearance}; }
  // Moves the clock on and runs what falls due.
  void advance(std::chrono::milliseconds by) {
    timers.advance(by);
    main.drain();
  }
};

}  // namespace corvane::app::desktop::testing
