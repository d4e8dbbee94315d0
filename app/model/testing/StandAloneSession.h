#pragma once
// The parts of a session a feature object reads, without a model: a current scope that the test
// ends when it likes, and the chat session and transport the test puts in. A feature's tests build
// the feature over `access()` alone.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/async/Cancellation.h"
#include "app/model/EventSink.h"
#include "app/model/Notices.h"
#include "app/model/SessionAccess.h"

namespace corvane::app::model::testing {

class StandAloneSession final : private FieldObserver {
 public:
  StandAloneSession() { begin(); }
  StandAloneSession(const StandAloneSession&) = delete;
  StandAloneSession& operator=(const StandAloneSession&) = delete;
  ~StandAloneSession() override { scope->end(); }

  SessionAccess access() { return SessionAccess{scope, session, transport}; }
  // Ends the current scope and begins the next one, as a reset or another opening does.
  void begin() {
    if (scope) scope->end();
    scope = std::make_shared<SessionScope>(anchor_, ++generation_, background_.token(), notices);
  }
  // The banner's sentence, as the scope's failures reach it.
  const std::optional<std::string>& banner() const { return notices.error.get(); }

  Notices notices{*this};
  std::shared_ptr<bridge::ChatSessionProtocol> session;
  std::shared_ptr<kit::ChatTransport> transport;
  std::shared_ptr<SessionScope> scope;

 private:
  void fieldChanged(AppField) override {}

  std::shared_ptr<ModelAnchor> anchor_ = std::make_shared<ModelAnchor>();
  async::CancellationSource background_;
  std::uint64_t generation_ = 0;
};

}  // namespace corvane::app::model::testing
