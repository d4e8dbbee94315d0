#include "app/help/testing/FakeHelpService.h"

#include "app/bridge/SessionRecords.h"
#include "app/kit/http/TransportError.h"
#include "app/model/values/RefusalText.h"

namespace corvane::app::help::testing {

struct FakeHelpService::State {
  std::vector<FakeCall> calls;
  struct Held {
    std::string path;
    async::Completion<kit::Bytes> completion;
  };
  std::deque<Held> held;
  Responder responder;
};

namespace {

void settle(const async::Completion<kit::Bytes>& completion, const FakeAnswer& answer) {
  if (answer.offline) {
    completion.fail(kit::TransportError(false, "offline"));
    return;
  }
  if (answer.status >= 200 && answer.status <= 299) {
    completion.resolve(kit::Bytes(answer.body.begin(), answer.body.end()));
    return;
  }
  completion.fail(bridge::NativeError::refused(model::refusalText(answer.status, answer.body)));
}

async::Task<kit::Bytes> fakeSend(std::shared_ptr<FakeHelpService::State> state, FakeCall call) {
  state->calls.push_back(call);
  std::optional<FakeAnswer> now = state->responder ? state->responder(call) : std::nullopt;
  auto start = [state, now, path = call.path](async::Completion<kit::Bytes> completion) {
    if (now) {
      settle(completion, *now);
    } else {
      state->held.push_back({path, completion});
    }
  };
  kit::Bytes answer = co_await async::callback<kit::Bytes>(std::move(start));
  co_return answer;
}

}  // namespace

FakeHelpService::FakeHelpService() : state_(std::make_shared<State>()) {
  state_->responder = [](const FakeCall&) { return std::optional<FakeAnswer>(FakeAnswer::ok("{}")); };
}

HelpRequest FakeHelpService::request() {
  std::shared_ptr<State> state = state_;
  return [state](std::string method, std::string path, std::optional<kit::JSONValue> body) {
    FakeCall call{std::move(method), std::move(path), body ? std::optional<std::string>(body->dump()) : std::nullopt};
    return fakeSend(state, std::move(call));
  };
}

HelpDesk FakeHelpService::desk(std::string appVersion) { return HelpDesk(request(), std::move(appVersion)); }

void FakeHelpService::respond(Responder responder) { state_->responder = std::move(responder); }
void FakeHelpService::holdAll() {
  state_->responder = [](const FakeCall&) { return std::optional<FakeAnswer>(); };
}

const std::vector<FakeCall>& FakeHelpService::calls() const { return state_->calls; }
std::size_t FakeHelpService::held() const { return state_->held.size(); }

bool FakeHelpService::answer(FakeAnswer answer, std::string_view pathPrefix) {
  for (auto it = state_->held.begin(); it != state_->held.end(); ++it) {
    if (!it->path.starts_with(pathPrefix)) continue;
    async::Completion<kit::Bytes> completion = it->completion;
    state_->held.erase(it);
    settle(completion, answer);
    return true;
  }
  return false;
}

void FakeHelpService::dropHeld() { state_->held.clear(); }

bool FakeHelpService::answerNewest(FakeAnswer answer, std::string_view pathPrefix) {
  for (auto it = state_->held.rbegin(); it != state_->held.rend(); ++it) {
    if (!it->path.starts_with(pathPrefix)) continue;
    async::Completion<kit::Bytes> completion = it->completion;
    state_->held.erase(std::next(it).base());
    settle(completion, answer);
    return true;
  }
  return false;
}

}  // namespace corvane::app::help::testing
